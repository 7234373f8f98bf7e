// Whole runs with /T on the default changer, plainly and with /Z, over a
// tree that a flat diskette cannot take well: a README and a long-named
// copyright in each of 30 folders, 230 small files in one folder (more than
// a root holds), a large file three folders down and a file of the start
// folder. Each file must land in its folder on exactly one diskette, the
// diskettes as few as the bytes allow; E after the first fill must leave
// that diskette bare, folders and all, and its files be copied again; the
// records must be true; and dfill-restore must give the tree back byte for
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue_check.h"
#include "diskette_checks.h"
#include "end_to_end_test.h"
#include "file_io.h"
#include "process_run.h"
#include "record_check.h"
#include "whole_run.h"

namespace fs = std::filesystem;

namespace {

const std::int64_t diskette_bytes = 1457664;

// Every regular file below root, by its path there: its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            tree[fs::relative(item.path(), root).string()] = read_file(item.path().string());
    return tree;
}

class TreesRun : public EndToEndTest {
   protected:
    TreesRun() : EndToEndTest("dfill_trees", {"src", "data", "home"}) {}
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        unsigned seed = 1;
        auto put = [&](const std::string& path, std::size_t size) {
            fs::path at = root_ / "src" / path;
            fs::create_directories(at.parent_path());
            ASSERT_TRUE(write_file(at.string(), random_bytes(size, seed++)));
        };
        for (int p = 0; p < 30; ++p) {
            put("pkg-" + std::to_string(p) + "/README", 1000 + 157 * p);
            put("pkg-" + std::to_string(p) + "/copyright", 11000 - 131 * p);
        }
        for (int f = 0; f < 230; ++f) put("many/f" + std::to_string(f) + ".txt", 200);
        put("a/b/c/big one.bin", 900000);
        put("TOP.DAT", 200000);
        options_.start = root_ / "src";
        options_.data = root_ / "data";
        options_.home = root_ / "home";
    }

    fs::path changer() const { return changer_folder(options_); }

    // E on the diskette in the drive: asked, answered, held.
    void erase_from_menu(PtySession& s) {
        std::size_t mark = s.transcript().size();
        ASSERT_TRUE(s.press_until("e", "Are you sure"));
        EXPECT_TRUE(s.wait_for_output("erase A:*.* /S", mark)) << s.screen();
        s.send("y");
        ASSERT_TRUE(s.wait_for_output("Hit a key", mark, 20000)) << s.screen();
        mark = s.transcript().size();
        s.send(" ");
        ASSERT_TRUE(wait_for_menu(s, mark)) << s.screen();
    }

    ChangerRunOptions options_;
};

TEST_F(TreesRun, EachFileInItsFolderOnAsFewDiskettesAsItsBytesNeed) {
    std::vector<LandedFile> plain = catalogued_files(options_.start, true, false, {}, true);
    std::int64_t rounded = 0;
    for (const LandedFile& f : plain)
        rounded += (static_cast<std::int64_t>(f.bytes.size()) + 511) / 512 * 512;
    const int bytes_bound = static_cast<int>((rounded + diskette_bytes - 1) / diskette_bytes);
    ASSERT_EQ(bytes_bound, 2);
    for (bool archives : {false, true}) {
        SCOPED_TRACE(archives ? "with /Z" : "plain");
        fs::remove_all(options_.data / "dfill");
        std::vector<LandedFile> catalogued =
            catalogued_files(options_.start, true, archives, {}, true);
        // After the first fill the diskette is erased, folders and all, and
        // filed away bare.
        std::string erased;
        options_.at_menu = [&](PtySession& s, int fill) {
            if (fill != 1)
                return;
            erased = changer_images(changer().string()).back();
            ASSERT_FALSE(image_file_paths(erased).empty());
            erase_from_menu(s);
            std::string listing;
            run_checking_tool({"mdir", "-/", "-b", "-i", erased, "::"}, &listing);
            EXPECT_EQ(listing.find("::/"), std::string::npos) << "no file or folder left";
        };
        options_.arguments = {"*.*", "a:", "/S", "/T"};
        if (archives)
            options_.arguments.push_back("/Z");
        PtySession session;
        ChangerRunResult result = run_on_changer(session, options_);
        ASSERT_EQ(result.failure, "");
        EXPECT_TRUE(result.ended_by_itself);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.holds, 0);

        DisketteCheck check = check_diskettes(changer(), catalogued);
        EXPECT_TRUE(check.holds(0)) << ::testing::PrintToString(check.problems);
        std::vector<std::string> images = changer_images(changer().string());
        int filled = 0;
        for (const std::string& image : images) {
            filled += !image_file_paths(image).empty();
            RecordCheck record = check_record(image, image.substr(0, image.size() - 3) + "TXT");
            EXPECT_TRUE(record.problems.empty()) << ::testing::PrintToString(record.problems);
            EXPECT_TRUE(record.unrecorded.empty()) << ::testing::PrintToString(record.unrecorded);
        }
        EXPECT_EQ(filled, bytes_bound) << "a flat copy takes one diskette for each README";
        EXPECT_LE(result.room_failures, filled);

        fs::path back = root_ / (archives ? "back-z" : "back");
        ProcessOptions quiet;
        quiet.capture_errors = true;
        ProcessResult restored =
            run_process({DFILL_RESTORE, changer().string(), back.string()}, quiet);
        EXPECT_EQ(restored.status, 0) << restored.output;
        EXPECT_TRUE(tree_of(back) == tree_of(options_.start)) << "the tree back, byte for byte";
    }
}

}  // namespace
