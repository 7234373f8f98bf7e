// The packing benchmark: a real dfill run in a pseudo-terminal onto the
// default A:, the diskette changer, driven through the menu (a, and between
// diskettes a key, f, a key, a) until it ends, over
//   - 3,000 files of log-normal sizes from 1 KB to 1.2 MB around 40 KB in 60
//     folders, each with its own 8.3 name (fixed seed);
//   - 300 folders each holding copyright, README, changelog.Debian.gz and
//     index.html of varied sizes (fixed seed), as a documentation tree does,
//     plainly and with /Z;
//   - or a tree of the user's: pack_bench --tree DIR [--zip].
// For each it prints the diskettes used against the lower bounds and
// against the plan (--plan with the same arguments, run first), and the
// files lost: catalogued files on no diskette that the run did not count as
// left, copies on a diskette twice, strays, unclean images. With --keep the
// changer of a tree's run is left in that folder (FOLDER/data/dfill/A).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue_check.h"
#include "pack_workload.h"
#include "process_run.h"
#include "temp_folder.h"
#include "whole_run.h"

namespace fs = std::filesystem;

namespace {

const std::int64_t diskette_bytes = 1457664;
const int root_entries = 224;

void write_bytes(const fs::path& path, const std::string& block, std::size_t at, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(block.data() + at % (block.size() - size), static_cast<std::streamsize>(size));
}

std::string random_block(std::mt19937_64& generator) {
    std::string block(1300 * 1024, '\0');
    for (char& c : block) c = static_cast<char>(generator());
    return block;
}

void make_same_names_tree(const fs::path& root, int folders) {
    std::mt19937_64 generator(20261223);
    std::string block = random_block(generator);
    struct Kind {
        const char* name;
        double median_kb;
    } kinds[] = {{"copyright", 4}, {"README", 6}, {"changelog.Debian.gz", 3}, {"index.html", 20}};
    std::size_t at = 0;
    for (int f = 0; f < folders; ++f) {
        fs::path folder = root / ("package-" + std::to_string(f));
        for (const Kind& kind : kinds) {
            std::lognormal_distribution<double> size_of(std::log(kind.median_kb * 1024), 1.0);
            std::size_t size =
                static_cast<std::size_t>(std::clamp(size_of(generator), 100.0, 600000.0));
            write_bytes(folder / kind.name, block, at += 7919, size);
        }
    }
}

struct Figures {
    int diskettes = 0;
    int planned = -1;               // the plan's last line, before the run
    bool plan_made_nothing = true;  // the plan left the data folder empty
    std::int64_t bytes_bound = 0;   // the sizes rounded up to a cluster, over a diskette
    int names_bound = 0;            // and the most files under one name (plain copies)
    int entries_bound = 0;          // and the root's 224 entries a diskette
    int catalogued = 0;
    int too_large = 0;  // files no diskette can take
    int left = 0;
    int lost = 0;
    double seconds = 0;
    int exit_status = -1;
    int holds = 0;          // keys the fills held for
    int room_failures = 0;  // copies that failed for want of room
};

// The plan of the run (its last line, "N diskettes"), made with the same
// arguments and without a terminal; -1 when it gives none.
int planned_diskettes(const ChangerRunOptions& run) {
    ProcessOptions options;
    options.cwd = run.start.string();
    options.env = {
        {"XDG_DATA_HOME", run.data.string()}, {"HOME", run.home.string()}, {"TERM", "xterm"}};
    options.unset = user_dos_settings();
    options.output_to = ProcessOutput::capture;
    options.capture_through_file = true;  // a plan of thousands of files is long
    options.timeout_ms = 600000;
    std::vector<std::string> argv = {DFILL_BIN};
    argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
    argv.push_back("--plan");
    ProcessResult plan = run_process(argv, options);
    std::string out = plan.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::size_t last = out.rfind('\n');
    std::string line = last == std::string::npos ? out : out.substr(last + 1);
    return line.find(" diskette") == std::string::npos ? -1 : std::atoi(line.c_str());
}

// One run with /S (and /Z) over the tree at start, checked; files, when
// given, are its files under unique names, so that a full diskette is seen
// at once.
Figures pack(const fs::path& start, bool archives, const fs::path& work,
             const std::vector<PackFile>* files = nullptr) {
    Figures figures;
    std::vector<LandedFile> catalogued = catalogued_files(start, true, archives);
    figures.catalogued = static_cast<int>(catalogued.size());
    std::int64_t rounded = 0;
    std::map<std::string, int> by_name;
    for (const LandedFile& f : catalogued) {
        std::int64_t size = (static_cast<std::int64_t>(f.bytes.size()) + 511) / 512 * 512;
        if (size >= diskette_bytes) {
            ++figures.too_large;  // on no diskette: left, and out of the bounds
            continue;
        }
        rounded += size;
        ++by_name[f.name];
    }
    figures.bytes_bound = (rounded + diskette_bytes - 1) / diskette_bytes;
    figures.entries_bound = static_cast<int>((by_name.size() + root_entries - 1) / root_entries);
    for (const auto& [name, count] : by_name)
        figures.names_bound = std::max(figures.names_bound, archives ? 1 : count);

    ChangerRunOptions options;
    options.arguments = {"*.*", "a:", "/S"};
    if (archives)
        options.arguments.push_back("/Z");
    options.start = start;
    options.data = work / "data";
    options.home = work / "home";
    options.most_diskettes = 2000;
    if (files != nullptr)
        options.nothing_more_fits = nothing_more_fits(*files);
    fs::remove_all(options.data);
    fs::create_directories(options.data);
    fs::create_directories(options.home);
    figures.planned = planned_diskettes(options);
    figures.plan_made_nothing = fs::is_empty(options.data);
    PtySession session;
    ChangerRunResult result = run_on_changer(session, options);
    figures.seconds = result.seconds;
    if (!result.failure.empty())
        std::fprintf(stderr, "%s\n", result.failure.c_str());
    figures.exit_status = result.exit_status;
    figures.left = result.left;
    figures.holds = result.holds;
    figures.room_failures = result.room_failures;
    DisketteCheck check = check_diskettes(changer_folder(options), catalogued);
    figures.diskettes = check.images;
    figures.lost = std::max(0, check.missing - result.left) + check.twice + check.strays +
                   check.unclean_images;
    for (std::size_t i = 0; i < check.problems.size() && i < 10; ++i)
        std::fprintf(stderr, "  %s\n", check.problems[i].c_str());
    return figures;
}

void print(const char* what, const Figures& f) {
    long long bound = std::max<long long>({f.bytes_bound, f.names_bound, f.entries_bound});
    std::printf("%s\n", what);
    std::printf("  files catalogued:  %d (%d larger than a diskette)\n", f.catalogued, f.too_large);
    std::printf("  diskettes used:    %d\n", f.diskettes);
    std::printf("  planned:           %d%s%s\n", f.planned,
                f.planned == f.diskettes ? " (the same)" : " (not the same)",
                f.plan_made_nothing ? "" : "; the plan wrote in the data folder");
    std::printf(
        "  lower bound:       %lld (bytes %lld, one file of a name a diskette %d, "
        "224 root entries %d)\n",
        bound, static_cast<long long>(f.bytes_bound), f.names_bound, f.entries_bound);
    std::printf("  over the bound:    %.1f%%\n",
                bound > 0 ? 100.0 * (f.diskettes - bound) / static_cast<double>(bound) : 0.0);
    std::printf("  files left:        %d\n", f.left);
    std::printf("  files lost:        %d\n", f.lost);
    std::printf("  keys held:         %d during the fills\n", f.holds);
    std::printf("  failed for room:   %d copies (%.2f a diskette)\n", f.room_failures,
                f.diskettes > 0 ? static_cast<double>(f.room_failures) / f.diskettes : 0.0);
    std::printf("  whole run:         %.1f s, exit status %d\n", f.seconds, f.exit_status);
}

// The plan holds: it names the diskettes the run used, and under /Z, where
// it counts the files before compression, at least as many; and it wrote
// nothing.
bool plan_held(const Figures& f, bool archives) {
    bool count = archives ? f.planned >= f.diskettes : f.planned == f.diskettes;
    return count && f.plan_made_nothing;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tree;
    std::string keep;  // a folder to keep the changer of a tree's run in
    bool archives = false;
    int count = 3000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tree") == 0 && i + 1 < argc)
            tree = argv[++i];
        else if (std::strcmp(argv[i], "--zip") == 0)
            archives = true;
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: pack_bench [--files N] | --tree DIR [--zip] [--keep FOLDER]\n");
            return 2;
        }
    }
    TempFolder folder("dfill_pack_bench");
    if (!folder.made()) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path root = folder.root();
    bool held = true;
    if (!tree.empty()) {
        // --keep: the run's data folder (the changer, its images and
        // records) is made there and left, for dfill-restore to take.
        fs::path work = keep.empty() ? root : fs::path(keep);
        Figures f = pack(fs::canonical(tree), archives, work);
        print(archives ? "the tree, with /Z" : "the tree", f);
        // Files larger than a diskette, or left out by the scan, end the run
        // with status 1.
        return f.lost == 0 && (f.exit_status == 0 || f.exit_status == 1) && plan_held(f, archives)
                   ? 0
                   : 1;
    }
    std::vector<PackFile> files = make_pack_files(root / "lognormal", count, 60);
    Figures lognormal = pack(root / "lognormal", false, root, &files);
    print("3,000 files of log-normal sizes in 60 folders", lognormal);
    held = held && lognormal.lost == 0 && plan_held(lognormal, false);
    make_same_names_tree(root / "same", 300);
    Figures same = pack(root / "same", false, root);
    print("300 folders of copyright, README, changelog.Debian.gz and index.html", same);
    Figures zipped = pack(root / "same", true, root);
    print("the same, with /Z", zipped);
    held = held && same.lost == 0 && zipped.lost == 0 && plan_held(same, false) &&
           plan_held(zipped, true);
    return held ? 0 : 1;
}
