// The plan (--plan) on the fake: the diskette model's counts, and whole
// plans as the fill would choose them, shown without a command run or the
// drive read.
#include <string>
#include <vector>

#include "fill/plan_model.h"
#include "system_test_support.h"

using PlanTest = SystemTest;

// A diskette's room as the drive and the FAT writer count it: clusters by
// the file's bytes rounded up, a root entry each (a label takes one), and
// for folders a cluster each, an entry in the folder that holds it, and a
// cluster more when a full folder must grow.
TEST(PlanModel, CountsAsTheDriveAndTheWriterCount) {
    const BlankDiskette blank{512, 100, 3, 0};
    PlanDiskette d = blank_plan_diskette(blank);
    EXPECT_EQ(plan_free_bytes(d), 51200);
    plan_store_new(&d, "", "A.TXT", 513, false);  // two clusters
    plan_store_new(&d, "", "EMPTY", 0, false);    // none
    EXPECT_EQ(plan_free_bytes(d), 98 * 512);
    std::int64_t bytes = 0;
    EXPECT_EQ(plan_name(d, "", "A.TXT", &bytes), PlanNameTaken);
    EXPECT_EQ(plan_name(d, "", "B.TXT", &bytes), PlanNameFree);
    // A folder of the path not made yet: a cluster, and its entry in the
    // root, the last one.
    EXPECT_EQ(plan_room_in_folder(d, "SUB\\DEEP"), 96 * 512);
    plan_store_new(&d, "SUB\\DEEP", "R.TXT", 100, false);
    EXPECT_EQ(plan_free_bytes(d), 0) << "the root is full";
    EXPECT_EQ(plan_room_in_folder(d, ""), 0);
    EXPECT_EQ(plan_room_in_folder(d, "OTHER"), 0) << "its entry would go in the full root";
    EXPECT_EQ(plan_room_in_folder(d, "SUB"), 95 * 512);
    EXPECT_EQ(plan_room_in_folder(d, "SUB\\DEEP\\R.TXT"), 0) << "a file is in the way";
    EXPECT_EQ(plan_name(d, "SUB\\DEEP", "R.TXT", &bytes), PlanNameTaken);
    EXPECT_EQ(plan_name(d, "", "SUB", &bytes), PlanNameTaken) << "a folder holds the name";
    // A folder of one 512-byte cluster holds 16 entries, "." and ".." two
    // of them: R.TXT and 13 more fill it, and the next one grows it.
    for (int i = 0; i < 13; ++i) plan_store_new(&d, "SUB\\DEEP", "F" + std::to_string(i), 0, false);
    EXPECT_EQ(plan_room_in_folder(d, "SUB\\DEEP"), 94 * 512);
    plan_store_new(&d, "SUB\\DEEP", "LAST", 0, false);
    EXPECT_EQ(plan_room_in_folder(d, "SUB\\DEEP"), 94 * 512)
        << "15 entries free in its new cluster";

    // A volume label takes a root entry.
    PlanDiskette labelled = blank_plan_diskette({512, 100, 1, 1});
    EXPECT_EQ(plan_free_bytes(labelled), 0);
}

// This run's archive grows as it is written whole beside the old one, whose
// clusters are then given back; a name another file holds is taken.
TEST(PlanModel, AnArchiveGrowsInPlaceOfItsOldClusters) {
    PlanDiskette d = blank_plan_diskette({512, 100, 224, 0});
    plan_store_new(&d, "", "R.ZIP", 600, true);
    std::int64_t bytes = 0;
    ASSERT_EQ(plan_name(d, "", "R.ZIP", &bytes), PlanOwnArchive);
    EXPECT_EQ(bytes, 600);
    EXPECT_EQ(plan_free_bytes(d), 98 * 512);
    plan_grow_archive(&d, "", "R.ZIP", 1100);
    EXPECT_EQ(plan_free_bytes(d), 97 * 512);
    plan_store_new(&d, "", "S.ZIP", 10, false);
    EXPECT_EQ(plan_name(d, "", "S.ZIP", &bytes), PlanNameTaken) << "a plain copy of a .ZIP";
}

namespace {

void add_files(const std::vector<std::pair<std::string, std::int64_t>>& files) {
    for (const auto& [path, size] : files) {
        std::string folder = path.substr(0, path.rfind('\\'));
        if (!fake::exists(folder))
            fake::add_folder(folder);
        fake::add_file(path, size);
    }
}

}  // namespace

// Whole plans: the diskettes and files as the fill would choose them, and
// how the plan ends; nothing is run and the drive is never read.
TEST_F(PlanTest, ShowsTheDisketteTheFillWouldFill) {
    const BlankDiskette thousand{100, 10, 224, 0};  // 1000 bytes
    struct Case {
        const char* name;
        BlankDiskette blank;
        std::vector<std::pair<std::string, std::int64_t>> files;
        std::vector<std::string> arguments;
        int status;
        std::string output;
    } cases[] = {
        {"largest first",
         thousand,
         {{"C:\\WORK\\A700.DAT", 700},
          {"C:\\WORK\\SUB\\B600.DAT", 600},
          {"C:\\WORK\\C500.DAT", 500},
          {"C:\\WORK\\SUB\\D300.DAT", 300},
          {"C:\\WORK\\E200.DAT", 200}},
         {"/s"},
         0,
         "Plan of *.* onto blank diskettes in A: (10 clusters of 100 bytes, 224 entries in the "
         "root)\n"
         "Diskette 1: 2 files (900 bytes)\n"
         "  C:\\WORK\\A700.DAT  700\n"
         "  C:\\WORK\\E200.DAT  200\n"
         "Diskette 2: 2 files (900 bytes)\n"
         "  C:\\WORK\\SUB\\B600.DAT  600\n"
         "  C:\\WORK\\SUB\\D300.DAT  300\n"
         "Diskette 3: 1 file (500 bytes)\n"
         "  C:\\WORK\\C500.DAT  500\n"
         "3 diskettes\n"},
        {"a name a flat diskette holds once, clusters rounded up",
         thousand,
         {{"C:\\WORK\\ONE\\README", 150}, {"C:\\WORK\\TWO\\README", 140}, {"C:\\WORK\\X.TXT", 1}},
         {"/s"},
         0,
         "Plan of *.* onto blank diskettes in A: (10 clusters of 100 bytes, 224 entries in the "
         "root)\n"
         "Diskette 1: 2 files (151 bytes)\n"
         "  C:\\WORK\\ONE\\README  150\n"
         "  C:\\WORK\\X.TXT  1\n"
         "Diskette 2: 1 file (140 bytes)\n"
         "  C:\\WORK\\TWO\\README  140\n"
         "2 diskettes\n"},
        {"the root's entries, a label taking one",
         {100, 10, 3, 1},
         {{"C:\\WORK\\A", 1}, {"C:\\WORK\\B", 1}, {"C:\\WORK\\C", 1}},
         {},
         0,
         "Plan of *.* onto blank diskettes in A: (10 clusters of 100 bytes, 2 entries in the "
         "root)\n"
         "Diskette 1: 2 files (2 bytes)\n"
         "  C:\\WORK\\A  1\n"
         "  C:\\WORK\\B  1\n"
         "Diskette 2: 1 file (1 bytes)\n"
         "  C:\\WORK\\C  1\n"
         "2 diskettes\n"},
        {"a file as large as a blank diskette",
         thousand,
         {{"C:\\WORK\\BIG.DAT", 1000}, {"C:\\WORK\\SMALL.DAT", 999}},
         {},
         1,
         "Plan of *.* onto blank diskettes in A: (10 clusters of 100 bytes, 224 entries in the "
         "root)\n"
         "Diskette 1: 1 file (999 bytes)\n"
         "  C:\\WORK\\SMALL.DAT  999\n"
         "On no diskette: 1 file (1000 bytes)\n"
         "  C:\\WORK\\BIG.DAT  1000  larger than a blank diskette\n"
         "1 diskette\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add_files(c.files);
        fake::set_blank_diskette('A', c.blank);
        std::vector<std::string> arguments = {"*.*", "a:", "--plan"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult result = run_dfill(arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(fake::output(), c.output);
        EXPECT_TRUE(fake::command_attempts().empty());
        EXPECT_EQ(fake::free_space_queries('A'), 0);
        TearDown();
    }
}

// Under /Z a file joins its base name's archive while the archive fits
// whole, counted before compression, and the plan says it is an upper
// bound; under /R it is the plan of what is left; a host folder has no
// blank diskette to plan for.
TEST_F(PlanTest, ArchivesTheStackAndAFolder) {
    put_pkzip_on_path();
    add_files({{"C:\\WORK\\R.TXT", 300}, {"C:\\WORK\\R.DOC", 200}, {"C:\\WORK\\S.TXT", 100}});
    fake::set_blank_diskette('A', {100, 10, 224, 0});
    RunResult zipped = run_dfill({"*.*", "a:", "--plan", "/z"});
    EXPECT_EQ(zipped.status, 0);
    // R.ZIP: 22 + (30 + 46 + 2 * 5 + 300) = 408 bytes, 5 clusters; with
    // R.DOC it would be 694, 7 clusters, more than the 5 left beside it:
    // passed over. S.ZIP takes 208, 3 clusters.
    EXPECT_EQ(fake::output(),
              "Plan of *.* onto blank diskettes in A: (10 clusters of 100 bytes, 224 entries in "
              "the root)\n"
              "Diskette 1: 2 files (400 bytes)\n"
              "  C:\\WORK\\R.TXT  300  in R.ZIP\n"
              "  C:\\WORK\\S.TXT  100  in S.ZIP\n"
              "Diskette 2: 1 file (200 bytes)\n"
              "  C:\\WORK\\R.DOC  200  in R.ZIP\n"
              "Under /Z the files count at their sizes before compression: the run takes at "
              "most this many\n"
              "2 diskettes\n");

    SetUp();
    add_files({{"C:\\WORK\\R.TXT", 300}, {"C:\\WORK\\S.TXT", 100}});
    fake::put_on_stack('A', "C:\\WORK\\R.TXT", 300, 2);
    RunResult resumed = run_dfill({"*.*", "a:", "--plan", "/r"});
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(fake::output(),
              "Plan of *.* onto blank diskettes in A: (2847 clusters of 512 bytes, 224 entries in "
              "the root)\n"
              "1 file is already on DISK002\n"
              "Diskette 1: 1 file (100 bytes)\n"
              "  C:\\WORK\\S.TXT  100\n"
              "1 diskette\n");
    EXPECT_TRUE(fake::command_attempts().empty());

    SetUp();
    add_files({{"C:\\WORK\\R.TXT", 300}});
    fake::add_drive('B');
    RunResult folder = run_dfill({"*.*", "b:", "--plan"});
    EXPECT_EQ(folder.status, 3);
    EXPECT_EQ(fake::output(),
              "B: holds no diskettes to plan for (a plan needs a diskette drive)\n");
}
