// Benchmark of the system's own list work for a whole run on the scripted
// platform (no processes, no disk): cataloguing 10,000 and 100,000 files and
// filling diskettes with them. Prints the time of each piece, the growth
// from 10,000 to 100,000 files against n log n, and the targets.
// Usage: catalog_bench [small [large]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "catalog_workload.h"
#include "fake_platform.h"
#include "program_state_reset.h"
#include "state/program_state.h"

namespace {

// Runs over memory twice the size of the largest cache, so that every round
// starts as a run does: with nothing of the catalogue in any cache (else
// the rounds of a small catalogue run in caches the first round filled).
void evict_caches() {
    static std::vector<unsigned char> sweep(64u << 20);
    for (std::size_t i = 0; i < sweep.size(); i += 64)
        sweep[i] = static_cast<unsigned char>(sweep[i] + 1);
}

// Best of seven runs, each on a fresh catalogue.
RunFigures best_run(int count) {
    std::vector<FoundFile> files = make_found_files(count);
    RunFigures best;
    for (int round = 0; round < 7; ++round) {
        reset_program_state();
        fake::reset();
        evict_caches();
        RunFigures figures = run_list_work(files);
        if (round == 0 ||
            figures.add_seconds + figures.fill_seconds < best.add_seconds + best.fill_seconds)
            best = figures;
    }
    reset_program_state();
    return best;
}

void print_run(int count, const RunFigures& f) {
    double total = f.add_seconds + f.fill_seconds;
    std::printf(
        "%7d files: catalogue %.3f s, fill %.3f s, in all %.3f s, %.2f us a file"
        " (%d catalogued, %d copied onto %d diskettes)\n",
        count, f.add_seconds, f.fill_seconds, total, total * 1e6 / count, f.catalogued, f.copied,
        f.diskettes);
}

}  // namespace

int main(int argc, char** argv) {
    int small = argc > 1 ? std::atoi(argv[1]) : 10000;
    int large = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (small < 2 || large <= small) {
        std::fprintf(stderr, "usage: catalog_bench [small [large]] with 2 <= small < large\n");
        return 2;
    }
    RunFigures a = best_run(small);
    RunFigures b = best_run(large);
    print_run(small, a);
    print_run(large, b);
    double total_a = a.add_seconds + a.fill_seconds;
    double total_b = b.add_seconds + b.fill_seconds;
    double n_log_n = (large * std::log(large)) / (small * std::log(small));
    std::printf("growth from %d to %d files: %.1f x (n log n: %.1f x; target: no worse)\n", small,
                large, total_b / total_a, n_log_n);
    std::printf("list work for %d files: %.3f s (target: under 1 s)\n", large, total_b);
    return 0;
}
