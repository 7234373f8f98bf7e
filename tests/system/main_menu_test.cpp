// The between-diskettes menu, run from the command line on the fake: each
// entry's screen and command lines, the keys without an entry, and keys
// pressed while the menu is drawn or while a command runs.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "system_test_support.h"

namespace {

class MainMenuTest : public SystemTest {
   protected:
    void SetUp() override {
        SystemTest::SetUp();
        fake::add_file("C:\\WORK\\BIG.TXT", 200);
        fake::add_file("C:\\WORK\\SMALL.TXT", 100);
    }
    // Runs "*.* a:" with the keys; every run here ends with the quit entry.
    RunResult run_with_keys(const std::string& keys) {
        fake::type_keys(keys);
        return run_dfill({"*.*", "a:"});
    }
};

const char* const menu_text =
    "There are yet 2 files (300 bytes) left to copy\n"
    "There are 1457664 bytes left on A:\n"
    "Menu:  \n"
    "a.  continue coping (i.e., A: is ready)\n"
    "d.  perform a DIR on A: \n"
    "c.  perform a chkdsk on A:\n"
    "e.  erase the files on A:\n"
    "f.  dothework the diskette in A:\n"
    "s.  shell exit to dos\n"
    "w.  walk the list of files\n"
    "q.  quit this program\n";

// The menu as the screen shows it (trailing blanks dropped), with the free
// bytes of its second line, and where the run is below it: the last line
// as the free space read tells it (a failed reading tells nothing of a
// blank diskette).
std::string menu_screen(const std::string& free_bytes) {
    return "There are yet 2 files (300 bytes) left to copy\n"
           "There are " +
           free_bytes +
           " bytes left on A:\n"
           "Menu:\n"
           "a.  continue coping (i.e., A: is ready)\n"
           "d.  perform a DIR on A:\n"
           "c.  perform a chkdsk on A:\n"
           "e.  erase the files on A:\n"
           "f.  dothework the diskette in A:\n"
           "s.  shell exit to dos\n"
           "w.  walk the list of files\n"
           "q.  quit this program\n"
           "Diskette in A: DISK001.IMG, " +
           free_bytes +
           " bytes free\n"
           "This run has filled no diskette yet\n" +
           (free_bytes == "0" ? "The 2 files left come to 300 bytes"
                              : "The 2 files left (300 bytes) need at least 1 more diskette");
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST_F(MainMenuTest, TheMenuScreenShowsTheTotalsAndTheEntries) {
    std::string screen;
    fake::when_printed("The 2 files left", [&] { screen = fake::screen_text(); });
    RunResult result = run_with_keys("q");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(screen, menu_screen("1457664"));
    EXPECT_EQ(occurrences(fake::output(), menu_text), 1) << "the texts, trailing blanks included";
}

// Below the menu's own lines, where the run is: the diskette in the drive
// and its free bytes, the diskettes this run filled, and at least how many
// more the files left need (their sizes rounded up to the cluster, over a
// blank diskette), with those no diskette can take.
TEST_F(MainMenuTest, BelowTheMenuWhereTheRunIs) {
    const DiskFreeSpace small{10, 10, 1, 100};  // a blank of 1000 bytes, clusters of 100
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string keys;  // before the last menu, which q answers
        std::vector<std::string> lines;
    } cases[] = {
        {"the first menu",
         [] {},
         "",
         {"Diskette in A: DISK001.IMG, 1457664 bytes free", "This run has filled no diskette yet",
          "The 2 files left (300 bytes) need at least 1 more diskette"}},
        {"sizes rounded to the cluster, and a file too large",
         [small] {
             fake::script_free_space('A', {small});
             for (const char* name : {"C1", "C2", "C3", "C4"})
                 fake::add_file(std::string("C:\\WORK\\") + name, 210);
             fake::add_file("C:\\WORK\\HUGE", 1000);
         },
         "!",
         {"Diskette in A: DISK001.IMG, 1000 bytes free", "This run has filled no diskette yet",
          "The 7 files left (2140 bytes) need at least 2 more diskettes",
          "1 of them is larger than a blank diskette and cannot be copied"}},
        {"a diskette with no name to tell",
         [] { fake::fail_diskette_name('A'); },
         "",
         {"Diskette in A: 1457664 bytes free", "This run has filled no diskette yet",
          "The 2 files left (300 bytes) need at least 1 more diskette"}},
        {"after a diskette was filled",
         [] { fake::during_command(2, [] { fake::press_now("k"); }); },
         "a",
         {"Diskette in A: DISK001.IMG, 1457664 bytes free", "This run has filled 1 diskette",
          "The 1 file left (100 bytes) needs at least 1 more diskette"}},
        // The run ends by itself: the summary names the diskettes.
        {"after two diskettes",
         [] { fake::during_command(2, [] { fake::press_now("k"); }); },
         "af!a",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setup();
        RunResult result = run_with_keys(c.keys + "q");
        EXPECT_EQ(result.status, 0);
        const std::string& out = fake::output();
        std::size_t menu_end = out.rfind("q.  quit this program\n");
        std::size_t summary = out.find("Diskettes filled by this run", menu_end);
        ASSERT_NE(menu_end, std::string::npos);
        std::vector<std::string> lines = split_lines(
            out.substr(menu_end + 22,
                       summary == std::string::npos ? std::string::npos : summary - menu_end - 22));
        if (!c.lines.empty())
            EXPECT_EQ(lines, c.lines);
        else
            EXPECT_EQ(split_lines(out.substr(summary)),
                      (std::vector<std::string>{"Diskettes filled by this run: 2",
                                                "  DISK001.IMG to DISK002.IMG",
                                                "Copied: 2 files (300 bytes)"}));
    }
}

TEST_F(MainMenuTest, EachEntryRunsItsCommandAndComesBack) {
    struct Case {
        const char* keys;  // the quit key follows
        std::vector<std::string> commands;
        std::string first_row_at_command;  // the screen's first row while the command runs
        int menus;                         // how often the menu was drawn
        int pauses;
    } cases[] = {
        {"c!", {"chkdsk A: /f"}, "", 2, 1},
        {"C!", {"chkdsk A: /f"}, "", 2, 1},
        {"d!", {"DIR A: /p"}, "", 2, 1},
        {"D!", {"DIR A: /p"}, "", 2, 1},
        {"e!", {"erase A:*.*"}, "erase A:*.*", 2, 1},
        {"E!", {"erase A:*.*"}, "erase A:*.*", 2, 1},
        {"f!", {"dothework A: /u"}, "", 2, 1},
        {"F!", {"dothework A: /u"}, "", 2, 1},
        {"s", {"COMMAND"}, "DOS doorway, type EXIT to return", 2, 0},
        {"S", {"COMMAND"}, "DOS doorway, type EXIT to return", 2, 0},
        {"wq", {}, "", 2, 0},
        {"Wq", {}, "", 2, 0},
        {"cx!d!", {"chkdsk A: /f", "DIR A: /p"}, "", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        RunResult result = run_with_keys(std::string(c.keys) + "q");
        EXPECT_TRUE(result.left_through_end_process);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fake::command_lines(), c.commands);
        if (!fake::commands().empty()) {
            EXPECT_EQ(fake::commands()[0].screen[0], c.first_row_at_command);
            EXPECT_EQ(fake::commands()[0].screen[1], "");
        }
        EXPECT_EQ(occurrences(fake::output(), menu_text), c.menus);
        EXPECT_EQ(occurrences(fake::output(), " ----->Hit a key..."), c.pauses);
        EXPECT_EQ(fake::typed_key_count(), 0);
        TearDown();
    }
}

TEST_F(MainMenuTest, KeysWithoutAnEntryOnlyRedrawTheMenu) {
    struct Case {
        const char* name;
        std::function<void()> type;
    } cases[] = {
        {"x", [] { fake::type_keys("x"); }},
        {"Y", [] { fake::type_keys("Y"); }},
        {"z", [] { fake::type_keys("z"); }},
        {"digit", [] { fake::type_keys("7"); }},
        {"b", [] { fake::type_keys("b"); }},
        {"r", [] { fake::type_keys("R"); }},
        {"g", [] { fake::type_keys("g"); }},
        {"blank", [] { fake::type_keys(" "); }},
        {"F1", [] { fake::type_extended_key(59); }},
        {"cursor up (scan code H)", [] { fake::type_extended_key('H'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.type();
        RunResult result = run_with_keys("q");
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(fake::command_attempts().empty());
        EXPECT_EQ(occurrences(fake::output(), menu_text), 2);
        EXPECT_EQ(fake::free_space_queries('A'), 2) << "a new count and reading each cycle";
        TearDown();
    }
}

TEST_F(MainMenuTest, KeysPressedWhileTheMenuIsDrawnAreDropped) {
    fake::when_printed("There are yet", [] { fake::press_now("q"); });
    fake::when_printed("w.  walk", [] { fake::press_extended_now(59); });
    RunResult result = run_with_keys("sq");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fake::command_lines(), std::vector<std::string>{"COMMAND"});
}

TEST_F(MainMenuTest, KeysPressedDuringADiskCommandAreDroppedBeforeThePause) {
    int waiting_at_prompt = -1;
    fake::during_command(1, [] { fake::press_now("qq"); });
    fake::when_printed("Hit a key", [&] { waiting_at_prompt = fake::waiting_key_count(); });
    RunResult result = run_with_keys("c!q");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(waiting_at_prompt, 0);
    EXPECT_EQ(fake::typed_key_count(), 0) << "the pause waited for a fresh key";
}

TEST_F(MainMenuTest, WithoutAnInterpreterEntriesStillPauseAndGoOn) {
    fake::set_comspec(false);
    RunResult result = run_with_keys("e!sq");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fake::commands().empty());
    EXPECT_EQ(fake::command_attempts(), (std::vector<std::string>{"erase A:*.*", "COMMAND"}));
    EXPECT_EQ(occurrences(fake::output(), " ----->Hit a key..."), 1);
}

// A drive that cannot be read shows 0 bytes left, as a full one does; what
// the platform knows of why is said below the menu, and the fill shows it
// and holds it until a key instead of returning as if it were done.
TEST_F(MainMenuTest, AFailedFreeSpaceQueryShowsZeroAndWhy) {
    const std::string menu = menu_screen("0");
    const std::string not_fat =
        "General failure reading drive A\n"
        "Invalid media type reading drive: /b.img is no FAT diskette";
    const std::string busy =
        "Not ready reading drive A\n"
        "Not ready reading drive: diskette /b.img is busy (another program is using it)";
    struct Case {
        const char* name;
        std::string failure;  // what the platform says, without its last line break
        std::string keys;     // a, and the key its pause takes, if any
    } cases[] = {
        {"nothing known", "", "a"},
        {"no FAT diskette", not_fat, "a!"},
        {"another program holds it", busy, "a!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::script_free_space('A', {std::nullopt});
        if (!c.failure.empty())
            fake::set_drive_failure('A', c.failure + "\n");
        // The menu is complete once its last line, or what follows it, is out.
        std::string last = c.failure.empty() ? "The 2 files left" : "\n" + c.failure;
        std::vector<std::string> menus;
        std::function<void()> keep_menu = [&] {
            menus.push_back(fake::screen_text());
            fake::when_printed(last, keep_menu);
        };
        fake::when_printed(last, keep_menu);
        std::string held;
        fake::when_printed(" ----->Hit a key...", [&] { held = fake::screen_text(); });
        RunResult result = run_with_keys(c.keys + "q");
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.ran_out_of_keys);
        EXPECT_TRUE(fake::command_attempts().empty()) << "nothing is copied";
        std::string shown = c.failure.empty() ? menu : menu + "\n\n" + c.failure;
        EXPECT_EQ(menus, (std::vector<std::string>{shown, shown}));
        EXPECT_EQ(held, c.failure.empty() ? ""
                                          : "Checking free space on A:\n" + c.failure +
                                                "\n\n\n\n ----->Hit a key...");
        TearDown();
    }
}

TEST_F(MainMenuTest, QuitLeavesWithTheStartFolderOnACleanScreen) {
    // The user's shell changes drive and folder; both outlast it.
    fake::add_folder("A:\\DOCS");
    fake::on_command("COMMAND", [](const std::string&) {
        change_directory("C:\\");
        fake::set_current_directory("A:\\DOCS");
    });
    RunResult result = run_with_keys("sq");
    EXPECT_TRUE(result.left_through_end_process);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fake::screen_text(),
              "Diskettes filled by this run: none\n"
              "Copied: 0 files (0 bytes)\n"
              "Left: 2 files (300 bytes)\n"
              "  C:\\WORK\\BIG.TXT  200  not copied\n"
              "  C:\\WORK\\SMALL.TXT  100  not copied\n"
              "You are now in C:\\WORK");
    select_drive(3);
    EXPECT_EQ(fake::current_directory(), "C:\\WORK")
        << "the start folder is current again on its drive";
}

TEST_F(MainMenuTest, TheTotalsCountOnlyFilesNotYetCopied) {
    // Skip BIG in the walker; the menu then counts SMALL alone.
    std::string first_row;
    fake::when_printed("There are yet 1 files", [&] { first_row = fake::row(1); });
    RunResult result = run_with_keys("wbbaqq");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(first_row, "There are yet 1 files (100 bytes) left to copy");
}

// Entries that may take files off the diskette in the drive put them back
// among the files left: after them, every file copied to that diskette whose
// copy is gone is NotCopied again. A new diskette in the drive means the one
// before was put away whole.
TEST_F(MainMenuTest, FilesTakenOffTheDisketteAreLeftToCopyAgain) {
    struct Case {
        const char* name;
        std::string keys;  // after the fill; each entry's pause takes a key
        std::function<void()> setup;
        int left;  // files left to copy afterwards
        std::int64_t bytes;
    } cases[] = {
        {"erase", "e!", [] {}, 3, 500300},
        {"dothework on a changer: a new diskette", "f!", [] {}, 1, 500000},
        {"dothework on an image: formatted in place", "f!",
         [] { fake::dothework_formats_in_place('A'); }, 3, 500300},
        {"a repair that drops a damaged file", "c!",
         [] {
             fake::on_command("chkdsk", [](const std::string&) { fake::remove("A:\\BIG.TXT"); });
         },
         2, 500200},
        {"a repair that shortens a file", "c!",
         [] {
             fake::on_command("chkdsk",
                              [](const std::string&) { fake::resize("A:\\SMALL.TXT", 1); });
         },
         2, 500100},
        {"a delete in the shell", "s",
         [] {
             fake::on_command("COMMAND", [](const std::string&) { fake::remove("A:\\SMALL.TXT"); });
         },
         2, 500100},
        {"a listing takes nothing", "d!", [] {}, 1, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A file whose copy always fails: the run goes on.
        fake::add_file("C:\\WORK\\HUGE.DAT", 500000);
        fake::command_status("xcopy C:\\WORK\\HUGE.DAT", 5);
        c.setup();
        // The fill polls once nothing more fits: the user presses a key.
        std::size_t commands_seen = 0;
        fake::on_free_space_query([&](char) {
            if (fake::commands().size() == commands_seen && fake::commands().size() >= 5)
                fake::press_now("k");
            commands_seen = fake::commands().size();
        });
        RunResult result = run_with_keys("a" + c.keys + "q");
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.ran_out_of_keys);
        std::int64_t bytes = 0;
        EXPECT_EQ(count_remaining(&bytes), c.left);
        EXPECT_EQ(bytes, c.bytes);
        TearDown();
    }
}

// Under /Z a file joins only an archive this run made on the diskette in
// the drive. A command that leaves that diskette in the drive, and its
// archives on it, must not make the run forget them: the next fill adds
// the rest of a base name to the archive made before the command.
TEST_F(MainMenuTest, ArchivesMadeBeforeACommandAreStillJoinedAfterIt) {
    struct Case {
        const char* name;
        std::string keys;  // between the two fills; each entry's pause takes a key
        std::function<void()> setup;
    } cases[] = {
        {"a shell", "s", [] {}},
        {"a check", "c!", [] {}},
        {"an erase answered no", "e!", [] { fake::command_status("erase", 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put_pkzip_on_path();
        fake::add_file("C:\\WORK\\BIG.DOC", 150);
        c.setup();
        // The first fill stops after BIG.TXT went into A:BIG.ZIP. A fill
        // left polling, with nothing it may copy, is stopped too.
        fake::during_command(2, [] { fake::press_now("k"); });
        std::size_t commands_seen = 0;
        int readings_alike = 0;
        fake::on_free_space_query([&](char) {
            readings_alike = fake::commands().size() == commands_seen ? readings_alike + 1 : 0;
            commands_seen = fake::commands().size();
            if (readings_alike == 3)
                fake::press_now("k");
        });
        fake::type_keys("a" + c.keys + "aq");
        RunResult result = run_dfill({"*.*", "a:", "/z"});
        EXPECT_EQ(result.status, 0);
        EXPECT_FALSE(result.left_through_end_process)
            << "every file copied: the run ends by itself";
        std::vector<std::string> lines = fake::command_lines();
        bool joined = std::find(lines.begin(), lines.end(),
                                "pkzip -a A:BIG.zip  C:\\WORK\\BIG.DOC ") != lines.end();
        EXPECT_TRUE(joined) << "BIG.DOC joins the archive made before the command";
        std::int64_t bytes = 0;
        EXPECT_EQ(count_remaining(&bytes), 0);
        EXPECT_EQ(fake::size_of("A:\\BIG.ZIP"), 350);
        TearDown();
    }
}
