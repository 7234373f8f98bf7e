// Whole runs of the real program on the default changer: the plan against
// the run (the diskettes and the files on each, on a tree of varied sizes,
// one of same-named files and one of more files than a root holds), with
// nothing made by the plan; and a run
// stopped after three diskettes and resumed with /R, which fills as many
// diskettes in all as a run that was never stopped, every file on exactly
// one, a file changed meanwhile copied again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue_check.h"
#include "diskette_checks.h"
#include "end_to_end_test.h"
#include "file_io.h"
#include "process_run.h"
#include "whole_run.h"

namespace fs = std::filesystem;

namespace {

void write_tree_file(const fs::path& path, std::size_t size, unsigned seed) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file(path.string(), random_bytes(size, seed)));
}

// About six diskettes of log-normal sizes (8 KB to 1.2 MB around 40 KB) in
// four folders, each file under an 8.3 name of its own.
void make_varied_tree(const fs::path& root) {
    std::mt19937 generator(20261230);
    std::lognormal_distribution<double> size_of(std::log(40000.0), 1.3);
    for (int i = 0; i < 110; ++i) {
        double size = std::clamp(size_of(generator), 8000.0, 1200000.0);
        std::string folder = i % 4 == 0 ? "" : "PART" + std::to_string(i % 4) + "/";
        write_tree_file(root / (folder + "F" + std::to_string(i) + ".DAT"),
                        static_cast<std::size_t>(size), static_cast<unsigned>(i + 1));
    }
}

// Folders that each hold README, COPYRIGHT and INDEX.HTM of varied sizes,
// as a documentation tree does: a flat diskette holds one of each name.
void make_same_names_tree(const fs::path& root) {
    unsigned seed = 0;
    for (int f = 0; f < 6; ++f)
        for (const char* name : {"README", "COPYRIGHT", "INDEX.HTM"}) {
            ++seed;
            write_tree_file(root / ("PKG" + std::to_string(f)) / name,
                            static_cast<std::size_t>(3000 + 7919 * (seed % 9)), seed);
        }
}

// More small files than a diskette's root has entries for.
void make_small_files_tree(const fs::path& root) {
    for (int i = 0; i < 300; ++i)
        write_tree_file(root / ("S" + std::to_string(i) + ".TXT"),
                        static_cast<std::size_t>(1 + (i * 997) % 3000), static_cast<unsigned>(i));
}

// Files of 2 to 4 MB among small ones in two folders, two of them of one
// name: in pieces under /L.
void make_large_files_tree(const fs::path& root) {
    write_tree_file(root / "REPORT.PDF", 3200000, 1);
    write_tree_file(root / "SUB1" / "DATA.BIN", 2100000, 2);
    write_tree_file(root / "SUB2" / "DATA.BIN", 2900000, 3);
    for (int i = 0; i < 40; ++i)
        write_tree_file(root / ("SUB" + std::to_string(1 + i % 2)) / ("S" + std::to_string(i)),
                        static_cast<std::size_t>(2000 + 37001 * (i % 7)),
                        static_cast<unsigned>(i + 10));
}

// The file names of each diskette of a plan's output, as the diskette
// lists them (a piece by its name there, BASE.NNN), sorted.
std::vector<std::vector<std::string>> planned_diskettes(const std::string& plan) {
    std::vector<std::vector<std::string>> diskettes;
    for (const std::string& line : lines_of(plan)) {
        if (line.rfind("Diskette ", 0) == 0)
            diskettes.emplace_back();
        else if (line.rfind("  ", 0) == 0 && !diskettes.empty()) {
            std::size_t at = line.rfind('\\') + 1;
            std::string name = line.substr(at, line.find("  ", 2) - at);
            std::size_t piece = line.find("  piece ");
            if (piece != std::string::npos) {
                char number[8];
                std::snprintf(number, sizeof number, ".%03d", std::atoi(line.c_str() + piece + 8));
                name = name.substr(0, name.find('.')) + number;
            }
            diskettes.back().push_back(name);
        }
    }
    for (auto& names : diskettes) std::sort(names.begin(), names.end());
    return diskettes;
}

int last_line_count(const std::string& output) {
    std::vector<std::string> lines = lines_of(output);
    return lines.empty() ? -1 : std::atoi(lines.back().c_str());
}

class PlanAndResume : public EndToEndTest {
   protected:
    PlanAndResume() : EndToEndTest("dfill_plan", {"src", "home"}) {}

    fs::path data(const std::string& name) const { return root_ / ("data-" + name); }
    fs::path changer(const std::string& name) const { return data(name) / "dfill" / "A"; }

    // The program run without a terminal in src, its changer in the data
    // folder of that name.
    ProcessResult run(const std::string& data_name, const std::vector<std::string>& arguments) {
        ProcessOptions options;
        options.cwd = (root_ / "src").string();
        options.env = {{"XDG_DATA_HOME", data(data_name).string()},
                       {"HOME", (root_ / "home").string()},
                       {"TERM", "xterm"}};
        options.unset = user_dos_settings();
        options.new_session = true;
        options.timeout_ms = 240000;
        std::vector<std::string> argv = {DFILL_BIN, "*.*", "a:", "/S"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_process(argv, options);
    }

    int images(const std::string& data_name) const {
        return static_cast<int>(changer_images(changer(data_name).string()).size());
    }

    // The names of each diskette's files, in whatever folder they lie.
    std::vector<std::vector<std::string>> diskettes_made(const std::string& data_name) const {
        std::vector<std::vector<std::string>> diskettes;
        for (const std::string& image : changer_images(changer(data_name).string())) {
            std::vector<std::string> names = image_file_paths(image);
            for (std::string& name : names) name = name.substr(name.rfind('/') + 1);
            std::sort(names.begin(), names.end());
            diskettes.push_back(names);
        }
        return diskettes;
    }

    // Drives the menu through three diskettes and quits there, the third
    // one full in the drive or, with blank_in_drive, filed away by f and a
    // blank one put in.
    void stop_after_three(const std::string& data_name, bool blank_in_drive) {
        ChangerRunOptions options;
        options.arguments = {"*.*", "a:", "/S"};
        options.start = root_ / "src";
        options.data = data(data_name);
        options.home = root_ / "home";
        options.at_menu = [blank_in_drive](PtySession& s, int fill) {
            if (fill != 3)
                return;
            if (blank_in_drive) {
                std::size_t mark = s.transcript().size();
                ASSERT_TRUE(s.press_until("f", "is now in drive"));
                ASSERT_TRUE(s.wait_for_output("Hit a key", mark, 30000));
                mark = s.transcript().size();
                s.send(" ");
                ASSERT_TRUE(wait_for_menu(s, mark));
            }
            ASSERT_TRUE(s.press_until("q", "You are now in"));
            ASSERT_EQ(s.wait_exit(10000), 0);
        };
        PtySession session;
        ChangerRunResult result = run_on_changer(session, options);
        ASSERT_EQ(result.failure, "");
        ASSERT_EQ(result.fills, 3);
        ASSERT_EQ(images(data_name), blank_in_drive ? 4 : 3);
    }
};

// The plan names the diskettes the run then fills, each with the same
// files, and makes nothing: not the changer's folder, nor a diskette;
// plainly, with the folders kept (/T) and with files in pieces (/L).
TEST_F(PlanAndResume, ThePlanIsWhatTheRunFills) {
    struct Tree {
        const char* name;
        void (*make)(const fs::path&);
        std::vector<std::string> options;
        int at_least;  // diskettes
    } trees[] = {{"varied", make_varied_tree, {}, 5},
                 {"same names", make_same_names_tree, {}, 6},
                 {"small files", make_small_files_tree, {}, 2},
                 {"same names with T", make_same_names_tree, {"/T"}, 1},
                 {"small files with T", make_small_files_tree, {"/T"}, 1},
                 {"large files with L", make_large_files_tree, {"/L"}, 7},
                 {"large files with T and L", make_large_files_tree, {"/T", "/L"}, 7}};
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.name);
        fs::remove_all(root_ / "src");
        tree.make(root_ / "src");
        auto with = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.end(), tree.options.begin(), tree.options.end());
            return arguments;
        };
        ProcessResult plan = run(tree.name, with({"--plan"}));
        ASSERT_EQ(plan.status, 0) << plan.output;
        EXPECT_FALSE(fs::exists(data(tree.name))) << "the plan made the changer";
        EXPECT_EQ(plan.output.find('\x1b'), std::string::npos);
        int planned = last_line_count(plan.output);
        EXPECT_GE(planned, tree.at_least);
        EXPECT_EQ(lines_of(plan.output).back(),
                  std::to_string(planned) + (planned == 1 ? " diskette" : " diskettes"));

        ProcessResult filled = run(tree.name, with({"/A"}));
        ASSERT_EQ(filled.status, 0) << filled.output;
        EXPECT_EQ(images(tree.name), planned);
        EXPECT_EQ(diskettes_made(tree.name), planned_diskettes(plan.output));

        // A plan beside a stack changes none of it.
        std::string image = changer(tree.name).string() + "/DISK001.IMG";
        struct stat before, after;
        ASSERT_EQ(stat(image.c_str(), &before), 0);
        ProcessResult again = run(tree.name, with({"--plan", "/R"}));
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(lines_of(again.output).back(), "0 diskettes");
        ASSERT_EQ(stat(image.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(images(tree.name), planned);
    }
}

// Stopped after three diskettes (the third full in the drive, or a blank
// one put in after it) and resumed with /R: the plan of what is left, then
// as many diskettes in all as a run never stopped, every file on exactly
// one. A file changed meanwhile is copied again.
TEST_F(PlanAndResume, AResumedRunFillsAsManyAsOneNeverStopped) {
    make_varied_tree(root_ / "src");
    ProcessResult whole = run("whole", {"/A"});
    ASSERT_EQ(whole.status, 0) << whole.output;
    int uninterrupted = images("whole");
    ASSERT_GE(uninterrupted, 5);
    std::vector<LandedFile> catalogued = catalogued_files(root_ / "src", true, false);

    struct Case {
        const char* name;
        bool blank_in_drive;
        bool change_one;
    } cases[] = {
        {"the third diskette in the drive", false, false},
        {"a blank one in the drive", true, false},
        {"a file changed since", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stop_after_three(c.name, c.blank_in_drive);
        if (HasFatalFailure())
            return;
        int on_three = 0;
        std::vector<std::vector<std::string>> first = diskettes_made(c.name);
        for (int d = 0; d < 3; ++d) on_three += static_cast<int>(first[d].size());
        std::string changed;
        if (c.change_one) {
            changed = first[0].front();
            for (const LandedFile& f : catalogued)
                if (f.name == changed) {
                    std::string bytes = f.bytes;
                    bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
                    ASSERT_TRUE(write_file(f.host_path, bytes));
                    struct timespec later[2] = {{std::time(nullptr) + 10, 0},
                                                {std::time(nullptr) + 10, 0}};
                    ASSERT_EQ(utimensat(AT_FDCWD, f.host_path.c_str(), later, 0), 0);
                }
        }
        int already = on_three - (c.change_one ? 1 : 0);
        std::string said = std::to_string(already) + " files are already on DISK001-DISK003";

        ProcessResult plan = run(c.name, {"--plan", "/R"});
        EXPECT_EQ(plan.status, 0) << plan.output;
        EXPECT_NE(plan.output.find(said), std::string::npos) << plan.output;
        if (!c.change_one) {
            EXPECT_EQ(last_line_count(plan.output), uninterrupted - 3) << plan.output;
        }

        ProcessResult resumed = run(c.name, {"/R", "/A"});
        EXPECT_EQ(resumed.status, 0) << resumed.output;
        EXPECT_NE(resumed.output.find(said), std::string::npos) << resumed.output;
        EXPECT_NE(resumed.output.find("Copied: " + std::to_string(catalogued.size()) + " files"),
                  std::string::npos)
            << resumed.output;
        DisketteCheck check =
            check_diskettes(changer(c.name), catalogued_files(root_ / "src", true, false));
        EXPECT_EQ(check.unclean_images, 0);
        EXPECT_EQ(check.missing, 0);
        EXPECT_EQ(check.twice, 0);
        if (c.change_one) {
            EXPECT_EQ(check.strays, 1) << "the copy made before the change";
            continue;
        }
        EXPECT_EQ(check.strays, 0);
        EXPECT_EQ(images(c.name), uninterrupted);
        EXPECT_EQ(diskettes_made(c.name), diskettes_made("whole"));
    }
}

}  // namespace
