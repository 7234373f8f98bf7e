// The packing workload, shared by the benchmarks that run it: 3,000 files
// of log-normal sizes (1 KB to 1.2 MB around 40 KB, fixed seed) in 60
// folders, and a real dfill run over them in a pseudo-terminal onto the
// default changer, driven through the menu: a, and between diskettes a key,
// f, a key, a.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PackFile {
    std::string name;  // an 8.3 name, unique over all folders
    std::filesystem::path path;
    std::int64_t size;
};

// Writes `count` files into `folders` folders below root.
std::vector<PackFile> make_pack_files(const std::filesystem::path& root, int count, int folders);

struct MenuRun {
    bool menu_shown = false;  // false: the program never showed its menu
    int status = -1;          // the program's exit status
    double seconds = 0;       // from start to the end of the program
    double scan_seconds = 0;  // from start to the first menu
};

// Runs `dfill *.* a: /S` in `source` with A: the default changer under
// data/dfill/A (XDG_DATA_HOME=data, HOME=home) until it ends by itself.
MenuRun run_through_menu(const std::string& dfill, const std::filesystem::path& source,
                         const std::filesystem::path& data, const std::filesystem::path& home,
                         const std::vector<PackFile>& files);
