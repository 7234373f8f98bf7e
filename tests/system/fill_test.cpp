// Filling a diskette: the free-space reading, the choice of the largest file
// that fits, the copy and archive commands, and the ways the fill loop ends.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "control/program_state.h"
#include "fill/copy_entry.h"
#include "fill/fill_loop.h"
#include "fill/free_space.h"
#include "platform/console.h"
#include "system_test_support.h"

namespace {

class FillTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        std::strcpy(program_state.dest, "A:");
    }
    CatalogEntry* add(const std::string& folder, const std::string& name, std::int64_t size) {
        char path[path_capacity];
        std::snprintf(path, sizeof path, "%s", folder.c_str());
        FindRecord record = make_record(name, size);
        EXPECT_EQ(add_file_entry(path, &record), 1);
        for (const CatalogEntry* e : file_entries())
            if (name == e->find_record.name && std::string(e->dir_path) == path)
                return const_cast<CatalogEntry*>(e);
        return nullptr;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> s;
        for (const CatalogEntry* e : file_entries())
            s.push_back(std::string(e->find_record.name) + "=" + std::to_string(e->status));
        return s;
    }
};

}  // namespace

TEST_F(FillTest, FreeSpaceIsTheProductOfTheFiguresShownOnRowOne) {
    struct Case {
        const char* name;
        std::optional<DiskFreeSpace> figures;
        std::int64_t free;
        const char* row;
    } cases[] = {
        {"fresh diskette", DiskFreeSpace{2847, 2847, 1, 512}, 1457664,
         "A:   reports      1457664 bytes available"},
        {"full", DiskFreeSpace{2847, 0, 1, 512}, 0, "A:   reports            0 bytes available"},
        {"beyond 32 bits", DiskFreeSpace{0, 2000000, 64, 512}, 65536000000LL,
         "A:   reports  65536000000 bytes available"},
        {"beyond 64 bits", DiskFreeSpace{0, std::numeric_limits<std::uint64_t>::max(), 1, 512},
         std::numeric_limits<std::int64_t>::max(),
         "A:   reports 9223372036854775807 bytes available"},
        {"failed query", std::nullopt, 0, "Checking free space on A:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::script_free_space('A', {c.figures});
        print_text("left over from before");
        EXPECT_EQ(query_free_space("A:"), c.free);
        EXPECT_EQ(fake::screen_text(), c.row);
    }
    EXPECT_EQ(query_free_space("Q:"), 0) << "a drive DOS rejects";
    EXPECT_EQ(fake::screen_text(), "Checking free space on Q:");
}

TEST_F(FillTest, PicksTheFirstNotCopiedFileStrictlySmallerThanTheFreeSpace) {
    add("C:\\WORK\\", "BIG", 1000);
    add("C:\\WORK\\", "TWIN1", 500);
    add("C:\\WORK\\", "TWIN2", 500);
    add("C:\\WORK\\", "SMALL", 10);
    struct Case {
        std::int64_t free;
        const char* picked;  // null for none
    } cases[] = {
        {1001, "BIG"}, {1000, "TWIN1"}, {501, "TWIN1"}, {500, "SMALL"},
        {11, "SMALL"}, {10, nullptr},   {0, nullptr},   {-5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        CatalogEntry* e = pick_largest_fitting(c.free);
        if (c.picked == nullptr)
            EXPECT_EQ(e, nullptr);
        else
            EXPECT_STREQ(e ? e->find_record.name : "(none)", c.picked);
    }
    ASSERT_STREQ(file_entries()[0]->find_record.name, "BIG");
    set_entry_status(const_cast<CatalogEntry*>(file_entries()[0]), Copied);
    set_entry_status(const_cast<CatalogEntry*>(file_entries()[1]), Skipped);
    EXPECT_STREQ(pick_largest_fitting(5000)->find_record.name, "TWIN2");
}

TEST_F(FillTest, CopyCommandsForEachMode) {
    const std::string dest49 = "A:" + std::string(47, 'D');
    const std::string dir127 = "C:\\" + std::string(124, 'P');
    struct Case {
        const char* name;
        int pkzip;
        std::string dest;
        std::string folder;
        const char* file;
        std::string command;
        std::string read_back;
    } cases[] = {
        {"plain", 0, "A:", "C:\\WORK\\", "REPORT.TXT",
         "xcopy C:\\WORK\\REPORT.TXT  A:", "copy A:REPORT.TXT NUL"},
        {"archive", 1, "A:", "C:\\WORK\\", "REPORT.TXT",
         "pkzip -a A:REPORT.zip  C:\\WORK\\REPORT.TXT ", "copy A:REPORT.ZIP NUL"},
        {"zip file copied plainly", 1, "A:", "C:\\WORK\\SUB", "DATA.ZIP",
         "xcopy C:\\WORK\\SUB\\DATA.ZIP  A:", "copy A:DATA.ZIP NUL"},
        {"no extension, root folder", 1, "A:", "C:\\", "README",
         "pkzip -a A:README.zip  C:\\README ", "copy A:README.ZIP NUL"},
        {"any name plain without /Z", 0, "B:", "C:\\WORK\\SUB", "OLD.ZIP",
         "xcopy C:\\WORK\\SUB\\OLD.ZIP  B:", "copy B:OLD.ZIP NUL"},
        {"longest archive command", 1, dest49, dir127, "ABCDEFGH.TXT",
         "pkzip -a " + dest49 + "ABCDEFGH.zip  " + dir127 + "\\ABCDEFGH.TXT ",
         "copy " + dest49 + "ABCDEFGH.ZIP NUL"},
        {"longest plain command", 0, dest49, dir127, "ABCDEFGH.TXT",
         "xcopy " + dir127 + "\\ABCDEFGH.TXT  " + dest49, "copy " + dest49 + "ABCDEFGH.TXT NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.use_pkzip = c.pkzip;
        CatalogEntry* entry = add(c.folder, c.file, 1);
        EXPECT_EQ(copy_entry(c.dest.c_str(), entry), 1);
        ASSERT_EQ(fake::command_lines(), (std::vector<std::string>{c.command, c.read_back}));
        // Each command is shown from its row, padded to 79, going on in the
        // next row when longer.
        const fake::Command& copy = fake::commands()[0];
        std::string shown = copy.screen[2] + (c.command.size() > 80 ? copy.screen[3] : "") +
                            (c.command.size() > 160 ? copy.screen[4] : "");
        EXPECT_EQ(shown, c.command.substr(0, c.command.find_last_not_of(' ') + 1));
        EXPECT_EQ(fake::row(8), c.read_back);
        TearDown();
    }
    EXPECT_EQ(cases[5].command.size(), 213u) << "the longest command is run whole";
}

TEST_F(FillTest, FilesSharingABaseNameGoToOneArchive) {
    program_state.use_pkzip = 1;
    copy_entry("A:", add("C:\\WORK\\", "README.TXT", 1));
    copy_entry("A:", add("C:\\WORK\\SUB", "README.DOC", 1));
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{
                  "pkzip -a A:README.zip  C:\\WORK\\README.TXT ", "copy A:README.ZIP NUL",
                  "pkzip -a A:README.zip  C:\\WORK\\SUB\\README.DOC ", "copy A:README.ZIP NUL"}));
}

TEST_F(FillTest, AKeyWaitingAfterTheCopyCommandSkipsTheReadBack) {
    CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 1);
    fake::during_command(1, [] { fake::press_now("x"); });
    EXPECT_EQ(copy_entry("A:", entry), 0);
    EXPECT_EQ(fake::command_lines(), std::vector<std::string>{"xcopy C:\\WORK\\A.TXT  A:"});
    EXPECT_EQ(fake::row(8), "");
    EXPECT_EQ(fake::waiting_key_count(), 1);
}

TEST_F(FillTest, ACommandThatDoesNotRunStillCounts) {
    fake::set_comspec(false);
    CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 1);
    EXPECT_EQ(copy_entry("A:", entry), 1);
    EXPECT_TRUE(fake::commands().empty());
    EXPECT_EQ(fake::command_attempts().size(), 2u);
    EXPECT_EQ(fake::row(3), "xcopy C:\\WORK\\A.TXT  A:");
    EXPECT_EQ(fake::row(8), "copy A:A.TXT NUL");
}

TEST_F(FillTest, FillsLargestFirstAgainstTheFreeSpaceAfterEachCopy) {
    add("C:\\WORK\\", "BIG", 900);
    add("C:\\WORK\\", "MID1", 300);
    add("C:\\WORK\\SUB", "MID2", 300);
    add("C:\\WORK\\", "TINY", 50);
    // 1000 free: BIG; then 100 free: TINY; then 40: nothing fits, until a key.
    fake::script_free_space('A',
                            {fake::free_bytes(1000), fake::free_bytes(100), fake::free_bytes(40)});
    fake::at_clear_screen(6, [] { fake::press_now("k"); });
    EXPECT_EQ(fill_diskette(), 1);
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{"xcopy C:\\WORK\\BIG  A:", "copy A:BIG NUL",
                                        "xcopy C:\\WORK\\TINY  A:", "copy A:TINY NUL"}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"BIG=1", "MID1=0", "MID2=0", "TINY=1"}));
    EXPECT_EQ(fake::waiting_key_count(), 1) << "the key that stopped the loop is left waiting";
    EXPECT_EQ(fake::free_space_queries('A'), 6)
        << "nothing fits: the free space is read again and again";
    EXPECT_EQ(fake::screen_text(), "A:   reports           40 bytes available");
    EXPECT_EQ(program_state.remaining_bytes, 600);
    EXPECT_EQ(fake::commands()[0].screen[1], "BIG            (       900) selected");
}

TEST_F(FillTest, WaysTheFillLoopEndsWithoutCopying) {
    struct Case {
        const char* name;
        std::optional<DiskFreeSpace> figures;
        const char* screen;
    } cases[] = {
        {"failed query", std::nullopt, "Checking free space on A:"},
        {"no free space", fake::free_bytes(0), "A:   reports            0 bytes available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add("C:\\WORK\\", "A.TXT", 1);
        fake::script_free_space('A', {c.figures});
        EXPECT_EQ(fill_diskette(), 1);
        EXPECT_TRUE(fake::command_attempts().empty());
        EXPECT_EQ(fake::screen_text(), c.screen);
        EXPECT_EQ(fake::free_space_queries('A'), 1);
        TearDown();
    }
}

TEST_F(FillTest, AKeyPressedDuringACommandStopsTheLoopAfterOneMoreReading) {
    struct Case {
        const char* name;
        int command;  // the command during which the key comes
        const char* status;
    } cases[] = {
        {"during the copy", 1, "ONE=0"},
        {"during the read-back", 2, "ONE=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add("C:\\WORK\\", "ONE", 10);
        add("C:\\WORK\\", "TWO", 5);
        fake::during_command(c.command, [] { fake::press_now("x"); });
        EXPECT_EQ(fill_diskette(), 1);
        EXPECT_EQ(statuses()[0], c.status);
        EXPECT_EQ(statuses()[1], "TWO=0");
        EXPECT_EQ(fake::free_space_queries('A'), 2);
        EXPECT_EQ(fake::waiting_key_count(), 1);
        EXPECT_EQ(fake::row(1), "A:   reports      1457664 bytes available");
        EXPECT_EQ(fake::row(2), "");
        TearDown();
    }
}

TEST_F(FillTest, AfterTheLastFileTheLoopEndsWithoutReadingAgain) {
    add("C:\\WORK\\", "ONE", 10);
    add("C:\\WORK\\", "TWO", 5);
    EXPECT_EQ(fill_diskette(), 1);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"ONE=1", "TWO=1"}));
    EXPECT_EQ(fake::free_space_queries('A'), 2);
    EXPECT_EQ(program_state.remaining_bytes, 0);
}
