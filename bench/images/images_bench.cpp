// The diskette benchmark: the packing workload (3,000 files of log-normal
// sizes in 60 folders, fixed seed) written onto diskette images, in a few
// rounds of one run, each round three ways side by side: a plain loop of the
// two commands a shell script would use, per file, `mcopy` onto the image
// and `mtype` of it back (the copy and its read-back), onto fresh 1.44 MB
// images made by mformat as each fills up; the whole dfill run onto the
// default changer (DFILL_DRIVE_A unset, XDG_DATA_HOME a fresh folder)
// through the menu (a, and between diskettes a key, f, a key, a); and the
// same run with /Z. Prints ms per file (min and median over the rounds),
// their ratios, the process starts per file, and the start of COMMAND.COM
// against empty programs. Then the walk that every change of a diskette
// makes first, to give back clusters that no entry reaches, timed on each
// diskette the plain run filled: what it adds to every file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "hostdos/fat/fat_writer.h"
#include "pack_workload.h"
#include "process_starts.h"
#include "temp_folder.h"
#include "whole_run.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

const std::int64_t diskette_bytes = 1457664;
const int root_entries = 224;

// The environment of the tools: the user's own mtools settings kept out.
std::vector<std::string> tool_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("MTOOLSRC=", 0) != 0 && entry.rfind("MTOOLS_SKIP_CHECK=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("MTOOLSRC=/dev/null");
    env.push_back("MTOOLS_SKIP_CHECK=1");
    return env;
}

// Runs a tool found along PATH, its output discarded, as a shell loop
// would; its exit status.
int run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double ms_per_file(double seconds, int count) {
    return seconds * 1000.0 / count;
}

struct LoopResult {
    double seconds = 0;
    int images = 0;
    int failed = 0;
};

// The loop, in the order dfill takes the files (largest first), each image
// filled until the next file does not fit.
LoopResult run_loop(const std::vector<PackFile>& files, const fs::path& loop) {
    std::vector<const PackFile*> order;
    for (const PackFile& f : files) order.push_back(&f);
    std::sort(order.begin(), order.end(),
              [](const PackFile* a, const PackFile* b) { return a->size > b->size; });
    std::vector<std::string> env = tool_environment();
    LoopResult result;
    int on_image = root_entries;
    std::int64_t room = 0;
    std::string image;
    Clock::time_point start = Clock::now();
    for (const PackFile* f : order) {
        std::int64_t rounded = (f->size + 511) / 512 * 512;
        if (rounded > room || on_image == root_entries) {
            char name[32];
            std::snprintf(name, sizeof name, "DISK%03d.IMG", ++result.images);
            image = (loop / name).string();
            if (run_tool({"mformat", "-C", "-i", image, "-f", "1440", "::"}, env) != 0)
                ++result.failed;
            room = diskette_bytes;
            on_image = 0;
        }
        if (run_tool({"mcopy", "-i", image, f->path.string(), "::" + f->name}, env) != 0 ||
            run_tool({"mtype", "-i", image, "::" + f->name}, env) != 0)
            ++result.failed;
        room -= rounded;
        ++on_image;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

struct DfillResult {
    ChangerRunResult run;
    int diskettes = 0;
};

// The whole dfill run onto a fresh default changer below data.
DfillResult run_dfill(const std::vector<PackFile>& files, const fs::path& source,
                      const fs::path& data, const fs::path& home, bool archives) {
    fs::create_directories(data);
    ChangerRunOptions options;
    options.arguments = {"*.*", "a:", "/S"};
    if (archives)
        options.arguments.push_back("/Z");
    options.start = source;
    options.data = data;
    options.home = home;
    options.nothing_more_fits = nothing_more_fits(files);
    PtySession session;
    DfillResult result;
    result.run = run_on_changer(session, options);
    while (true) {
        char name[32];
        std::snprintf(name, sizeof name, "DISK%03d.IMG", result.diskettes + 1);
        if (!fs::exists(data / "dfill" / "A" / name))
            break;
        ++result.diskettes;
    }
    return result;
}

// The ms one walk for lost clusters takes on the diskettes of a changer
// folder as a run left them (full), the mean over every diskette, each
// walked `walks` times under its lock; nothing is lost there, so nothing is
// written.
double reclaim_walk_ms(const fs::path& changer, int walks) {
    double seconds = 0;
    int count = 0;
    for (int number = 1;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "DISK%03d.IMG", number);
        FatImage image;
        std::string message;
        if (!fs::exists(changer / name) ||
            fat_open_for_change((changer / name).string(), &image, &message) != 0)
            break;
        for (int walk = 0; walk < walks; ++walk) {
            std::uint32_t reclaimed = 0;
            Clock::time_point start = Clock::now();
            fat_reclaim_lost_clusters(&image, &reclaimed, &message);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++count;
        }
    }
    return count == 0 ? 0 : seconds * 1000.0 / count;
}

// The starts of COMMAND.COM /c rem and of empty programs, taken in turns so
// that the machine's other work falls on all alike.
void print_start_times(const fs::path& source, const fs::path& data, const fs::path& home) {
    std::string z = fs::path(DFILL_BIN).parent_path() / "z";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("COMSPEC");
    fs::path saved = fs::current_path();
    fs::current_path(source);
    struct Program {
        const char* what;
        std::vector<std::string> argv;
        RoundFigures ms;
    } programs[] = {
        {"empty program, linked as the commands", {DFILL_EMPTY_PROGRAM}, {}},
        {"empty program, C library shared", {DFILL_EMPTY_SHARED_PROGRAM}, {}},
        {"COMMAND.COM /c rem", {z + "/COMMAND.COM", "/c", "rem"}, {}},
    };
    for (int turn = 0; turn < 10; ++turn)
        for (Program& p : programs)
            for (double v : start_times(p.argv, 30).values) p.ms.add(v);
    fs::current_path(saved);
    std::printf("process start to exit, ms (300 starts each):\n");
    for (const Program& p : programs)
        std::printf("  %-40s min %.3f, median %.3f\n", p.what, p.ms.least(), p.ms.median());
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    TempFolder folder("dfill_images_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    fs::path source = root / "source";
    fs::create_directories(root / "home");
    std::vector<PackFile> files = make_pack_files(source, count, 60);
    std::printf("files: %d in 60 folders (the packing set), %d rounds\n", count, rounds);

    RoundFigures loop_ms, plain_ms, zip_ms, loop_starts, plain_starts, zip_starts, walk_ms;
    bool held = true;
    for (int round = 1; round <= rounds; ++round) {
        std::string n = std::to_string(round);
        fs::create_directories(root / ("loop" + n));
        long long before = processes_created();
        LoopResult loop = run_loop(files, root / ("loop" + n));
        long long after_loop = processes_created();
        DfillResult plain = run_dfill(files, source, root / ("plain" + n), root / "home", false);
        long long after_plain = processes_created();
        DfillResult zip = run_dfill(files, source, root / ("zip" + n), root / "home", true);
        long long after_zip = processes_created();
        for (const DfillResult* r : {&plain, &zip}) {
            if (!r->run.failure.empty()) {
                std::fprintf(stderr, "%s\n", r->run.failure.c_str());
                return 1;
            }
            held = held && r->run.exit_status == 0;
        }
        held = held && loop.failed == 0;
        walk_ms.add(reclaim_walk_ms(root / ("plain" + n) / "dfill" / "A", 20));
        loop_ms.add(ms_per_file(loop.seconds, count));
        plain_ms.add(ms_per_file(plain.run.seconds, count));
        zip_ms.add(ms_per_file(zip.run.seconds, count));
        loop_starts.add(static_cast<double>(after_loop - before) / count);
        plain_starts.add(static_cast<double>(after_plain - after_loop) / count);
        zip_starts.add(static_cast<double>(after_zip - after_plain) / count);
        std::printf(
            "round %d: loop %.2f ms/file (%d images, %d failed), dfill %.2f ms/file "
            "(%d diskettes, exit %d), /Z %.2f ms/file (%d diskettes, exit %d)\n",
            round, loop_ms.values.back(), loop.images, loop.failed, plain_ms.values.back(),
            plain.diskettes, plain.run.exit_status, zip_ms.values.back(), zip.diskettes,
            zip.run.exit_status);
        std::fflush(stdout);
        fs::remove_all(root / ("loop" + n));
        fs::remove_all(root / ("plain" + n));
        fs::remove_all(root / ("zip" + n));
    }
    std::printf("ms per file:\n");
    std::printf("  mcopy + mtype loop:   %s\n", loop_ms.text().c_str());
    std::printf("  dfill whole run:      %s\n", plain_ms.text().c_str());
    std::printf("  dfill /Z whole run:   %s\n", zip_ms.text().c_str());
    std::printf(
        "dfill against the loop: %.2f x at the min, %.2f x at the median (target: at most 1.0)\n",
        plain_ms.least() / loop_ms.least(), plain_ms.median() / loop_ms.median());
    std::printf(
        "/Z against plain:       %.2f x at the min, %.2f x at the median (target: at most 1.5)\n",
        zip_ms.least() / plain_ms.least(), zip_ms.median() / plain_ms.median());
    std::printf(
        "the walk for lost clusters before each change: %s ms, %.2f %% of a file of the whole "
        "run at the medians (target: at most 5 %%)\n",
        walk_ms.text(4).c_str(), 100.0 * walk_ms.median() / plain_ms.median());
    std::printf("process starts per file (every process the machine started meanwhile):\n");
    std::printf("  loop %.2f, dfill %.2f, dfill /Z %.2f (medians)\n", loop_starts.median(),
                plain_starts.median(), zip_starts.median());
    print_start_times(source, root / "starts", root / "home");
    return held ? 0 : 1;
}
