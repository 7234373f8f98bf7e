// A private temporary folder on the host, removed with everything in it
// when the record goes away, or by a signal that ends the process.
#pragma once

#include <string>

struct ScratchFolder {
    std::string path;  // empty when it could not be made
    ScratchFolder();
    // The host path of a file in the folder, noted for removal should a
    // signal end the process before the folder goes.
    std::string file(const std::string& name) const;
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Copies a host file's bytes to a new host file; false on any failure.
bool copy_host_file(const std::string& from, const std::string& to);
