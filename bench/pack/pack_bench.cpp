// The packing benchmark: a real dfill run in a pseudo-terminal onto the
// default A:, the diskette changer, driven through the menu (a, and between
// diskettes a key, f, a key, a) until it ends, plainly, with /Z, with /T and
// with /L, over
//   - 3,000 files of log-normal sizes from 1 KB to 1.2 MB around 40 KB in 60
//     folders, each with its own 8.3 name (fixed seed), and
//   - 300 folders each holding copyright, README, changelog.Debian.gz and
//     index.html of varied sizes (fixed seed), as a documentation tree does,
//     plainly, with /Z and with /T;
//   - 12 files of 2 to 9 MB among 400 small ones in 20 folders (fixed
//     seed), with /L: in pieces over several diskettes;
//   - or a tree of the user's: pack_bench --tree DIR.
// --plain, --zip, --trees and --pieces choose the modes; all four when none
// is given. For each run it prints the diskettes used against the lower
// bounds and against the plan (--plan with the same arguments, run first,
// which must write nothing), and the files lost: catalogued files on no diskette that the run
// did not count as left, copies on a diskette twice, strays, unclean images
// (every diskette read back with mtools, folders too, and unzip). The stack
// is then restored with dfill-restore and the files back compared with the
// sources; with /L, where a file lies in pieces on several diskettes, the
// whole tree is (and checked with diff -r too). With --keep the changer of
// a tree's run is left in that folder (FOLDER/data/dfill/A, the last
// mode's).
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
#include "diskette_checks.h"
#include "file_io.h"
#include "pack_workload.h"
#include "process_run.h"
#include "restore_check.h"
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

// Files of 2 to 9 MB, uniformly, among small ones of log-normal sizes (1 KB
// to 1.2 MB around 40 KB), spread over the folders.
void make_large_files_tree(const fs::path& root, int large, int small, int folders) {
    std::mt19937_64 generator(20261226);
    std::string block = random_block(generator);
    std::uniform_int_distribution<std::size_t> large_size(2000000, 9000000);
    std::lognormal_distribution<double> small_size(std::log(40.0 * 1024), 1.0);
    std::size_t at = 0;
    for (int i = 0; i < large + small; ++i) {
        fs::path folder = root / ("D" + std::to_string(i % folders));
        fs::path path = folder / ((i < large ? "large" : "small") + std::to_string(i) + ".bin");
        if (i >= large) {
            std::size_t size =
                static_cast<std::size_t>(std::clamp(small_size(generator), 1024.0, 1228800.0));
            write_bytes(path, block, at += 7919, size);
            continue;
        }
        // Random bytes of its own, so that no two pieces are alike.
        std::string bytes(large_size(generator), '\0');
        for (char& c : bytes) c = static_cast<char>(generator());
        fs::create_directories(folder);
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

// How a run copies: plainly, into archives (/Z), into folders (/T), or
// files larger than a diskette in pieces (/L).
struct Mode {
    const char* name;
    bool archives;
    bool trees;
    bool pieces;
};
const Mode plain_mode{"plainly", false, false, false};
const Mode zip_mode{"with /Z", true, false, false};
const Mode trees_mode{"with /T", false, true, false};
const Mode pieces_mode{"with /L", false, false, true};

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
    int pieced = 0;         // files cut in pieces (/L)
    int restored = 0;       // files dfill-restore gave back as they are at the source
    int not_restored = 0;   // files on the diskettes it did not give back so
};

// The stack given back by dfill-restore into back, against the files found
// on it (by their host paths): how many came back as they are at the
// source, and how many did not.
void restore_found_files(const fs::path& changer, const fs::path& back, const fs::path& start,
                         const std::vector<std::string>& on_diskettes, Figures* figures) {
    ProcessOptions options;
    options.capture_errors = true;
    ProcessResult restored = run_process({DFILL_RESTORE, changer.string(), back.string()}, options);
    if (restored.status != 0)
        std::fprintf(stderr, "dfill-restore ended with %d:\n%.2000s\n", restored.status,
                     restored.output.c_str());
    for (const std::string& host_path : on_diskettes) {
        // Lexically: a link among the sources is restored where the link was.
        fs::path got = back / fs::path(host_path).lexically_relative(start);
        if (fs::is_regular_file(got) && read_file(got.string()) == read_file(host_path))
            ++figures->restored;
        else
            ++figures->not_restored;
    }
    fs::remove_all(back);
}

// With /L: the stack given back by dfill-restore into work/restored and
// compared with the sources; the catalogued files not given back byte for
// byte that the run did not count as left are lost, and so is any file
// given back other than its source.
int lost_in_pieces(const fs::path& changer, const fs::path& start, const fs::path& work,
                   int catalogued, int left, Figures* figures) {
    fs::remove_all(work / "restored");
    RestoreCheck check = restore_and_compare(changer, start, work / "restored", false);
    figures->restored = check.identical;
    figures->not_restored = static_cast<int>(check.problems.size());
    for (std::size_t i = 0; i < check.problems.size() && i < 10; ++i)
        std::fprintf(stderr, "  %s\n", check.problems[i].c_str());
    if (check.status != 0 && left == 0)
        std::fprintf(stderr, "%s", check.output.c_str());
    return std::max(0, catalogued - check.identical - left) +
           static_cast<int>(check.problems.size());
}

// diff -r of a tree and what dfill-restore gave back of it, as a user
// checks it; true when they are the same.
bool same_as_restored(const fs::path& start, const fs::path& work) {
    ProcessResult diff =
        run_process({"diff", "-r", "-q", start.string(), (work / "restored").string()});
    if (diff.status != 0)
        std::fprintf(stderr, "diff -r:\n%s", diff.output.c_str());
    return diff.status == 0;
}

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

// One run with /S (and the mode's option) over the tree at start, checked;
// files, when given, are its files under unique names, so that a full
// diskette is seen at once.
Figures pack(const fs::path& start, const Mode& mode, const fs::path& work,
             const std::vector<PackFile>* files = nullptr) {
    Figures figures;
    std::vector<LandedFile> catalogued =
        catalogued_files(start, true, mode.archives, {}, mode.trees);
    figures.catalogued = static_cast<int>(catalogued.size());
    std::int64_t rounded = 0;
    std::map<std::string, int> by_name;
    int root_entries_taken = 0;  // under /T only a file of the start folder takes one
    for (const LandedFile& f : catalogued) {
        std::int64_t size = (static_cast<std::int64_t>(f.bytes.size()) + 511) / 512 * 512;
        if (size >= diskette_bytes && mode.pieces) {
            ++figures.pieced;  // its pieces, each a file of its own name
            rounded += size;
            continue;
        }
        if (size >= diskette_bytes) {
            ++figures.too_large;  // on no diskette: left, and out of the bounds
            continue;
        }
        rounded += size;
        if (++by_name[f.name] == 1 && (!mode.trees || f.name.find('/') == std::string::npos))
            ++root_entries_taken;
    }
    figures.bytes_bound = (rounded + diskette_bytes - 1) / diskette_bytes;
    figures.entries_bound = (root_entries_taken + root_entries - 1) / root_entries;
    for (const auto& [name, count] : by_name)
        figures.names_bound = std::max(figures.names_bound, mode.archives ? 1 : count);

    ChangerRunOptions options;
    options.arguments = {"*.*", "a:", "/S"};
    if (mode.archives)
        options.arguments.push_back("/Z");
    if (mode.trees)
        options.arguments.push_back("/T");
    if (mode.pieces)
        options.arguments.push_back("/L");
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
    if (mode.pieces) {
        std::vector<std::string> images = changer_images(changer_folder(options).string());
        figures.diskettes = static_cast<int>(images.size());
        int unclean = 0;
        for (const std::string& image : images) {
            std::string report;
            unclean += !image_clean(image, &report);
        }
        figures.lost = unclean + lost_in_pieces(changer_folder(options), start, work,
                                                figures.catalogued, result.left, &figures);
        return figures;
    }
    DisketteCheck check = check_diskettes(changer_folder(options), catalogued);
    figures.diskettes = check.images;
    figures.lost = std::max(0, check.missing - result.left) + check.twice + check.strays +
                   check.unclean_images;
    for (std::size_t i = 0; i < check.problems.size() && i < 10; ++i)
        std::fprintf(stderr, "  %s\n", check.problems[i].c_str());
    restore_found_files(changer_folder(options), work / "back", fs::canonical(start), check.found,
                        &figures);
    return figures;
}

void print(const std::string& what, const Figures& f) {
    long long bound = std::max<long long>({f.bytes_bound, f.names_bound, f.entries_bound});
    std::printf("%s\n", what.c_str());
    if (f.pieced > 0)
        std::printf("  files catalogued:  %d (%d larger than a diskette, in pieces)\n",
                    f.catalogued, f.pieced);
    else
        std::printf("  files catalogued:  %d (%d larger than a diskette)\n", f.catalogued,
                    f.too_large);
    std::printf("  diskettes used:    %d\n", f.diskettes);
    std::printf("  planned:           %d%s%s\n", f.planned,
                f.planned == f.diskettes ? " (the same)" : " (not the same)",
                f.plan_made_nothing ? "" : "; the plan wrote in the data folder");
    std::printf(
        "  lower bound:       %lld (bytes %lld, one file of a name a diskette %d, "
        "224 root entries %d)\n",
        bound, static_cast<long long>(f.bytes_bound), f.names_bound, f.entries_bound);
    std::printf("  over the bound:    %.1f%% (%.3f x the bytes bound)\n",
                bound > 0 ? 100.0 * (f.diskettes - bound) / static_cast<double>(bound) : 0.0,
                f.bytes_bound > 0 ? f.diskettes / static_cast<double>(f.bytes_bound) : 0.0);
    std::printf("  files left:        %d\n", f.left);
    std::printf("  files lost:        %d\n", f.lost);
    std::printf("  keys held:         %d during the fills\n", f.holds);
    std::printf("  failed for room:   %d copies (%.2f a diskette)\n", f.room_failures,
                f.diskettes > 0 ? static_cast<double>(f.room_failures) / f.diskettes : 0.0);
    std::printf("  restored:          %d files as at the source, %d not\n", f.restored,
                f.not_restored);
    std::printf("  whole run:         %.1f s, exit status %d\n", f.seconds, f.exit_status);
    std::fflush(stdout);
}

// The plan holds: it names the diskettes the run used, and under /Z, where
// it counts the files before compression, at least as many; and it wrote
// nothing.
bool plan_held(const Figures& f, const Mode& mode) {
    bool count = mode.archives ? f.planned >= f.diskettes : f.planned == f.diskettes;
    return count && f.plan_made_nothing;
}

// Nothing lost, everything given back, and the plan held.
bool run_held(const Figures& f, const Mode& mode) {
    return f.lost == 0 && f.not_restored == 0 && plan_held(f, mode);
}

// The tree of large files with /L: at most one diskette over the bytes,
// every file given back whole.
bool pack_large_files(const fs::path& root) {
    make_large_files_tree(root / "large", 12, 400, 20);
    Figures large = pack(root / "large", pieces_mode, root);
    if (!same_as_restored(root / "large", root))
        ++large.lost;
    print("12 files of 2 to 9 MB among 400 small ones in 20 folders, with /L", large);
    return large.lost == 0 && plan_held(large, pieces_mode) &&
           large.diskettes <= large.bytes_bound + 1 && large.restored == large.catalogued;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tree;
    std::string keep;  // a folder to keep the changer of a tree's run in
    std::vector<Mode> modes;
    int count = 3000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tree") == 0 && i + 1 < argc)
            tree = argv[++i];
        else if (std::strcmp(argv[i], "--plain") == 0)
            modes.push_back(plain_mode);
        else if (std::strcmp(argv[i], "--zip") == 0)
            modes.push_back(zip_mode);
        else if (std::strcmp(argv[i], "--trees") == 0)
            modes.push_back(trees_mode);
        else if (std::strcmp(argv[i], "--pieces") == 0)
            modes.push_back(pieces_mode);
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: pack_bench [--files N] [--tree DIR] [--plain] [--zip] [--trees] "
                         "[--pieces] [--keep FOLDER]\n");
            return 2;
        }
    }
    if (modes.empty())
        modes = {plain_mode, zip_mode, trees_mode, pieces_mode};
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
        for (const Mode& mode : modes) {
            Figures f = pack(fs::canonical(tree), mode, work);
            print(std::string("the tree, ") + mode.name, f);
            // Files larger than a diskette, or left out by the scan, end the
            // run with status 1.
            held = held && run_held(f, mode) && (f.exit_status == 0 || f.exit_status == 1);
        }
        return held ? 0 : 1;
    }
    std::vector<PackFile> files = make_pack_files(root / "lognormal", count, 60);
    make_same_names_tree(root / "same", 300);
    for (const Mode& mode : modes) {
        if (mode.pieces) {
            held = held && pack_large_files(root);
            continue;
        }
        Figures lognormal = pack(root / "lognormal", mode, root, &files);
        print(std::string("3,000 files of log-normal sizes in 60 folders, ") + mode.name,
              lognormal);
        Figures same = pack(root / "same", mode, root);
        print(
            std::string("300 folders of copyright, README, changelog.Debian.gz and index.html, ") +
                mode.name,
            same);
        held = held && run_held(lognormal, mode) && run_held(same, mode);
    }
    return held ? 0 : 1;
}
