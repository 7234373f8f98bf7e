// The whole-run benchmark: 2,000 files of 1 to 200 KB (fixed seed) copied
// from a folder to a host-folder drive by a real dfill run in a
// pseudo-terminal (menu key a; the run then ends by itself), every file
// through COMSPEC, COMMAND.COM /c xcopy and the read-back, against cp -r of
// the same files. Prints both times, their ratio and the cost per file over
// cp, and checks that every file arrived whole.
#include "process_run.h"
#include "pty_session.h"
#include "temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
    for (char& c : block)
        c = static_cast<char>(generator());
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

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    TempFolder folder("dfill_run_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    fs::path source = root / "source", dest = root / "a", copy = root / "cp";
    for (const fs::path& p : {source, dest, root / "home"})
        fs::create_directories(p);
    make_files(source, count);
    // Both readers find the source in the page cache.
    run_and_wait({"cp", "-r", source.string(), (root / "warm").string()});
    fs::remove_all(root / "warm");

    Clock::time_point cp_start = Clock::now();
    int cp_status = run_and_wait({"cp", "-r", source.string(), copy.string()});
    double cp_seconds = seconds_since(cp_start);

    PtyOptions options;
    options.argv = {DFILL_BIN, "*.*", "a:"};
    options.cwd = source.string();
    options.env_set = {{"DFILL_DRIVE_A", dest.string()},
                       {"HOME", (root / "home").string()},
                       {"XDG_DATA_HOME", (root / "home").string()},
                       {"TERM", "xterm"}};
    options.env_unset = {"COMSPEC"};
    PtySession session;
    Clock::time_point run_start = Clock::now();
    if (!session.start(options) || !session.wait_for_text("q.  quit this program", 120000)) {
        std::fprintf(stderr, "the menu did not appear:\n%s\n", session.screen().c_str());
        return 1;
    }
    double scan_seconds = seconds_since(run_start);
    Clock::time_point fill_start = Clock::now();
    // The menu drops keys typed ahead of it: the key is sent again until the
    // fill answers.
    if (!session.press_until("a", "Checking free space")) {
        std::fprintf(stderr, "the fill did not start:\n%s\n", session.screen().c_str());
        return 1;
    }
    int status = session.wait_exit(3600 * 1000);
    double fill_seconds = seconds_since(fill_start);
    double run_seconds = seconds_since(run_start);

    bool whole = cp_status == 0 && status == 0 && same_files(source, dest, count);
    std::printf("files:              %d (1 to 200 KB)\n", count);
    std::printf("cp -r:              %.3f s\n", cp_seconds);
    std::printf("dfill whole run:    %.3f s (start to menu %.3f s, key a to the end %.3f s)\n",
                run_seconds, scan_seconds, fill_seconds);
    std::printf("ratio:              %.1f x\n", run_seconds / cp_seconds);
    std::printf("overhead per file:  %.3f ms over cp (2 commands each)\n",
                (run_seconds - cp_seconds) * 1000.0 / count);
    std::printf("result:             %s\n", whole ? "every file arrived whole" : "FILES MISSING OR WRONG");
    return whole ? 0 : 1;
}
