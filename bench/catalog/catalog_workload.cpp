// The list work of a whole run, timed piece by piece. The free space of a
// diskette goes down by each copied file's size rounded up to its 512-byte
// clusters, as a 1.44 MB FAT12 diskette reports it.
#include "catalog_workload.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "catalog/catalog.h"
#include "fill/fill_loop.h"
#include "state/program_state.h"

namespace {

constexpr std::int64_t diskette_bytes = 1457664;
constexpr std::int64_t cluster_bytes = 512;

double now_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

std::vector<FoundFile> make_found_files(int count) {
    std::mt19937_64 random(20261222);
    std::lognormal_distribution<double> size(std::log(20000.0), 1.6);
    std::vector<FoundFile> files(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        FoundFile& f = files[static_cast<std::size_t>(i)];
        std::snprintf(f.folder, sizeof f.folder, "C:\\WORK\\D%05d", i / 20);
        std::memset(&f.record, 0, sizeof f.record);
        f.record.attribute = attr_archive;
        f.record.size = std::min<std::int64_t>(static_cast<std::int64_t>(size(random)), 1500000);
        std::snprintf(f.record.name, sizeof f.record.name, "F%07d.DAT", i % 10000000);
    }
    return files;
}

RunFigures run_list_work(const std::vector<FoundFile>& files) {
    RunFigures figures;
    double start = now_seconds();
    for (const FoundFile& f : files) {
        char path[path_capacity];
        std::memcpy(path, f.folder, sizeof f.folder);
        figures.catalogued += add_file_entry(path, &f.record);
    }
    figures.add_seconds = now_seconds() - start;

    start = now_seconds();
    for (;;) {
        // The menu shows what is left before each diskette.
        if (count_remaining(&program_state.remaining_bytes) == 0)
            break;
        ++figures.diskettes;
        std::int64_t free_bytes = diskette_bytes;
        int copied_here = 0;
        while (count_remaining(&program_state.remaining_bytes) > 0) {
            CatalogEntry* entry = pick_largest_fitting(free_bytes);
            if (entry == nullptr)
                break;
            set_entry_status(entry, entry->status + 1);
            free_bytes -=
                (entry->find_record.size + cluster_bytes - 1) / cluster_bytes * cluster_bytes;
            ++copied_here;
        }
        figures.copied += copied_here;
        if (copied_here == 0)
            break;  // only files larger than an empty diskette are left
    }
    figures.fill_seconds = now_seconds() - start;
    return figures;
}
