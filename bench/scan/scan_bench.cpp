// Benchmark of the source scan: generates a tree of 100,000 files in 5,000
// folders under a temporary folder and times, in one run and on a warm
// cache, `find DIR -type f`, the system's own scan of the tree into the
// catalogue (scan_subdirectories, collect_subdirectory_files and
// collect_directory_files over the real platform), and the DOS world's
// directory search alone (the same searches through find_first/find_next,
// with nothing catalogued). Each time is the best of three, each scan on a
// fresh DOS world and program state. It also prints how much the peak
// resident size grew over the scans, per file catalogued: what the kept
// listings and the catalogue cost. Usage: scan_bench [files [folders]]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/source_scan.h"
#include "hostdos/world/dos_world.h"
#include "platform/dos.h"
#include "program_state_reset.h"
#include "state/program_state.h"
#include "temp_folder.h"

extern char** environ;

namespace {

double now_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Folders two deep (a tenth of them at the top), files spread evenly, half
// of them with long names so that short names are made for them.
void generate_tree(const std::string& root, int files, int folders) {
    int tops = folders / 100 > 0 ? folders / 100 : 1;
    std::vector<std::string> paths;
    for (int t = 0; t < tops && static_cast<int>(paths.size()) < folders; ++t) {
        std::string top = root + "/top" + std::to_string(t);
        mkdir(top.c_str(), 0755);
        paths.push_back(top);
    }
    for (int i = 0; static_cast<int>(paths.size()) < folders; ++i) {
        std::string sub = paths[i % tops] + "/Sub Folder " + std::to_string(i);
        mkdir(sub.c_str(), 0755);
        paths.push_back(sub);
    }
    for (int f = 0; f < files; ++f) {
        const std::string& folder = paths[f % paths.size()];
        char name[64];
        if (f % 2)
            std::snprintf(name, sizeof name, "/F%06d.TXT", f);
        else
            std::snprintf(name, sizeof name, "/a rather long file name %d.text", f);
        int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (f % 7 == 0 && write(fd, "data", 4) != 4)
                std::perror("write");
            close(fd);
        }
    }
}

struct ScanCount {
    long folders = 0;
    long files = 0;
};

// The walk of the system's scan: one search open per level.
void walk(const std::string& dir, std::vector<std::string>* found, ScanCount* count) {
    std::string pattern = dir + "\\*.*";
    FindRecord record;
    for (int rc = find_first(pattern.c_str(), 0xFF, &record); rc == 0; rc = find_next(&record)) {
        if (record.attribute != 0x10 || record.name[0] == '.')
            continue;
        std::string sub = dir + "\\" + record.name;
        found->push_back(sub);
        ++count->folders;
        walk(sub, found, count);
    }
}

void collect(const std::string& dir, ScanCount* count) {
    std::string pattern = dir + "\\*.*";
    FindRecord record;
    for (int rc = find_first(pattern.c_str(), 0xFF, &record); rc == 0; rc = find_next(&record))
        if (record.attribute == 0x20 || record.attribute == 0x00)
            ++count->files;
}

// A fresh DOS world with the tree as drive D:, made the process's world.
void make_world(const std::string& root) {
    std::unique_ptr<DosWorld> world;
    DosWorldSettings settings;
    std::string drive = "DFILL_DRIVE_D";
    settings.environment = [root, drive](const std::string& name, std::string* value) {
        if (name != drive)
            return false;
        *value = root;
        return true;
    };
    settings.host_cwd = root;
    std::string message;
    if (DosWorld::create(settings, &world, &message) != 0) {
        std::fprintf(stderr, "scan_bench: %s\n", message.c_str());
        std::exit(1);
    }
    set_dos_world(std::move(world));
}

double time_dos_search(const std::string& root, ScanCount* count) {
    make_world(root);
    *count = ScanCount();
    double start = now_seconds();
    std::vector<std::string> folders;
    walk("D:", &folders, count);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) collect(*it, count);
    collect("D:", count);
    return now_seconds() - start;
}

// The system's scan with /S and *.*, as the program runs it from the root of
// the tree; *catalogued is the number of file entries it made.
double time_system_scan(const std::string& root, long* catalogued) {
    make_world(root);
    reset_program_state();
    std::string start_dir;
    if (!dos_world().dos_form_of_host_path(root, &start_dir) ||
        start_dir.size() >= sizeof program_state.start_dir) {
        std::fprintf(stderr, "scan_bench: %s has no DOS form\n", root.c_str());
        std::exit(1);
    }
    std::snprintf(program_state.start_dir, sizeof program_state.start_dir, "%s", start_dir.c_str());
    program_state.include_subdirs = 1;
    double start = now_seconds();
    scan_subdirectories(program_state.start_dir, "*.*");
    collect_subdirectory_files("*.*");
    collect_directory_files(program_state.start_dir, "", "*.*");
    double took = now_seconds() - start;
    *catalogued = 0;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) ++*catalogued;
    reset_program_state();
    return took;
}

// find is started by posix_spawn rather than fork, so that its time is not
// charged with copying this process and the DOS world it holds.
double time_find(const std::string& root) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string type = "-type", f = "f", find = "find";
    char* argv[] = {&find[0], const_cast<char*>(root.c_str()), &type[0], &f[0], nullptr};
    double start = now_seconds();
    pid_t child;
    if (posix_spawnp(&child, "find", &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "scan_bench: cannot run find\n");
        std::exit(1);
    }
    int status;
    waitpid(child, &status, 0);
    double took = now_seconds() - start;
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

// The peak resident size of this process so far, in bytes.
long peak_resident_bytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
#ifdef __APPLE__
    return usage.ru_maxrss;  // bytes there, kilobytes elsewhere
#else
    return usage.ru_maxrss * 1024L;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    int folders = argc > 2 ? std::atoi(argv[2]) : 5000;
    TempFolder folder("dfill-scan");
    if (!folder.made()) {
        std::perror("scan_bench: mkdtemp");
        return 1;
    }
    const std::string& root = folder.root();

    std::printf("generating %d files in %d folders under %s\n", files, folders, root.c_str());
    generate_tree(root, files, folders);

    time_find(root);  // a warm cache for every timing below
    double best_find = 1e9, best_system = 1e9, best_search = 1e9;
    ScanCount count;
    long catalogued = 0;
    long peak_before = peak_resident_bytes();
    for (int round = 0; round < 3; ++round) {
        best_find = std::min(best_find, time_find(root));
        best_system = std::min(best_system, time_system_scan(root, &catalogued));
        best_search = std::min(best_search, time_dos_search(root, &count));
    }
    std::printf("find -type f:      %.3f s\n", best_find);
    std::printf("system scan:       %.3f s, %ld files catalogued\n", best_system, catalogued);
    std::printf("DOS-world search:  %.3f s, %ld folders, %ld files\n", best_search, count.folders,
                count.files);
    std::printf("ratio scan / find: %.2f (target at most 1.5)\n", best_system / best_find);
    std::printf("ratio search / find: %.2f\n", best_search / best_find);
    long growth = peak_resident_bytes() - peak_before;
    std::printf("peak resident growth: %.1f MB, %ld bytes a catalogued file\n", growth / 1e6,
                catalogued > 0 ? growth / catalogued : 0);

    set_dos_world(nullptr);
    return count.files == files && catalogued == files ? 0 : 1;
}
