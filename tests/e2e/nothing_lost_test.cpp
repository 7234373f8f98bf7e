// Whole runs on the default changer over trees that each show a way a file
// used to be lost: files of one name in two folders, plain and under /Z; a
// long name in two folders; R.TXT beside R.ZIP under /Z; a hidden .git
// beside CONFIG; a read-only folder with files below it; what cannot be
// read; a source deleted or grown at the menu; an interpreter that fails
// every command; an erase after a fill; the source's own drive as the
// destination. Each ends with every image clean, every catalogued file on
// exactly one diskette byte for byte or still counted as left, and no
// source file changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue_check.h"
#include "end_to_end_test.h"
#include "file_io.h"
#include "process_run.h"
#include "temp_folder.h"
#include "whole_run.h"

namespace fs = std::filesystem;

namespace {

struct TreeFile {
    std::string path;  // below the start folder
    std::size_t size;
};

class NothingLost : public EndToEndTest {
   protected:
    NothingLost() : EndToEndTest("dfill_lost", {"src", "data", "home"}) {}
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        // A user other than root must be able to work here.
        for (const char* d : {"", "src", "data", "home"}) chmod((root_ / d).c_str(), 0777);
        options_.start = root_ / "src";
        options_.data = root_ / "data";
        options_.home = root_ / "home";
    }
    void TearDown() override {
        // Folders made unreadable for a test are given back for the removal.
        for (const fs::path& p : locked_) chmod(p.c_str(), 0755);
        EndToEndTest::TearDown();
    }

    void make_tree(const std::vector<TreeFile>& files) {
        unsigned seed = 1;
        for (const TreeFile& f : files) {
            fs::path path = options_.start / f.path;
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(write_file(path.string(), random_bytes(f.size, seed++)));
        }
        for (auto it = fs::recursive_directory_iterator(options_.start);
             it != fs::recursive_directory_iterator(); ++it)
            chmod(it->path().c_str(), it->is_directory() ? 0777 : 0666);
    }
    void lock(const fs::path& path) {
        chmod(path.c_str(), 0);
        locked_.push_back(path);
    }

    // Every source file's bytes, to see afterwards that none changed.
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(
                 options_.start, fs::directory_options::skip_permission_denied);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file())
                files[it->path().string()] = read_file(it->path().string());
        return files;
    }

    ChangerRunResult run(std::vector<std::string> arguments) {
        options_.arguments = std::move(arguments);
        session_ = std::make_unique<PtySession>();
        return run_on_changer(*session_, options_);
    }

    // Runs "*.* a:" with the options, then checks the promise; deleted is
    // the number of sources deleted during the run (left, and gone). A run
    // that ends by itself with something left out ends with status 1.
    ChangerRunResult run_and_check(const std::vector<std::string>& extra, bool subfolders,
                                   bool archives, const std::set<std::string>& unreadable = {},
                                   int deleted = 0) {
        std::vector<LandedFile> catalogued =
            catalogued_files(options_.start, subfolders, archives, unreadable);
        std::map<std::string, std::string> before = snapshot();
        std::vector<std::string> arguments = {"*.*", "a:"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ChangerRunResult result = run(arguments);
        EXPECT_EQ(result.failure, "");
        EXPECT_EQ(result.exit_status, result.ended_by_itself && !unreadable.empty() ? 1 : 0);
        // The catalogue as the sources stand now: a file changed at the menu
        // must be left, not copied as it was.
        if (options_.at_menu)
            catalogued = catalogued_files(options_.start, subfolders, archives, unreadable);
        DisketteCheck check = check_diskettes(changer_folder(options_), catalogued);
        EXPECT_TRUE(check.holds(result.left - deleted))
            << "left " << result.left << ", missing " << check.missing << ", twice " << check.twice
            << ", strays " << check.strays << ", unclean " << check.unclean_images << "\n"
            << ::testing::PrintToString(check.problems);
        EXPECT_GT(check.images, 0);
        std::map<std::string, std::string> after = snapshot();
        for (const auto& [path, bytes] : before) {
            if (after.count(path) && !changed_by_test_.count(path)) {
                EXPECT_TRUE(after[path] == bytes) << path << " changed";
            }
        }
        last_check_ = check;
        return result;
    }

    ChangerRunOptions options_;
    std::vector<fs::path> locked_;
    std::set<std::string> changed_by_test_;  // sources a test changes at the menu
    DisketteCheck last_check_;
};

TEST_F(NothingLost, SameNamesInTwoFoldersAndALongNameInTwo) {
    make_tree({{"SUB1/R.TXT", 600000},
               {"SUB2/R.TXT", 500000},
               {"A/a long report name.text", 300000},
               {"B/a long report name.text", 200000},
               {"TOP.DAT", 100000}});
    for (bool archives : {false, true}) {
        SCOPED_TRACE(archives ? "with /Z" : "plain");
        fs::remove_all(options_.data / "dfill");
        std::vector<std::string> extra = {"/S"};
        if (archives)
            extra.push_back("/Z");
        ChangerRunResult result = run_and_check(extra, true, archives);
        EXPECT_TRUE(result.ended_by_itself);
        EXPECT_EQ(last_check_.on_diskettes, 5);
    }
}

TEST_F(NothingLost, AZipFileBesideAFileOfItsBaseNameUnderZ) {
    make_tree({{"R.TXT", 400000}, {"R.ZIP", 300000}, {"S.TXT", 1000}});
    ChangerRunResult result = run_and_check({"/Z"}, false, true);
    EXPECT_TRUE(result.ended_by_itself);
    EXPECT_EQ(last_check_.on_diskettes, 3);
    EXPECT_GE(last_check_.images, 2) << "R.ZIP and the archive of R.TXT share no diskette";
}

TEST_F(NothingLost, HiddenAndReadOnlyFolders) {
    make_tree({{".git/config", 3000},
               {".git/HEAD", 40},
               {"CONFIG", 5000},
               {"RO/X.TXT", 7000},
               {"RO/SUB/Y.TXT", 9000}});
    chmod((options_.start / "RO").c_str(), 0555);
    locked_.push_back(options_.start / "RO");
    ChangerRunResult result = run_and_check({"/S"}, true, false);
    EXPECT_TRUE(result.ended_by_itself);
    // CONFIG, X.TXT and Y.TXT; nothing of .git.
    EXPECT_EQ(last_check_.on_diskettes, 3);
}

TEST_F(NothingLost, WhatCannotBeReadIsNamedAndLeftOut) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user (nobody)";
    make_tree({{"OPEN/A.TXT", 4000}, {"SECRET.TXT", 3000}, {"LOCKED/B.TXT", 2000}});
    lock(options_.start / "SECRET.TXT");
    lock(options_.start / "LOCKED");
    options_.as_nobody = true;
    ChangerRunResult result = run_and_check(
        {"/S"}, true, false,
        {(options_.start / "SECRET.TXT").string(), (options_.start / "LOCKED").string()});
    EXPECT_TRUE(result.ended_by_itself);
    EXPECT_EQ(last_check_.on_diskettes, 1);
    const std::string& said = session_->transcript();
    EXPECT_NE(said.find("Left out (cannot be read): C:"), std::string::npos) << said;
    EXPECT_NE(said.find("SECRET.TXT"), std::string::npos);
    EXPECT_NE(said.find("\\LOCKED"), std::string::npos);
}

// Between diskettes the user deletes one source and grows another past the
// free space: neither is copied as it now is; both stay left.
TEST_F(NothingLost, SourcesChangedAtTheMenuStayLeft) {
    // BIG1 leaves too little room for the others on the first diskette.
    make_tree({{"BIG1.DAT", 1400000},
               {"BIG2.DAT", 1390000},
               {"GONE.DAT", 300000},
               {"GROWN.DAT", 200000}});
    options_.at_menu = [this](PtySession&, int fill) {
        if (fill != 1)
            return;
        fs::remove(options_.start / "GONE.DAT");
        write_file((options_.start / "GROWN.DAT").string(), random_bytes(1500000, 99));
        changed_by_test_.insert((options_.start / "GROWN.DAT").string());
    };
    ChangerRunResult result = run_and_check({}, false, false, {}, 1);
    EXPECT_FALSE(result.ended_by_itself);
    EXPECT_EQ(result.left, 2);
    EXPECT_EQ(last_check_.on_diskettes, 2);
}

TEST_F(NothingLost, AnInterpreterThatFailsEveryCommandCopiesNothing) {
    make_tree({{"ONE.TXT", 5000}, {"TWO.TXT", 4000}});
    options_.environment.push_back({"COMSPEC", "C:\\USR\\BIN\\FALSE"});
    ChangerRunResult result = run_and_check({}, false, false);
    EXPECT_FALSE(result.ended_by_itself);
    EXPECT_EQ(result.left, 2);
    EXPECT_EQ(last_check_.on_diskettes, 0);
    // And one that cannot be run at all is said so, once a fill.
    options_.environment.back().second = "C:\\NO\\SUCH.EXE";
    result = run_and_check({}, false, false);
    EXPECT_EQ(result.left, 2);
    EXPECT_NE(session_->transcript().find("Unable to run the command interpreter"),
              std::string::npos);
}

TEST_F(NothingLost, AnEraseAfterAFillPutsTheFilesBack) {
    make_tree({{"ONE.DAT", 900000}, {"TWO.DAT", 400000}, {"THREE.DAT", 300000}});
    options_.at_menu = [](PtySession& s, int fill) {
        if (fill != 1)
            return;
        std::size_t mark = s.transcript().size();
        ASSERT_TRUE(s.press_until("e", "Are you sure"));
        s.send("y");
        ASSERT_TRUE(s.wait_for_output("Hit a key", mark, 20000));
        mark = s.transcript().size();
        s.send(" ");
        ASSERT_TRUE(wait_for_menu(s, mark));
        EXPECT_EQ(files_left_shown(s.transcript(), mark), 3) << "all three are left again";
    };
    ChangerRunResult result = run_and_check({}, false, false);
    EXPECT_TRUE(result.ended_by_itself);
    EXPECT_EQ(last_check_.on_diskettes, 3);
}

TEST_F(NothingLost, TheSourcesOwnDriveIsRefused) {
    make_tree({{"SUB/R.TXT", 100}, {"R.TXT", 200}});
    std::map<std::string, std::string> before = snapshot();
    session_ = std::make_unique<PtySession>();
    PtyOptions o;
    o.argv = {DFILL_BIN, "*.*", "c:", "/S"};
    o.cwd = options_.start.string();
    o.env_set = {{"HOME", options_.home.string()}, {"TERM", "xterm"}};
    o.env_unset = user_dos_settings();
    ASSERT_TRUE(session_->start(o));
    EXPECT_EQ(session_->wait_exit(20000), 3);
    EXPECT_NE(session_->transcript().find("Cannot perform a cyclic copy to destination drive C:"),
              std::string::npos)
        << session_->screen();
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
