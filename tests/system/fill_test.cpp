// Filling a diskette: the free-space reading, the choice of the largest file
// that fits, the copy and archive commands, and the ways the fill loop ends.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fill/copy_entry.h"
#include "fill/copy_target.h"
#include "fill/diskette.h"
#include "fill/fill_loop.h"
#include "fill/free_space.h"
#include "platform/console.h"
#include "state/program_state.h"
#include "system_test_support.h"

namespace {

class FillTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        std::strcpy(program_state.dest, "A:");
    }
    // Catalogues a file, and puts it in the fake tree for the commands.
    CatalogEntry* add(const std::string& folder, const std::string& name, std::int64_t size) {
        char path[path_capacity];
        std::snprintf(path, sizeof path, "%s", folder.c_str());
        std::string below = folder.back() == '\\' ? folder : folder + "\\";
        if (!fake::exists(folder))
            fake::add_folder(folder);
        if (!fake::exists(below + name))
            fake::add_file(below + name, size);
        FindRecord record = make_record(name, size);
        EXPECT_EQ(add_file_entry(path, &record), 1);
        for (const CatalogEntry* e : file_entries())
            if (name == e->find_record.name && std::string(e->dir_path) == path)
                return const_cast<CatalogEntry*>(e);
        return nullptr;
    }
    // A copy of one file as the fill loop makes it: the diskette in the
    // drive noted first.
    int copy(const std::string& dest, CatalogEntry* entry) {
        read_diskette_serial(dest.c_str(), &program_state.diskette_serial);
        return copy_entry(dest.c_str(), entry);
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
        int copied = 1;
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
        // A destination with a path behind its colon (refused at start)
        // names no copy where the commands put it: built whole, not counted.
        {"longest archive command", 1, dest49, dir127, "ABCDEFGH.TXT",
         "pkzip -a " + dest49 + "ABCDEFGH.zip  " + dir127 + "\\ABCDEFGH.TXT ",
         "copy " + dest49 + "ABCDEFGH.ZIP NUL", 0},
        {"longest plain command", 0, dest49, dir127, "ABCDEFGH.TXT",
         "xcopy " + dir127 + "\\ABCDEFGH.TXT  " + dest49, "copy " + dest49 + "ABCDEFGH.TXT NUL", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.use_pkzip = c.pkzip;
        CatalogEntry* entry = add(c.folder, c.file, 1);
        fake::add_drive(c.dest[0]);
        if (!c.copied)
            for (const char* command : {"xcopy", "pkzip", "copy"}) fake::command_status(command, 0);
        EXPECT_EQ(copy(c.dest, entry), c.copied);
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
    copy("A:", add("C:\\WORK\\", "README.TXT", 1));
    copy("A:", add("C:\\WORK\\SUB", "README.DOC", 1));
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{
                  "pkzip -a A:README.zip  C:\\WORK\\README.TXT ", "copy A:README.ZIP NUL",
                  "pkzip -a A:README.zip  C:\\WORK\\SUB\\README.DOC ", "copy A:README.ZIP NUL"}));
}

// A key stops the fill between files: a copy that is on the diskette is
// read back and counted, so it cannot end on a second diskette; a copy that
// failed is not read back.
TEST_F(FillTest, AKeyWaitingAfterTheCopyCommand) {
    struct Case {
        const char* name;
        int copy_status;
        int copied;
        std::vector<std::string> lines;
    } cases[] = {
        {"the copy is there", 0, 1, {"xcopy C:\\WORK\\A.TXT  A:", "copy A:A.TXT NUL"}},
        {"the copy failed", 4, 0, {"xcopy C:\\WORK\\A.TXT  A:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 1);
        if (c.copy_status != 0)
            fake::command_status("xcopy", c.copy_status);
        fake::during_command(1, [] { fake::press_now("x"); });
        EXPECT_EQ(copy("A:", entry), c.copied);
        EXPECT_EQ(fake::command_lines(), c.lines);
        EXPECT_EQ(fake::waiting_key_count(), 1);
        TearDown();
    }
}

// A copy counts only when both commands ended with errorlevel 0 and the copy
// is found on the destination, of the file's size when plain.
TEST_F(FillTest, ACopyIsJudgedByItsCommandsAndTheDestination) {
    struct Case {
        const char* name;
        int pkzip;
        std::vector<std::pair<std::string, int>> statuses;  // by command
        bool model = true;                                  // the commands put the copy on A:
        std::int64_t found_size = -1;                       // a copy of another size found instead
        int copied = 0;
        int commands = 2;
    } cases[] = {
        {"both ended with 0", 0, {}, true, -1, 1},
        {"archive, both ended with 0", 1, {}, true, -1, 1},
        {"insufficient disk space", 0, {{"xcopy", 4}}, true, -1, 0, 1},
        {"a write error", 0, {{"xcopy", 5}}, true, -1, 0, 1},
        {"ended by Ctrl-C", 0, {{"xcopy", 128 + 2}}, true, -1, 0, 1},
        {"PKZIP: disk full", 1, {{"pkzip", 14}}, true, -1, 0, 1},
        {"the read-back failed", 0, {{"copy", 1}}, true, -1, 0, 2},
        {"ended with 0 but nothing is there", 0, {}, false, -1, 0, 2},
        {"a copy of another size is there", 0, {{"xcopy", 0}}, true, 7, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.use_pkzip = c.pkzip;
        CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 10);
        fake::model_commands(c.model);
        for (const auto& [command, status] : c.statuses) fake::command_status(command, status);
        if (c.found_size >= 0)
            fake::add_file("A:\\A.TXT", c.found_size);
        EXPECT_EQ(copy("A:", entry), c.copied);
        EXPECT_EQ(fake::command_lines().size(), static_cast<std::size_t>(c.commands));
        TearDown();
    }
}

TEST_F(FillTest, AnInterpreterThatCannotRunIsSaidOnceAFillAndCopiesNothing) {
    fake::set_comspec(false);
    add("C:\\WORK\\", "A.TXT", 20);
    add("C:\\WORK\\", "B.TXT", 10);
    bool shown = false;
    fake::when_printed("Unable to run the command interpreter", [&] { shown = true; });
    fake::type_keys(" ");                                    // the key that ends the pause
    fake::at_clear_screen(4, [] { fake::press_now("k"); });  // then the loop polls
    EXPECT_EQ(fill_diskette(), StoppedByKey);
    EXPECT_TRUE(shown);
    EXPECT_EQ(fake::command_attempts(),
              (std::vector<std::string>{"xcopy C:\\WORK\\A.TXT  A:", "xcopy C:\\WORK\\B.TXT  A:"}));
    EXPECT_EQ(std::count(fake::output().begin(), fake::output().end(), '>'), 1) << "one pause";
    EXPECT_EQ(statuses(), (std::vector<std::string>{"A.TXT=0", "B.TXT=0"}));
    EXPECT_EQ(program_state.remaining_bytes, 30);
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
    EXPECT_EQ(fill_diskette(), StoppedByKey);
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
        EXPECT_EQ(fill_diskette(), NothingMoreFits) << "nothing is known of why: taken for full";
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
        bool copy_fails;
    } cases[] = {
        {"during the copy", 1, "ONE=1", false},
        {"during the read-back", 2, "ONE=1", false},
        {"during a copy that fails", 1, "ONE=0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add("C:\\WORK\\", "ONE", 10);
        add("C:\\WORK\\", "TWO", 5);
        if (c.copy_fails)
            fake::command_status("xcopy C:\\WORK\\ONE", 4);
        fake::during_command(c.command, [] { fake::press_now("x"); });
        EXPECT_EQ(fill_diskette(), StoppedByKey);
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
    EXPECT_EQ(fill_diskette(), NothingLeft);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"ONE=1", "TWO=1"}));
    EXPECT_EQ(fake::free_space_queries('A'), 2);
    EXPECT_EQ(program_state.remaining_bytes, 0);
}

// A copy never replaces or alters what is on the diskette: a file whose name
// is taken there is passed over for the rest of the fill, and the next
// largest that fits goes instead; it waits, NotCopied, for another diskette.
TEST_F(FillTest, AFileWhoseNameIsTakenOnTheDisketteIsPassedOver) {
    add("C:\\WORK\\SUB1", "R.TXT", 300);
    add("C:\\WORK\\SUB2", "R.TXT", 200);
    add("C:\\WORK\\", "S.TXT", 100);
    fake::at_clear_screen(5, [] { fake::press_now("k"); });
    EXPECT_EQ(fill_diskette(), StoppedByKey);
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{"xcopy C:\\WORK\\SUB1\\R.TXT  A:", "copy A:R.TXT NUL",
                                        "xcopy C:\\WORK\\S.TXT  A:", "copy A:S.TXT NUL"}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"R.TXT=1", "R.TXT=0", "S.TXT=1"}));
    EXPECT_EQ(fake::size_of("A:\\R.TXT"), 300) << "the first copy is left as it was";
    EXPECT_EQ(program_state.remaining_bytes, 200) << "it is still counted as left";
    EXPECT_GE(fake::free_space_queries('A'), 4) << "only the passed-over file fits: it polls";

    // The next diskette takes it.
    run_command("dothework A: /u");
    fake::reset_console();
    EXPECT_EQ(fill_diskette(), NothingLeft);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"R.TXT=1", "R.TXT=1", "S.TXT=1"}));
    EXPECT_NE(file_entries()[0]->serial, file_entries()[1]->serial);
}

// Under /Z a file joins an archive only when this run made it for that base
// name: never the user's own archive, nor a .ZIP file copied as it is.
TEST_F(FillTest, AnArchiveIsAddedToOnlyWhenThisRunMadeIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> files;  // folder\name, size
        bool users_archive;  // A:\R.ZIP is there before the fill
        std::vector<std::string> lines;
    } cases[] = {
        {"two files of one base name",
         {{"C:\\WORK\\SUB1\\R.TXT", 300}, {"C:\\WORK\\SUB2\\R.TXT", 200}},
         false,
         {"pkzip -a A:R.zip  C:\\WORK\\SUB1\\R.TXT ", "copy A:R.ZIP NUL",
          "pkzip -a A:R.zip  C:\\WORK\\SUB2\\R.TXT ", "copy A:R.ZIP NUL"}},
        {"the user's own archive", {{"C:\\WORK\\R.TXT", 300}}, true, {}},
        {"a .ZIP file copied as it is, then a file of its base name",
         {{"C:\\WORK\\R.ZIP", 300}, {"C:\\WORK\\R.TXT", 200}},
         false,
         {"xcopy C:\\WORK\\R.ZIP  A:", "copy A:R.ZIP NUL"}},
        {"an archive, then a .ZIP file of its base name",
         {{"C:\\WORK\\R.TXT", 300}, {"C:\\WORK\\R.ZIP", 200}},
         false,
         {"pkzip -a A:R.zip  C:\\WORK\\R.TXT ", "copy A:R.ZIP NUL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.use_pkzip = 1;
        for (const auto& [path, size] : c.files) {
            std::size_t cut = path.find_last_of('\\');
            add(path.substr(0, cut), path.substr(cut + 1), size);
        }
        if (c.users_archive)
            fake::add_file("A:\\R.ZIP", 50);
        fake::at_clear_screen(6, [] { fake::press_now("k"); });
        EXPECT_EQ(fill_diskette(), c.lines.size() == 4 ? NothingLeft : StoppedByKey);
        EXPECT_EQ(fake::command_lines(), c.lines);
        TearDown();
    }
}

// A file whose copy failed is not chosen again in the same fill, so that a
// failure never repeats without end; the next fill tries it again.
TEST_F(FillTest, AFailedCopyIsNotChosenAgainInTheSameFill) {
    add("C:\\WORK\\", "BAD.TXT", 300);
    add("C:\\WORK\\", "GOOD.TXT", 200);
    fake::command_status("xcopy C:\\WORK\\BAD.TXT", 5);
    fake::at_clear_screen(6, [] { fake::press_now("k"); });
    EXPECT_EQ(fill_diskette(), StoppedByKey);
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{"xcopy C:\\WORK\\BAD.TXT  A:",
                                        "xcopy C:\\WORK\\GOOD.TXT  A:", "copy A:GOOD.TXT NUL"}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"BAD.TXT=0", "GOOD.TXT=1"}));
    fake::reset_console();
    fake::at_clear_screen(2, [] { fake::press_now("k"); });
    fill_diskette();
    EXPECT_EQ(fake::command_lines().back(), "xcopy C:\\WORK\\BAD.TXT  A:");
}

// A diskette changed while the loop polls (a real drive) may take what was
// passed over for the one before.
TEST_F(FillTest, ANewDisketteInTheDriveTakesWhatWasPassedOver) {
    add("C:\\WORK\\SUB1", "R.TXT", 300);
    add("C:\\WORK\\SUB2", "R.TXT", 200);
    fake::at_clear_screen(4, [] {
        fake::remove("A:\\R.TXT");
        fake::set_serial('A', 0xABCD0002);
    });
    fake::at_clear_screen(8, [] { fake::press_now("k"); });
    EXPECT_EQ(fill_diskette(), NothingLeft);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"R.TXT=1", "R.TXT=1"}));
    EXPECT_EQ(file_entries()[1]->serial, 0xABCD0002u);
}

// An archive is written whole beside the old one before that is given up:
// a file joins it only when both fit in the free space, else it waits.
TEST_F(FillTest, AFileJoinsAnArchiveOnlyWhenTheWholeArchiveFitsBeside) {
    program_state.use_pkzip = 1;
    add("C:\\WORK\\", "R.TXT", 600);
    add("C:\\WORK\\", "R.DOC", 300);
    add("C:\\WORK\\", "S.TXT", 100);
    fake::script_free_space('A',
                            {fake::free_bytes(1000), fake::free_bytes(400), fake::free_bytes(290)});
    fake::at_clear_screen(5, [] { fake::press_now("k"); });
    fill_diskette();
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{"pkzip -a A:R.zip  C:\\WORK\\R.TXT ", "copy A:R.ZIP NUL",
                                        "pkzip -a A:S.zip  C:\\WORK\\S.TXT ", "copy A:S.ZIP NUL"}));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"R.TXT=1", "R.DOC=0", "S.TXT=1"}));
}

// A file changed since the scan is not the file catalogued: it is passed
// over without a command, and waits among the files left.
TEST_F(FillTest, AFileChangedSinceTheScanIsPassedOver) {
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"deleted", [] { fake::remove("C:\\WORK\\A.TXT"); }},
        {"grown", [] { fake::resize("C:\\WORK\\A.TXT", 9000); }},
        {"made unreadable", [] { fake::make_unreadable("C:\\WORK\\A.TXT"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add("C:\\WORK\\", "A.TXT", 300);
        add("C:\\WORK\\", "B.TXT", 200);
        c.change();
        fake::at_clear_screen(4, [] { fake::press_now("k"); });
        fill_diskette();
        EXPECT_EQ(fake::command_lines(),
                  (std::vector<std::string>{"xcopy C:\\WORK\\B.TXT  A:", "copy A:B.TXT NUL"}));
        EXPECT_EQ(statuses(), (std::vector<std::string>{"A.TXT=0", "B.TXT=1"}));
        TearDown();
    }
}

// Another program that changes the diskette between the copy and its
// read-back (a second run on one changer) leaves the copy on the diskette
// taken out: it counts there, so that it is never copied onto a second.
TEST_F(FillTest, ADisketteChangedBeforeTheReadBackKeepsTheCopyCounted) {
    CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 300);
    std::uint32_t first = fake::serial('A');
    fake::during_command(1, [] {
        fake::set_serial('A', 0xABCD0002);  // the copy is on the first; a blank is in
    });
    fake::on_command("copy A:A.TXT NUL", [](const std::string&) { fake::remove("A:\\A.TXT"); });
    fake::at_clear_screen(3, [] { fake::press_now("k"); });
    fill_diskette();
    EXPECT_EQ(entry->status, Copied);
    EXPECT_EQ(entry->serial, first);
}

// A copy command ended by a signal after its copy was made whole (the
// signal held off while the tables and the entry were written) made the copy
// all the same: it is read back and counted, never copied a second time.
TEST_F(FillTest, ACopyMadeWholeBeforeItsCommandWasEndedCounts) {
    struct Case {
        const char* name;
        int pkzip;
        bool made;  // the copy was made whole before the command ended
        int copied;
    } cases[] = {
        {"plain, made", 0, true, 1},
        {"plain, not made", 0, false, 0},
        {"archive, made", 1, true, 1},
        {"archive, left as it was", 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        program_state.use_pkzip = c.pkzip;
        CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 300);
        std::string target = c.pkzip ? "A:\\A.ZIP" : "A:\\A.TXT";
        if (c.made)
            fake::on_command(c.pkzip ? "pkzip" : "xcopy",
                             [target](const std::string&) { fake::add_file(target, 300); });
        fake::command_status(c.pkzip ? "pkzip" : "xcopy", 128 + 2);
        EXPECT_EQ(copy("A:", entry), c.copied);
        EXPECT_EQ(fake::command_lines().size(), c.made ? 2u : 1u);
        TearDown();
    }
}

// Each command is printed in a field of 79 columns, then a line break: the
// blanks are part of the output, not only of the screen.
TEST_F(FillTest, CommandRowsArePaddedTo79Columns) {
    CatalogEntry* entry = add("C:\\WORK\\", "A.TXT", 10);
    copy("A:", entry);
    std::string copy_line = "xcopy C:\\WORK\\A.TXT  A:";
    std::string read_back = "copy A:A.TXT NUL";
    EXPECT_NE(fake::output().find(copy_line + std::string(79 - copy_line.size(), ' ') + "\n"),
              std::string::npos);
    EXPECT_NE(fake::output().find(read_back + std::string(79 - read_back.size(), ' ') + "\n"),
              std::string::npos);
}

// When files are left but none fits what the diskette has, a line says so
// while the free space is read again and again, until a key; with keys from
// a file or a pipe, or under /A, nobody is there to put in another
// diskette: the fill ends at once.
TEST_F(FillTest, NothingMoreFitsIsSaidOrEndsTheFill) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        int queries;  // of the free space, in all
        const char* line;
    } cases[] = {
        {"a user at the console", [] { fake::at_clear_screen(5, [] { fake::press_now("k"); }); }, 5,
         "Nothing more fits on A: (100 bytes free); press a key for the menu"},
        {"keys from a file", [] { fake::keys_from_file(); }, 2, nullptr},
        {"unattended", [] { program_state.unattended = 1; }, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        add("C:\\WORK\\", "BIG", 900);
        add("C:\\WORK\\", "MID", 300);
        fake::script_free_space('A', {fake::free_bytes(1000), fake::free_bytes(100)});
        c.setup();
        std::string shown;
        fake::when_printed("Nothing more fits", [&] { shown = fake::row(2); });
        EXPECT_EQ(fill_diskette(), c.line ? StoppedByKey : NothingMoreFits);
        EXPECT_EQ(fake::free_space_queries('A'), c.queries);
        EXPECT_EQ(shown, c.line ? c.line : "");
        EXPECT_EQ(statuses(), (std::vector<std::string>{"BIG=1", "MID=0"}));
        TearDown();
    }
}

// Under /Z a file is chosen only when the archive it goes into fits whole:
// its local header and central directory entry, each with the member's name
// (its path below the start folder), the end record of a new archive, and
// the file's size, rounded up to the cluster. One that does not fit is
// passed over without an attempt, and the next that does goes instead.
TEST_F(FillTest, AnArchiveCopyIsChosenOnlyWhenItsArchiveFits) {
    const int cluster = 512;
    struct Case {
        const char* name;
        const char* folder;
        const char* file;
        std::int64_t size;
        std::int64_t archive;  // its size on the diskette before, -1 for none
        std::int64_t free;     // clusters free
        bool tried;
    } cases[] = {
        // 22 + 30 + 46 + 2 x 7 + 1000 = 1112: three clusters.
        {"a new archive that fits", "C:\\WORK\\", "REP.TXT", 1000, -1, 3, true},
        {"a new archive one cluster short", "C:\\WORK\\", "REP.TXT", 1000, -1, 2, false},
        // 2 x 4 more for SUB/: 1120 still in three; 1500 + 112 + 8 in four.
        {"a member in a folder", "C:\\WORK\\SUB", "REP.TXT", 1000, -1, 3, true},
        {"a member in a folder, one cluster short", "C:\\WORK\\SUB", "REP.TXT", 1500, -1, 3, false},
        // Added to: 600 + 30 + 46 + 14 + 700 = 1390, written beside the old.
        {"added to this run's archive", "C:\\WORK\\", "REP.DOC", 700, 600, 3, true},
        {"added to, one cluster short", "C:\\WORK\\", "REP.DOC", 1000, 600, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::strcpy(program_state.start_dir, "C:\\WORK");
        program_state.use_pkzip = 1;
        if (c.archive >= 0) {
            fake::add_file("A:\\REP.ZIP", c.archive);
            read_diskette_serial("A:", &program_state.diskette_serial);
            CatalogEntry* made = add("C:\\WORK\\", "REP.TXT", c.archive);
            set_entry_status(made, Copied);
            note_archive_made(made, copy_target("A:", made));
        }
        add(c.folder, c.file, c.size);
        add("C:\\WORK\\", "TINY.TXT", 10);
        fake::script_free_space(
            'A', {DiskFreeSpace{2847, static_cast<std::uint64_t>(c.free), 1, cluster}});
        fake::at_clear_screen(4, [] { fake::press_now("k"); });
        fill_diskette();
        std::vector<std::string> lines = fake::command_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].find(c.file) != std::string::npos, c.tried) << lines[0];
        EXPECT_NE(lines.back().find("TINY"), std::string::npos) << "the next that fits goes";
        TearDown();
    }
}

// The fill tells the commands it runs not to hold a failure for want of
// room for a key (it passes the file over and goes on), under /A no failure
// at all; once it is done, the menu's commands hold as before.
TEST_F(FillTest, TheFillsCommandsHoldNoFailureForRoom) {
    for (int unattended : {0, 1}) {
        SCOPED_TRACE(unattended ? "unattended" : "at the console");
        SetUp();
        program_state.unattended = unattended;
        add("C:\\WORK\\", "A.TXT", 10);
        fill_diskette();
        run_command("DIR A: /p");
        std::vector<std::string> no_hold;
        for (const fake::Command& command : fake::commands())
            no_hold.push_back(command.environment.count("DFILL_NO_HOLD")
                                  ? command.environment.at("DFILL_NO_HOLD")
                                  : "");
        EXPECT_EQ(no_hold,
                  (std::vector<std::string>{unattended ? "ALL" : "ROOM",
                                            unattended ? "ALL" : "ROOM", unattended ? "ALL" : ""}));
        TearDown();
    }
}
