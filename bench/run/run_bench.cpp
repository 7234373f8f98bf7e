// The whole-run benchmark: 2,000 files of 1 to 200 KB (fixed seed) copied
// from a folder to a host-folder drive by a real dfill run in a
// pseudo-terminal (menu key a; the run then ends by itself), every file
// through COMSPEC, COMMAND.COM /c xcopy and the read-back, against cp -r of
// the same files, in a few rounds side by side. Prints both times (min and
// median), the cost per file over cp, the process starts per file, and
// checks that every file arrived whole.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "process_run.h"
#include "process_starts.h"
#include "pty_session.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program to its end, its output left on ours; its exit status.
int run_and_wait(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.output_to = ProcessOutput::inherit;
    options.timeout_ms = 0;
    return run_process(argv, options).status;
}

void make_files(const fs::path& folder, int count) {
    std::mt19937 generator(20261222);
    std::uniform_int_distribution<int> kilobytes(1, 200);
    std::string block(200 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(generator());
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.DAT", i);
        std::ofstream out(folder / name, std::ios::binary);
        out.write(block.data() + i % 1024, kilobytes(generator) * 1024 - i % 1024);
    }
}

bool same_files(const fs::path& a, const fs::path& b, int count) {
    int seen = 0;
    for (const auto& item : fs::directory_iterator(a)) {
        fs::path other = b / item.path().filename();
        if (!fs::exists(other) || fs::file_size(other) != item.file_size())
            return false;
        ++seen;
    }
    return seen == count;
}
struct DfillRun {
    bool started = false;
    int status = -1;
    double seconds = 0;
};

// The whole run into dest, from the menu's key a to its end.
DfillRun run_dfill(const fs::path& source, const fs::path& dest, const fs::path& home) {
    PtyOptions options;
    options.argv = {DFILL_BIN, "*.*", "a:"};
    options.cwd = source.string();
    options.env_set = {{"DFILL_DRIVE_A", dest.string()},
                       {"HOME", home.string()},
                       {"XDG_DATA_HOME", home.string()},
                       {"TERM", "xterm"}};
    options.env_unset = {"COMSPEC"};
    PtySession session;
    DfillRun run;
    Clock::time_point start = Clock::now();
    if (!session.start(options) || !session.wait_for_text("q.  quit this program", 120000)) {
        std::fprintf(stderr, "the menu did not appear:\n%s\n", session.screen().c_str());
        return run;
    }
    // The menu drops keys typed ahead of it: the key is sent again until the
    // fill answers.
    if (!session.press_until("a", "Checking free space")) {
        std::fprintf(stderr, "the fill did not start:\n%s\n", session.screen().c_str());
        return run;
    }
    run.started = true;
    run.status = session.wait_exit(3600 * 1000);
    run.seconds = seconds_since(start);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    TempFolder folder("dfill_run_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    fs::path source = root / "source";
    for (const fs::path& p : {source, root / "home"}) fs::create_directories(p);
    make_files(source, count);
    // Both readers find the source in the page cache.
    run_and_wait({"cp", "-r", source.string(), (root / "warm").string()});
    fs::remove_all(root / "warm");

    std::printf("files: %d (1 to 200 KB) in one folder, %d rounds\n", count, rounds);
    RoundFigures cp_ms, dfill_ms, over_ms, starts;
    bool whole = true;
    for (int round = 1; round <= rounds; ++round) {
        fs::path copy = root / ("cp" + std::to_string(round));
        fs::path dest = root / ("a" + std::to_string(round));
        fs::create_directories(dest);
        Clock::time_point cp_start = Clock::now();
        int cp_status = run_and_wait({"cp", "-r", source.string(), copy.string()});
        double cp_seconds = seconds_since(cp_start);
        long long before = processes_created();
        DfillRun run = run_dfill(source, dest, root / "home");
        long long after = processes_created();
        if (!run.started)
            return 1;
        bool arrived = cp_status == 0 && run.status == 0 && same_files(source, dest, count);
        whole = whole && arrived;
        cp_ms.add(cp_seconds * 1000.0 / count);
        dfill_ms.add(run.seconds * 1000.0 / count);
        over_ms.add((run.seconds - cp_seconds) * 1000.0 / count);
        starts.add(static_cast<double>(after - before) / count);
        std::printf("round %d: cp -r %.3f s, dfill %.3f s (%.2f ms per file over cp), %s\n", round,
                    cp_seconds, run.seconds, over_ms.values.back(),
                    arrived ? "every file arrived whole" : "FILES MISSING OR WRONG");
        std::fflush(stdout);
        fs::remove_all(copy);
        fs::remove_all(dest);
    }
    std::printf("ms per file:\n");
    std::printf("  cp -r:               %s\n", cp_ms.text(3).c_str());
    std::printf("  dfill whole run:     %s\n", dfill_ms.text(3).c_str());
    std::printf("  dfill over cp:       %s (target: at most 3)\n", over_ms.text(3).c_str());
    std::printf("process starts per file (every process the machine started meanwhile): %.2f\n",
                starts.median());
    std::printf("result: %s\n", whole ? "every file arrived whole" : "FILES MISSING OR WRONG");
    return whole ? 0 : 1;
}
