// The packing workload (see pack_workload.h).
#include "pack_workload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace fs = std::filesystem;

std::vector<PackFile> make_pack_files(const fs::path& root, int count, int folders) {
    std::mt19937_64 generator(20261222);
    std::lognormal_distribution<double> size_of(std::log(40.0 * 1024), 1.0);
    std::string block(1300 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(generator());
    std::vector<PackFile> files;
    for (int f = 0; f < folders; ++f) fs::create_directories(root / ("D" + std::to_string(f)));
    for (int i = 0; i < count; ++i) {
        double drawn = size_of(generator);
        std::int64_t size = static_cast<std::int64_t>(std::clamp(drawn, 1024.0, 1228800.0));
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        fs::path path = root / ("D" + std::to_string(i % folders)) / name;
        std::ofstream out(path, std::ios::binary);
        out.write(block.data() + (i * 4099) % (block.size() - static_cast<std::size_t>(size)),
                  static_cast<std::streamsize>(size));
        files.push_back({name, path, size});
    }
    return files;
}

std::function<bool(std::int64_t, const std::vector<std::string>&)> nothing_more_fits(
    const std::vector<PackFile>& files) {
    struct Left {
        std::map<std::string, std::int64_t> size_of;  // not selected yet
        std::multiset<std::int64_t> sizes;
    };
    auto left = std::make_shared<Left>();
    for (const PackFile& f : files) {
        left->size_of[f.name] = f.size;
        left->sizes.insert(f.size);
    }
    return [left](std::int64_t free_bytes, const std::vector<std::string>& selected) {
        for (const std::string& name : selected) {
            auto it = left->size_of.find(name);
            if (it == left->size_of.end())
                continue;
            left->sizes.erase(left->sizes.find(it->second));
            left->size_of.erase(it);
        }
        return left->sizes.empty() || *left->sizes.begin() >= free_bytes;
    };
}
