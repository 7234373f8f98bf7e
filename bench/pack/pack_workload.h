// The packing workload, shared by the benchmarks that run it: 3,000 files of
// log-normal sizes (1 KB to 1.2 MB around 40 KB, fixed seed) in 60 folders,
// each under its own 8.3 name, and what a driver of the run needs to know of
// them to tell at once when a diskette is full.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct PackFile {
    std::string name;  // an 8.3 name, unique over all folders
    std::filesystem::path path;
    std::int64_t size;
};

// Writes `count` files into `folders` folders below root.
std::vector<PackFile> make_pack_files(const std::filesystem::path& root, int count, int folders);

// For the whole-run driver: true once no file the program has not selected
// yet is smaller than the free space it shows, so the fill is over without
// waiting for it to poll. The files' names must be unique.
std::function<bool(std::int64_t, const std::vector<std::string>&)> nothing_more_fits(
    const std::vector<PackFile>& files);
