// The diskette benchmark: the packing workload (3,000 files of log-normal
// sizes in 60 folders, fixed seed) written onto diskette images two ways in
// one run. First a plain loop of the two commands a shell script would use,
// per file: `mcopy` onto the image and `mtype` of it back (the copy and its
// read-back), onto fresh 1.44 MB images made by mformat as each fills up.
// Then the whole dfill run onto the default changer (DFILL_DRIVE_A unset,
// XDG_DATA_HOME a temporary folder) through the menu: a, and between
// diskettes a key, f, a key, a. Prints each as ms per file and the ratio.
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

#include "pack_workload.h"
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

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    TempFolder folder("dfill_images_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    fs::path source = root / "source", data = root / "data", loop = root / "loop";
    for (const fs::path& p : {data, loop, root / "home"}) fs::create_directories(p);
    std::vector<PackFile> files = make_pack_files(source, count, 60);

    // The loop, in the order dfill takes them (largest first), each image
    // filled until the next file does not fit.
    std::vector<const PackFile*> order;
    for (const PackFile& f : files) order.push_back(&f);
    std::sort(order.begin(), order.end(),
              [](const PackFile* a, const PackFile* b) { return a->size > b->size; });
    std::vector<std::string> env = tool_environment();
    int images = 0, failed = 0, on_image = root_entries;
    std::int64_t room = 0;
    std::string image;
    Clock::time_point loop_start = Clock::now();
    for (const PackFile* f : order) {
        std::int64_t rounded = (f->size + 511) / 512 * 512;
        if (rounded > room || on_image == root_entries) {
            char name[32];
            std::snprintf(name, sizeof name, "DISK%03d.IMG", ++images);
            image = (loop / name).string();
            if (run_tool({"mformat", "-C", "-i", image, "-f", "1440", "::"}, env) != 0)
                ++failed;
            room = diskette_bytes;
            on_image = 0;
        }
        if (run_tool({"mcopy", "-i", image, f->path.string(), "::" + f->name}, env) != 0 ||
            run_tool({"mtype", "-i", image, "::" + f->name}, env) != 0)
            ++failed;
        room -= rounded;
        ++on_image;
    }
    double loop_seconds = std::chrono::duration<double>(Clock::now() - loop_start).count();

    ChangerRunOptions options;
    options.arguments = {"*.*", "a:", "/S"};
    options.start = source;
    options.data = data;
    options.home = root / "home";
    options.nothing_more_fits = nothing_more_fits(files);
    PtySession session;
    ChangerRunResult run = run_on_changer(session, options);
    if (!run.failure.empty()) {
        std::fprintf(stderr, "%s\n", run.failure.c_str());
        return 1;
    }
    int diskettes = 0;
    while (true) {
        char name[32];
        std::snprintf(name, sizeof name, "DISK%03d.IMG", diskettes + 1);
        if (!fs::exists(data / "dfill" / "A" / name))
            break;
        ++diskettes;
    }

    double loop_ms = ms_per_file(loop_seconds, count);
    double run_ms = ms_per_file(run.seconds, count);
    std::printf("files:                %d in 60 folders (the packing set)\n", count);
    std::printf("mcopy + mtype loop:   %.1f s, %.2f ms per file, %d images, %d failed\n",
                loop_seconds, loop_ms, images, failed);
    std::printf(
        "dfill whole run:      %.1f s, %.2f ms per file (start to menu %.1f s), %d "
        "diskettes, exit status %d\n",
        run.seconds, run_ms, run.menu_seconds, diskettes, run.exit_status);
    std::printf("ratio:                %.2f x (target: at most 1.0)\n", run_ms / loop_ms);
    return failed == 0 && run.exit_status == 0 ? 0 : 1;
}
