// Benchmark of the catalogue's memory on the real platform: the heap in use
// and the growth of the process's peak resident size once 100,000 files
// (or the count given) are catalogued, per file. Usage: catalog_memory_bench [files]
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "catalog/catalog.h"
#include "catalog/file_index.h"
#include "catalog_workload.h"
#include "program_state_reset.h"
#include "state/program_state.h"

namespace {

long peak_resident_kib() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count < 1) {
        std::fprintf(stderr, "usage: catalog_memory_bench [files]\n");
        return 2;
    }
    // The files are made first, so that only the catalogue grows.
    std::vector<FoundFile> files = make_found_files(count);
    long peak_before = peak_resident_kib();
    std::size_t heap_before = mallinfo2().uordblks;
    RunFigures figures = run_list_work(files);
    std::size_t heap_after = mallinfo2().uordblks;
    long peak_after = peak_resident_kib();
    double n = figures.catalogued;
    std::printf("%d files catalogued (%d copied onto %d diskettes)\n", figures.catalogued,
                figures.copied, figures.diskettes);
    std::printf("entry %zu bytes, size index %zu bytes in all\n", sizeof(CatalogEntry),
                file_index_bytes());
    std::printf("heap in use per catalogued file: %.1f bytes\n", (heap_after - heap_before) / n);
    std::printf("peak resident growth per catalogued file: %.1f bytes (target: at most 256)\n",
                (peak_after - peak_before) * 1024.0 / n);
    reset_program_state();
    return 0;
}
