// Whole runs with /L on the default changer, through the menu to the end:
// a tree with files larger than a diskette (one exactly as large as a
// blank diskette's free space, one a byte smaller, two of one name in two
// folders whose last pieces share a diskette) among small ones, plainly,
// under /Z and under /T, where the pieces lie in their files' folders.
// Each run ends by itself with every file copied, on at most one diskette
// more than the bytes need; every image is clean, the pieces are
// plain files named after their numbers (aliased where the name is taken),
// and dfill-restore gives the tree back byte for byte, with no source
// changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "diskette_checks.h"
#include "end_to_end_test.h"
#include "file_io.h"
#include "restore_check.h"
#include "whole_run.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t blank = 1457664;

struct TreeFile {
    std::string path;  // below the start folder
    std::size_t size;
};

const std::vector<TreeFile> tree = {
    {"report.pdf", 3200000},     // three pieces
    {"exact.img", blank},        // a piece and a byte
    {"fits.bin", blank - 1},     // whole
    {"sub1/data.bin", 1500000},  // DATA.001 and DATA.002
    {"sub2/data.bin", 1500100},  // the same names: its DATA.002 is aliased
    {"notes/a.txt", 90000},     {"notes/b.txt", 40000}, {"c.txt", 120000},
};

class PiecesRun : public EndToEndTest {
   protected:
    PiecesRun() : EndToEndTest("dfill_pieces", {"src", "data", "home"}) {}
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        options_.start = root_ / "src";
        options_.data = root_ / "data";
        options_.home = root_ / "home";
        unsigned seed = 7;
        for (const TreeFile& f : tree) {
            fs::path path = options_.start / f.path;
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(write_file(path.string(), random_bytes(f.size, seed++)));
        }
    }
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(options_.start))
            if (entry.is_regular_file())
                files[entry.path().string()] = read_file(entry.path().string());
        return files;
    }
    ChangerRunOptions options_;
};

// The diskettes the bytes need at the least: every file's size rounded up
// to a cluster, over a blank diskette's free space.
int bytes_bound() {
    std::int64_t rounded = 0;
    for (const TreeFile& f : tree) rounded += (static_cast<std::int64_t>(f.size) + 511) / 512 * 512;
    return static_cast<int>((rounded + blank - 1) / blank);
}

}  // namespace

TEST_F(PiecesRun, EveryFileComesBackWhole) {
    const struct {
        const char* name;
        bool archives;
        bool trees;
    } modes[] = {{"plain", false, false}, {"with /Z", true, false}, {"with /T", false, true}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const bool archives = mode.archives;
        fs::remove_all(options_.data / "dfill");
        std::map<std::string, std::string> before = snapshot();
        options_.arguments = {"*.*", "a:", "/S", "/L"};
        if (archives)
            options_.arguments.push_back("/Z");
        if (mode.trees)
            options_.arguments.push_back("/T");
        session_ = std::make_unique<PtySession>();
        ChangerRunResult result = run_on_changer(*session_, options_);
        ASSERT_EQ(result.failure, "");
        EXPECT_TRUE(result.ended_by_itself);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.left, 0);
        const std::string& said = session_->transcript();
        EXPECT_NE(said.find("4 of them go in pieces (8 pieces left)"), std::string::npos);
        EXPECT_EQ(said.find("Larger than a blank diskette"), std::string::npos);
        EXPECT_NE(said.find("Copied: 8 files ("), std::string::npos);

        std::vector<std::string> images = changer_images(changer_folder(options_).string());
        EXPECT_GE(static_cast<int>(images.size()), bytes_bound());
        EXPECT_LE(static_cast<int>(images.size()), bytes_bound() + 1);
        std::vector<std::string> names;
        for (const std::string& image : images) {
            std::string report;
            EXPECT_TRUE(image_clean(image, &report)) << image << "\n" << report;
            std::vector<std::string> on =
                mode.trees ? image_file_paths(image) : image_root_names(image);
            names.insert(names.end(), on.begin(), on.end());
        }
        std::sort(names.begin(), names.end());
        // Under /T each file's pieces lie in its folder, where no name is
        // taken.
        std::vector<std::string> pieces = {"DATA.001",   "DATA.001",   "DATA.002",
                                           "DATA~1.002", "EXACT.001",  "EXACT.002",
                                           "REPORT.001", "REPORT.002", "REPORT.003"};
        if (mode.trees)
            pieces = {"EXACT.001",     "EXACT.002",     "REPORT.001",
                      "REPORT.002",    "REPORT.003",    "SUB1/DATA.001",
                      "SUB1/DATA.002", "SUB2/DATA.001", "SUB2/DATA.002"};
        for (const std::string& piece : pieces)
            EXPECT_TRUE(std::count(names.begin(), names.end(), piece) ==
                        std::count(pieces.begin(), pieces.end(), piece))
                << piece << ": " << ::testing::PrintToString(names);
        std::string small = archives ? "C.ZIP" : "C.TXT";
        if (mode.trees) {
            EXPECT_EQ(std::count(names.begin(), names.end(), "NOTES/A.TXT"), 1);
        }
        EXPECT_EQ(std::count(names.begin(), names.end(), small), 1) << small;
        EXPECT_EQ(std::count(names.begin(), names.end(), "FITS.BIN"), 1)
            << "a file a byte below a blank diskette goes in no archive, which would not fit";

        RestoreCheck restored =
            restore_and_compare(changer_folder(options_), options_.start,
                                root_ / ("back-" + std::to_string(&mode - modes)));
        EXPECT_TRUE(restored.holds()) << restored.output << "\n"
                                      << ::testing::PrintToString(restored.problems);
        EXPECT_EQ(snapshot(), before) << "a source changed";
    }
}
