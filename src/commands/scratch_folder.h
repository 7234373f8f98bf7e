// A private temporary folder on the host, removed with everything in it
// when the record goes away.
#pragma once

#include <string>

struct ScratchFolder {
    std::string path;  // empty when it could not be made
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Copies a host file's bytes to a new host file; false on any failure.
bool copy_host_file(const std::string& from, const std::string& to);
