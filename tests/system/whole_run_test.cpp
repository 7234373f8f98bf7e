// Whole runs of the entry routine on the fake: the ways out and their exit
// status, a run over several diskettes with a diskette change, the walker
// taking files out of a run, and what the scan left out shown before the
// first menu.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "state/program_state.h"
#include "system_test_support.h"

using WholeRunTest = SystemTest;

namespace {

// Under the name the program was run as: run_dfill runs it as
// /opt/bin/dfill.
const std::string usage_text =
    "DFILL:  a diskette optimizer\n"
    "----------------------------\n"
    "usage:  dfill  [spec] [dest] {options}\n\n"
    "              spec = source file specification\n"
    "              dest = destination drive\n"
    "              options\n"
    "                     /S = include subdirectories\n"
    "                     /Z = use PKZIP where appropriate\n"
    "                     /A = fill diskette after diskette, unattended\n"
    "                     /T = keep each file in its folder on the diskette\n"
    "                     /L = copy files larger than a diskette in pieces\n"
    "                     /R = resume the stack of diskettes in the changer\n"
    "                 --plan = show the diskettes a run would fill\n\n\n"
    "example:  dfill '*.*' a: /S /Z\n";

// A diskette drive whose free space shrinks by each file that xcopy or
// pkzip puts on it, and which gets a new blank diskette from dothework.
// When the fill loop has read the same free space a few times with nothing
// copied, the user sees the diskette is full and presses a key.
struct DisketteModel {
    std::int64_t capacity;
    std::int64_t free;
    std::map<std::string, std::int64_t> sizes;  // by name
    std::vector<std::vector<std::string>> diskettes{{}};
    int idle_readings = 0;
    bool user_there = true;  // presses a key once the fill polls

    explicit DisketteModel(std::int64_t bytes) : capacity(bytes), free(bytes) {
        fake::on_free_space_query([this](char letter) {
            if (letter != 'A')
                return;
            fake::script_free_space('A', {fake::free_bytes(free, capacity)});
            if (++idle_readings == 3 && user_there)
                fake::press_now(" ");
        });
        fake::on_command("xcopy ", [this](const std::string& line) { put(line); });
        fake::on_command("dothework A:", [this](const std::string&) {
            free = capacity;
            diskettes.emplace_back();
        });
    }
    void put(const std::string& line) {
        // "xcopy C:\WORK\NAME  A:": the name is what follows the last
        // backslash before the two blanks.
        std::string source = line.substr(6, line.find("  ") - 6);
        std::string name = source.substr(source.find_last_of('\\') + 1);
        free -= sizes.at(name);
        diskettes.back().push_back(name);
        idle_readings = 0;
    }
};

}  // namespace

// Each way out before the menu, and the quit entry, with its output and
// exit status.
TEST_F(WholeRunTest, TheWaysOutAndTheirExitStatus) {
    const std::string here = "You are now in C:\\WORK\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
        int status;
        std::string output;   // the whole output, for the ways out before the menu
        bool cleared = true;  // the screen was cleared first
    } cases[] = {
        {"no argument", {}, "", 0, usage_text + here},
        {"one argument", {"*.*"}, "", 0, usage_text + here},
        {"--help", {"--help"}, "", 0, usage_text, false},
        {"-h after the arguments", {"*.*", "a:", "/s", "-h"}, "", 0, usage_text, false},
        {"--version", {"*.*", "a:", "--version"}, "", 0, "dfill " DFILL_VERSION "\n", false},
        {"no PKZIP", {"*.*", "q:", "/z"}, "", 2, "Cannot find PKZIP.COM or PKZIP.EXE\n" + here},
        {"an unknown switch", {"*.*", "a:", "/q"}, "", 2, "Invalid switch - /Q\n" + here},
        {"a pattern the shell expanded",
         {"FILE.TXT", "OTHER.TXT", "a:"},
         "",
         2,
         "Too many parameters - A:\n" + here},
        {"destination refused",
         {"*.*", "q:"},
         "",
         3,
         "Unable to locate destination drive Q:\n" + here},
        {"nothing matches", {"*.XYZ", "a:"}, "", 4, "File not found - *.XYZ\n" + here},
        {"quit with files left", {"*.*", "a:"}, "q", 0, ""},
        {"quit in upper case", {"*.*", "a:"}, "Q", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::add_file("C:\\WORK\\FILE.TXT", 10);
        fake::type_keys(c.keys);
        RunResult result = run_dfill(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.ran_out_of_keys);
        EXPECT_TRUE(result.left_through_end_process);
        if (c.keys.empty()) {
            EXPECT_EQ(fake::output(), c.output);
            EXPECT_EQ(fake::clear_count(), c.cleared ? 1 : 0);
            EXPECT_TRUE(fake::command_attempts().empty());
        } else {
            EXPECT_EQ(split_lines(fake::screen_text()).back(), "You are now in C:\\WORK");
        }
        EXPECT_EQ(fake::current_directory(), "C:\\WORK");
        TearDown();
    }
}

TEST_F(WholeRunTest, ARunOverThreeDiskettes) {
    fake::add_folder("C:\\WORK\\SUB");
    DisketteModel model(1000);
    model.sizes = {{"A700.DAT", 700},
                   {"B600.DAT", 600},
                   {"C500.DAT", 500},
                   {"D300.DAT", 300},
                   {"E200.DAT", 200}};
    fake::add_file("C:\\WORK\\A700.DAT", 700);
    fake::add_file("C:\\WORK\\SUB\\B600.DAT", 600);
    fake::add_file("C:\\WORK\\C500.DAT", 500);
    fake::add_file("C:\\WORK\\SUB\\D300.DAT", 300);
    fake::add_file("C:\\WORK\\E200.DAT", 200);
    std::vector<std::string> totals;
    fake::on_command("dothework", [&](const std::string&) {});
    fake::when_printed("left to copy", [&] { totals.push_back(fake::row(1)); });
    // Fill, change the diskette (with its pause), fill, change, fill.
    fake::type_keys("af!aF!a");
    RunResult result = run_dfill({"*.*", "a:", "/s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.left_through_end_process) << "the run ends when nothing is left";
    EXPECT_FALSE(result.ran_out_of_keys);
    EXPECT_EQ(model.diskettes,
              (std::vector<std::vector<std::string>>{
                  {"A700.DAT", "E200.DAT"}, {"B600.DAT", "D300.DAT"}, {"C500.DAT"}}));
    EXPECT_EQ(totals.front(), "There are yet 5 files (2300 bytes) left to copy");
    std::vector<std::string> lines = fake::command_lines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "xcopy C:\\WORK\\A700.DAT  A:");
    EXPECT_EQ(lines[1], "copy A:A700.DAT NUL");
    EXPECT_EQ(lines[4], "dothework A: /u");
    EXPECT_EQ(lines[5], "xcopy C:\\WORK\\SUB\\B600.DAT  A:");
    EXPECT_EQ(fake::screen_text(),
              "A:   reports          500 bytes available\n"
              "Diskettes filled by this run: 3\n"
              "  DISK001.IMG to DISK003.IMG\n"
              "Copied: 5 files (2300 bytes)");
    for (const CatalogEntry* e : file_entries())
        EXPECT_EQ(e->status, Copied) << e->find_record.name;
}

// /A fills diskette after diskette with no key: each full one filed away by
// dothework, as f does, a line for each as it is done, the summary at the
// end; the commands told to hold nothing. The exit status says whether every
// file was copied.
TEST_F(WholeRunTest, AnUnattendedRunFillsDisketteAfterDiskette) {
    const std::map<std::string, std::int64_t> sizes = {{"A700.DAT", 700},
                                                       {"B600.DAT", 600},
                                                       {"C500.DAT", 500},
                                                       {"D300.DAT", 300},
                                                       {"E200.DAT", 200}};
    struct Case {
        const char* name;
        std::function<void()> setup;
        int status;
        std::vector<std::vector<std::string>> diskettes;
        std::string last_line;  // before the summary
        std::string left = "";  // the summary's first line of the files left, if any
    } cases[] = {
        {"on a changer, to the end",
         [] {},
         0,
         {{"A700.DAT", "E200.DAT"}, {"B600.DAT", "D300.DAT"}, {"C500.DAT"}},
         "DISK003.IMG done: 1 file (500 bytes) on it; 0 files (0 bytes) left"},
        {"a file changed since the scan",
         [] {
             fake::on_command("xcopy C:\\WORK\\A700.DAT",
                              [](const std::string&) { fake::resize("C:\\WORK\\B600.DAT", 10); });
         },
         1,
         {{"A700.DAT", "E200.DAT"}, {"C500.DAT", "D300.DAT"}, {}},
         "None of the files left could be copied onto a blank diskette",
         "  C:\\WORK\\B600.DAT  600  changed since the scan"},
        {"on a single image",
         [] { fake::set_drive_kind('A', drive_holds_image); },
         1,
         {{"A700.DAT", "E200.DAT"}},
         "The drive holds no changer: one diskette is filled"},
        {"dothework puts no other diskette in",
         [] { fake::dothework_formats_in_place('A'); },
         3,
         {{"A700.DAT", "E200.DAT"}, {}},
         "dothework put no other diskette in the drive"},
        {"a key typed at the console",
         [] { fake::during_command(3, [] { fake::press_now("x"); }); },
         1,
         {{"A700.DAT", "E200.DAT"}},
         "Stopped by a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DisketteModel model(1000);
        model.user_there = false;
        model.sizes = sizes;
        for (const auto& [name, size] : sizes) fake::add_file("C:\\WORK\\" + name, size);
        c.setup();
        RunResult result = run_dfill({"*.*", "a:", "/a"});
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.ran_out_of_keys) << "no key is asked for";
        EXPECT_EQ(model.diskettes, c.diskettes);
        EXPECT_EQ(fake::output().find("Hit a key"), std::string::npos);
        for (const fake::Command& command : fake::commands())
            EXPECT_EQ(command.environment.count("DFILL_NO_HOLD")
                          ? command.environment.at("DFILL_NO_HOLD")
                          : "",
                      "ALL")
                << command.line;
        std::string out = fake::output();
        std::vector<std::string> lines = split_lines(out.substr(0, out.find("Diskettes filled")));
        EXPECT_EQ(lines.back(), c.last_line);
        if (!c.left.empty()) {
            std::vector<std::string> summary = split_lines(out.substr(out.find("\nLeft: ")));
            ASSERT_GE(summary.size(), 3u);
            EXPECT_EQ(summary[2], c.left);
        }
        TearDown();
    }
}

TEST_F(WholeRunTest, AnArchiveRunPutsSubfolderFilesFirstAmongEqualSizes) {
    put_pkzip_on_path();
    fake::add_folder("C:\\WORK\\SUB");
    fake::add_file("C:\\WORK\\TOP.TXT", 50);
    fake::add_file("C:\\WORK\\SUB\\LOW.TXT", 50);
    fake::add_file("C:\\WORK\\SUB\\OLD.ZIP", 10);
    fake::type_keys("a");
    RunResult result = run_dfill({"*.*", "a:", "/s", "/z"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{
                  "pkzip -a A:LOW.zip  C:\\WORK\\SUB\\LOW.TXT ", "copy A:LOW.ZIP NUL",
                  "pkzip -a A:TOP.zip  C:\\WORK\\TOP.TXT ", "copy A:TOP.ZIP NUL",
                  "xcopy C:\\WORK\\SUB\\OLD.ZIP  A:", "copy A:OLD.ZIP NUL"}));
}

TEST_F(WholeRunTest, TheWalkerTakesFilesOutOfTheRun) {
    fake::add_file("C:\\WORK\\HUGE.DAT", 5000000);  // larger than any diskette
    fake::add_file("C:\\WORK\\KEEP.TXT", 100);
    fake::add_file("C:\\WORK\\DROP.TXT", 50);
    // HUGE is named before the first menu; walk: skip HUGE, keep KEEP, skip
    // DROP; leave; fill.
    fake::type_keys("!wbbabqa");
    RunResult result = run_dfill({"*.*", "a:"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.left_through_end_process);
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{"xcopy C:\\WORK\\KEEP.TXT  A:", "copy A:KEEP.TXT NUL"}));
}

TEST_F(WholeRunTest, SkippingEveryFileEndsTheRunWhenTheWalkerIsLeft) {
    fake::add_file("C:\\WORK\\ONE.TXT", 1);
    fake::add_file("C:\\WORK\\TWO.TXT", 2);
    fake::type_keys("wbbbq");
    RunResult result = run_dfill({"*.*", "a:"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.left_through_end_process);
    EXPECT_TRUE(fake::command_attempts().empty());
    EXPECT_EQ(fake::typed_key_count(), 0);
}

TEST_F(WholeRunTest, AKeyThatStopsFillingIsNotTakenAsAMenuChoice) {
    fake::add_file("C:\\WORK\\ONE.TXT", 10);
    fake::add_file("C:\\WORK\\TWO.TXT", 5);
    fake::during_command(1, [] { fake::press_now("q"); });  // pressed during the first copy
    fake::type_keys("aA");                                  // both cases fill
    RunResult result = run_dfill({"*.*", "a:"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.left_through_end_process)
        << "the q was dropped; the second a copied the rest";
    // The copy it came during is read back and counted, never made twice.
    EXPECT_EQ(fake::command_lines(),
              (std::vector<std::string>{"xcopy C:\\WORK\\ONE.TXT  A:", "copy A:ONE.TXT NUL",
                                        "xcopy C:\\WORK\\TWO.TXT  A:", "copy A:TWO.TXT NUL"}));
}

TEST_F(WholeRunTest, WhatTheScanLeftOutIsShownAndHeldBeforeTheFirstMenu) {
    std::string folder = "C:\\WORK";
    for (int i = 0; i < 12; ++i) {
        folder += "\\D000000" + std::to_string(i % 10);
        fake::add_folder(folder);
    }
    folder += "\\EEEEEEE";  // 123 characters
    fake::add_folder(folder);
    for (int i = 0; i < 18; ++i) fake::add_folder(folder + "\\LONG" + std::to_string(1000 + i));
    fake::add_file("C:\\WORK\\FILE.TXT", 1);
    std::string held;
    fake::when_printed("Hit a key", [&] { held = fake::output(); });
    fake::type_keys("!q");
    RunResult result = run_dfill({"*.*", "a:", "/s"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = split_lines(held.substr(held.find("Left out")));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], "Left out (path too long): " + folder + "\\LONG1000");
    EXPECT_EQ(lines[15], "Left out (path too long): " + folder + "\\LONG1015");
    EXPECT_EQ(lines[16], "... and 2 more");
    EXPECT_EQ(lines[20], " ----->Hit a key...");
}

// A file larger than a blank diskette can never be copied: it is named
// before the first menu, with its size, and held for a key (not under /A);
// once only such files are left the run says so and ends, listing them as
// not copied, with exit status 1.
TEST_F(WholeRunTest, FilesLargerThanABlankDisketteAreNamedAndEndTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string keys;
        bool small;  // a file a diskette takes is there too
        bool held;
    } cases[] = {
        {"beside a file that fits", {"*.*", "a:"}, "!a", true, true},
        {"alone", {"*.*", "a:"}, "!", false, true},
        {"unattended", {"*.*", "a:", "/a"}, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::add_file("C:\\WORK\\HUGE.ISO", 5000000);
        fake::add_file("C:\\WORK\\EXACT.IMG", 1457664);  // as large as a blank: never fits
        if (c.small)
            fake::add_file("C:\\WORK\\SMALL.TXT", 10);
        std::string report;
        fake::when_printed("EXACT.IMG", [&] { report = fake::screen_text(); });
        fake::type_keys(c.keys);
        RunResult result = run_dfill(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(result.ran_out_of_keys);
        EXPECT_EQ(fake::typed_key_count(), 0);
        EXPECT_EQ(report,
                  "Larger than a blank diskette (1457664 bytes), so never copied:\n"
                  "  C:\\WORK\\HUGE.ISO  5000000\n"
                  "  C:\\WORK\\EXACT.IMG  1457664");
        EXPECT_EQ(fake::output().find("Hit a key") != std::string::npos, c.held);
        std::string out = fake::output();
        std::vector<std::string> end = split_lines(out.substr(out.find("Only files larger")));
        EXPECT_EQ(end[0],
                  "Only files larger than a blank diskette are left; no diskette can take them");
        std::vector<std::string> left(end.end() - 3, end.end());
        EXPECT_EQ(left, (std::vector<std::string>{
                            "Left: 2 files (6457664 bytes)",
                            "  C:\\WORK\\HUGE.ISO  5000000  larger than a blank diskette",
                            "  C:\\WORK\\EXACT.IMG  1457664  larger than a blank diskette"}));
        EXPECT_EQ(fake::command_lines().size(), c.small ? 2u : 0u);
        TearDown();
    }
}

// Keys from a file or a pipe are answers: printf 'aq' | dfill fills the
// diskette and quits; nothing is held for them (what the scan left out is
// said all the same); and their end ends the run as q does, wherever it
// finds the run.
TEST_F(WholeRunTest, KeysFromAPipe) {
    struct Case {
        const char* name;
        std::string keys;  // then the keys end
        std::vector<std::string> commands;
    } cases[] = {
        {"fill, then quit", "aq", {"xcopy C:\\WORK\\BIG.DAT  A:", "copy A:BIG.DAT NUL"}},
        {"fill, then the end", "a", {"xcopy C:\\WORK\\BIG.DAT  A:", "copy A:BIG.DAT NUL"}},
        {"the end at the menu", "", {}},
        {"the end in the walker's menu", "w", {}},
        {"the end in the walk", "wb", {}},
        {"a diskette command, not held", "dq", {"DIR A: /p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake::add_file("C:\\WORK\\BIG.DAT", 1000000);
        fake::add_file("C:\\WORK\\BIG2.DAT", 900000);  // no longer fits beside BIG
        fake::add_folder("C:\\WORK\\LOCKED");
        fake::make_unreadable("C:\\WORK\\LOCKED");
        // The menu's reading, the fill's first, then the one after BIG.
        fake::script_free_space('A', {fake::free_bytes(1457664), fake::free_bytes(1457664),
                                      fake::free_bytes(457664, 1457664)});
        fake::keys_from_file();
        fake::end_keys();
        fake::type_keys(c.keys);
        RunResult result = run_dfill({"*.*", "a:", "/s"});
        EXPECT_TRUE(result.left_through_end_process);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(fake::command_lines(), c.commands);
        EXPECT_NE(fake::output().find("Left out (cannot be read): C:\\WORK\\LOCKED"),
                  std::string::npos);
        EXPECT_EQ(fake::output().find("Hit a key"), std::string::npos);
        EXPECT_EQ(split_lines(fake::screen_text()).back(), "You are now in C:\\WORK");
        TearDown();
    }
}

TEST_F(WholeRunTest, AStartFolderTooLongForItsTextIsRefused) {
    std::string folder = "C:\\WORK";
    while (folder.size() < 130) {
        folder += "\\FOLDER";
        fake::add_folder(folder);
    }
    fake::set_current_directory(folder);
    RunResult result = run_dfill({"*.*", "a:"});
    EXPECT_TRUE(result.left_through_end_process);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(fake::output(), "The current directory's path is too long\n");
    EXPECT_TRUE(fake::search_patterns().empty());
}
