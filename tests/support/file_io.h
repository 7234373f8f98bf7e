// Whole host files read and written in one call, and folder listings, for
// setting up and checking tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Replaces the file with the bytes; false when it cannot be written whole.
bool write_file(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
// True for anything at path, a dangling symbolic link included.
bool file_exists(const std::string& path);
// The names in a host folder, sorted, without "." and "..".
std::vector<std::string> folder_names(const std::string& path);
// The same without the record a destination folder keeps at its top
// (.dfill-record.txt), which DOS never sees.
std::vector<std::string> folder_names_but_record(const std::string& path);
// Bytes that do not compress, the same for the same size and seed.
std::string random_bytes(std::size_t size, unsigned seed);
