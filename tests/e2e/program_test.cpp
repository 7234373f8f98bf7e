// Whole runs of the real program in a pseudo-terminal, on host folders: the
// usage screen, the help and the version, each way the command line is
// refused, a pattern that matches nothing, the line the shell's prompt
// comes back on, the menu and its quit entry, and a start folder that has
// no DOS form. Every run must end with its exit status and leave the
// terminal in the modes it found.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "end_to_end_test.h"
#include "process_run.h"
#include "pty_session.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char dfill_bin[] = DFILL_BIN;

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A temporary world: D: is the folder work, the run starts in its folder
// SUB (so the start folder is D:\SUB), A: is an empty folder, and the
// user's home and data folders are inside too.
class ProgramRun : public EndToEndTest {
   protected:
    ProgramRun() : EndToEndTest("dfill_e2e", {"work/SUB", "a", "home", "data"}) {}

    void write_file(const std::string& relative, std::size_t size) {
        std::ofstream(root_ / relative, std::ios::binary) << std::string(size, 'x');
    }

    PtyOptions options(const std::string& program, const std::vector<std::string>& args) {
        PtyOptions o;
        // The shell holds the program back until the test has read the
        // terminal's modes as found.
        o.argv = {"/bin/sh", "-c", "read go; exec \"$0\" \"$@\"", program};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.cwd = (root_ / "work/SUB").string();
        o.env_set = {{"DFILL_DRIVE_A", (root_ / "a").string()},
                     {"DFILL_DRIVE_D", (root_ / "work").string()},
                     {"HOME", (root_ / "home").string()},
                     {"XDG_DATA_HOME", (root_ / "data").string()},
                     {"TERM", "xterm"}};
        o.env_unset = user_dos_settings();
        return o;
    }

    PtySession& start(const PtyOptions& o) {
        session_ = std::make_unique<PtySession>();
        EXPECT_TRUE(session_->start(o));
        EXPECT_EQ(tcgetattr(session_->master_fd(), &found_modes_), 0);
        session_->send("\n");
        return *session_;
    }

    PtySession& run(const std::vector<std::string>& args) {
        return start(options(dfill_bin, args));
    }

    // The run has ended with the status and given the terminal back.
    void expect_clean_end(int status = 0) {
        EXPECT_EQ(session_->wait_exit(), status) << session_->screen();
        termios after{};
        ASSERT_EQ(tcgetattr(session_->master_fd(), &after), 0);
        EXPECT_TRUE(same_modes(after, found_modes_));
    }

    termios found_modes_{};
};

const char* const usage_rows[] = {
    "DFILL:  a diskette optimizer",
    "----------------------------",
    "usage:  dfill  [spec] [dest] {options}",
    "",
    "              spec = source file specification",
    "              dest = destination drive",
    "              options",
    "                     /S = include subdirectories",
    "                     /Z = use PKZIP where appropriate",
    "                     /A = fill diskette after diskette, unattended",
    "                     /T = keep each file in its folder on the diskette",
    "                     /L = copy files larger than a diskette in pieces",
    "                     /R = resume the stack of diskettes in the changer",
    "                 --plan = show the diskettes a run would fill",
    "",
    "",
    "example:  dfill '*.*' a: /S /Z",
};

// The usage under the name the program was run as; too few arguments leave
// through the start folder, --help shows the usage alone.
TEST_F(ProgramRun, TheUsageAndTheVersion) {
    fs::create_symlink(dfill_bin, root_ / "fill-it");
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::string shown_as;  // the program's name in the usage
        bool way_out;          // "You are now in" follows
    };
    const Case cases[] = {
        {"no arguments", dfill_bin, {}, "dfill", true},
        {"one argument", dfill_bin, {"*.*"}, "dfill", true},
        {"--help", dfill_bin, {"--help"}, "dfill", false},
        {"-h among the arguments", dfill_bin, {"*.*", "a:", "-h"}, "dfill", false},
        {"under another name", (root_ / "fill-it").string(), {"-H"}, "fill-it", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession& s = start(options(c.program, c.args));
        ASSERT_TRUE(s.wait_for_text("example:")) << s.screen();
        expect_clean_end();
        std::string screen = s.screen();
        std::size_t top = screen.find("DFILL:");
        ASSERT_NE(top, std::string::npos);
        int r = static_cast<int>(std::count(screen.begin(), screen.begin() + top, '\n')) + 1;
        for (std::string expected : usage_rows) {
            std::size_t dfill = expected.find("dfill");
            if (dfill != std::string::npos)
                expected.replace(dfill, 5, c.shown_as);
            EXPECT_EQ(s.row(r++), expected) << "row " << r - 1;
        }
        EXPECT_EQ(s.row(r), c.way_out ? "You are now in D:\\SUB" : "");
    }
    PtySession& s = run({"--version"});
    ASSERT_TRUE(s.wait_for_text("dfill ")) << s.screen();
    expect_clean_end();
    EXPECT_NE(s.screen().find("dfill " DFILL_VERSION "\n"), std::string::npos) << s.screen();
}

// The example of the usage, typed into a shell as it stands, runs.
TEST_F(ProgramRun, TheUsageExampleWorksInAShell) {
    write_file("work/SUB/B.TXT", 10);
    write_file("work/SUB/C.TXT", 10);
    PtyOptions o = options("/bin/sh", {});
    o.argv = {"/bin/sh", "-c", std::string("read go; exec ") + dfill_bin + " '*.*' a: /S /Z"};
    PtySession& s = start(o);
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    EXPECT_EQ(s.row(1), "There are yet 2 files (20 bytes) left to copy");
    ASSERT_TRUE(s.press_until("q", "You are now in")) << s.screen();
    expect_clean_end();
}

// A refused command line: its message on the cleared screen, then the way
// out through the start folder.
TEST_F(ProgramRun, RefusedCommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;  // the start of row 1
        int status;
    };
    const Case cases[] = {
        {"drive unknown", {"*.*", "q:"}, "Unable to locate destination drive Q:", 3},
        {"options before the pattern", {"/S", "*.*", "a:"}, "Too many parameters - A:", 2},
        {"an unknown switch", {"*.*", "a:", "-s"}, "Invalid switch - -S", 2},
        {"pattern too long",
         {std::string(50, 'x'), "a:"},
         "The source file specification is longer than 49",
         2},
        {"destination too long",
         {"*.*", "a:" + std::string(48, 'x')},
         "The destination is longer than 49",
         2},
        {"command line too long",
         {"*.*", "a:", std::string(70, 'x'), std::string(70, 'y')},
         "The command line is longer than 127",
         2},
        {"pattern with a folder",
         {"SUB\\*.*", "a:"},
         "The source file specification must be a file name pattern",
         2},
        {"pattern with a drive",
         {"d:*.*", "a:"},
         "The source file specification must be a file name pattern",
         2},
        {"switch glued to the destination",
         {"*.*", "a:/s"},
         "The destination must be a drive letter and a colon, as in a: (not A:/S)",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession& s = run(c.args);
        ASSERT_TRUE(s.wait_for_text("You are now in")) << s.screen();
        expect_clean_end(c.status);
        // The message may run over into a second row.
        std::string screen = s.screen();
        EXPECT_EQ(screen.rfind(c.message, 0), 0u) << screen;
        EXPECT_NE(screen.find("\nYou are now in D:\\SUB\n\n"), std::string::npos) << screen;
    }
}

// /Z needs PKZIP.COM or PKZIP.EXE in the current folder or along PATH. The
// bundled one is on Z:; a copy of the program with an empty Z: has none.
TEST_F(ProgramRun, PkzipLookedForUnderZ) {
    fs::create_directories(root_ / "bin/z");
    fs::copy_file(dfill_bin, root_ / "bin/dfill");
    struct Case {
        const char* name;
        std::string program;
        const char* message;
        int status;
    };
    const Case cases[] = {
        {"bundled PKZIP found, the drive is tested", dfill_bin,
         "Unable to locate destination drive Q:", 3},
        {"no PKZIP anywhere", (root_ / "bin/dfill").string(), "Cannot find PKZIP.COM or PKZIP.EXE",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions o = options(c.program, {"*.*", "q:", "/z"});
        o.env_set.push_back({"PATH", "/usr/bin:/bin"});
        PtySession& s = start(o);
        ASSERT_TRUE(s.wait_for_text("You are now in")) << s.screen();
        expect_clean_end(c.status);
        EXPECT_EQ(s.row(1), c.message);
        EXPECT_EQ(s.row(2), "You are now in D:\\SUB");
    }
}

TEST_F(ProgramRun, NothingMatchingSaysSo) {
    write_file("work/SUB/README.TXT", 10);
    PtySession& s = run({"*.XYZ", "a:"});
    ASSERT_TRUE(s.wait_for_text("You are now in")) << s.screen();
    expect_clean_end(4);
    EXPECT_EQ(s.row(1), "File not found - *.XYZ");
    EXPECT_EQ(s.row(2), "You are now in D:\\SUB");
}

// Whatever the run last showed, the shell's prompt after it starts a line
// of its own, and a run whose last line has its line break gets no blank
// line.
TEST_F(ProgramRun, TheShellPromptStartsOnANewLine) {
    write_file("work/SUB/README.TXT", 10);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* last_text;  // what the run shows last
        int last_row;           // the row it is on
    };
    const Case cases[] = {
        {"ends on its way out", {}, "You are now in D:\\SUB", 18},
        {"ends on the help", {"--help"}, "example:  dfill '*.*' a: /S /Z", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession& s = run(c.args);
        ASSERT_TRUE(s.wait_for_text(c.last_text)) << s.screen();
        expect_clean_end();
        const std::string& out = s.transcript();
        std::string ending = std::string(c.last_text) + "\r\n";
        ASSERT_GE(out.size(), ending.size());
        EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
        EXPECT_EQ(s.cursor_row(), c.last_row + 1);
        EXPECT_EQ(s.cursor_column(), 1);
    }
}

TEST_F(ProgramRun, MenuThenQuit) {
    write_file("work/SUB/ONE.TXT", 100);
    write_file("work/SUB/TWO.TXT", 300);
    for (const char* key : {"q", "Q"}) {
        SCOPED_TRACE(key);
        PtySession& s = run({"*.*", "a:"});
        // The lines below the menu come last: the menu is whole with them.
        ASSERT_TRUE(s.wait_for_text("more diskette")) << s.screen();
        EXPECT_EQ(s.row(1), "There are yet 2 files (400 bytes) left to copy");
        EXPECT_EQ(s.row(2).rfind("There are ", 0), 0u) << s.row(2);
        EXPECT_NE(s.row(2).find(" bytes left on A:"), std::string::npos) << s.row(2);
        EXPECT_EQ(s.row(4), "a.  continue coping (i.e., A: is ready)");
        // Where the run is: the host folder of A: is named by its name.
        EXPECT_EQ(s.row(12).rfind("Diskette in A: a, ", 0), 0u) << s.row(12);
        EXPECT_EQ(s.row(13), "This run has filled no diskette yet");
        EXPECT_EQ(s.row(14).rfind("The 2 files left (400 bytes) need at least 1 more diskette", 0),
                  0u)
            << s.row(14);
        // The menu drops keys typed before it is complete: press until answered.
        ASSERT_TRUE(s.press_until(key, "You are now in")) << s.screen();
        expect_clean_end();
        // On a cleared screen, after the summary.
        EXPECT_EQ(s.screen(),
                  "Diskettes filled by this run: none\n"
                  "Copied: 0 files (0 bytes)\n"
                  "Left: 2 files (400 bytes)\n"
                  "  D:\\SUB\\TWO.TXT  300  not copied\n"
                  "  D:\\SUB\\ONE.TXT  100  not copied\n"
                  "You are now in D:\\SUB" +
                      std::string(19, '\n'));
    }
}

// Keys given on a pipe are answers, read as the run asks for them: a fills
// the diskette, q quits; output into a pipe is lines without escape
// sequences. The end of the keys ends the run as q does.
TEST_F(ProgramRun, KeysFromAPipe) {
    write_file("work/SUB/ONE.TXT", 100);
    write_file("work/SUB/TWO.TXT", 300);
    struct Case {
        const char* keys;
        const char* copied;
        bool way_out;  // ended as q ends it, not by itself
    } cases[] = {{"aq", "Copied: 2 files (400 bytes)", false},
                 {"", "Copied: 0 files (0 bytes)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove_all(root_ / "a");
        fs::create_directories(root_ / "a");
        ProcessOptions o;
        o.cwd = (root_ / "work/SUB").string();
        for (const auto& [name, value] : options(dfill_bin, {}).env_set) o.env[name] = value;
        o.unset = user_dos_settings();
        o.input_from = ProcessInput::text;
        o.input = c.keys;
        ProcessResult run = run_process({dfill_bin, "*.*", "a:"}, o);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string(c.copied) + "\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nYou are now in D:\\SUB\n") != std::string::npos, c.way_out)
            << run.output;
    }
}

// A terminal of TERM=dumb gets lines, never an escape sequence.
TEST_F(ProgramRun, ADumbTerminalGetsLines) {
    write_file("work/SUB/ONE.TXT", 100);
    PtyOptions o = options(dfill_bin, {"*.*", "a:"});
    for (auto& [name, value] : o.env_set)
        if (name == "TERM")
            value = "dumb";
    PtySession& s = start(o);
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    ASSERT_TRUE(s.press_until("q", "You are now in")) << s.screen();
    expect_clean_end();
    EXPECT_EQ(s.transcript().find('\x1b'), std::string::npos);
    EXPECT_NE(s.transcript().find("A:   reports "), std::string::npos);
}

// A resize while the menu waits draws it again; on a terminal smaller than
// 80x25 its last lines, which say where the run is, stay in sight.
TEST_F(ProgramRun, TheMenuFollowsTheTerminalsSize) {
    write_file("work/SUB/ONE.TXT", 100);
    PtyOptions o = options(dfill_bin, {"*.*", "a:"});
    o.columns = 40;
    o.rows = 10;
    PtySession& s = start(o);
    ASSERT_TRUE(s.wait_for_text("more diskette")) << s.screen();
    s.settle(100);
    EXPECT_NE(s.screen().find("The 1 file left (100 bytes) needs at"), std::string::npos)
        << s.screen();
    std::size_t drawn = s.transcript().size();
    winsize wide{};
    wide.ws_row = 25;
    wide.ws_col = 80;
    ASSERT_EQ(ioctl(s.master_fd(), TIOCSWINSZ, &wide), 0);
    ASSERT_TRUE(s.wait_for_output("more diskette", drawn)) << s.screen();
    std::string again = s.transcript().substr(drawn);
    EXPECT_EQ(again.rfind("\x1b[H\x1b[2JThere are yet 1 files (100 bytes) left to copy\r\n", 0), 0u)
        << again;
    ASSERT_TRUE(s.press_until("q", "You are now in")) << s.screen();
    expect_clean_end();
}

// Ctrl-C during a fill ends the command it interrupts and stops the fill
// after it, as a key does: the menu comes back, nothing half copied counts,
// and the next fill goes on. Here the interpreter takes its time before its
// first command, so that Ctrl-C comes while it runs.
TEST_F(ProgramRun, CtrlCDuringAFillStopsItAfterTheCommand) {
    write_file("work/SUB/ONE.TXT", 100);
    write_file("work/SUB/TWO.TXT", 300);
    std::string once = (root_ / "slow-once").string();
    std::ofstream(once) << "";
    std::ofstream(root_ / "work/SLOW") << "#!/bin/sh\nif [ -e " + once + " ]; then rm " + once +
                                              "; sleep 10; fi\nexec " DFILL_Z_DIR
                                              "/COMMAND.COM \"$@\"\n";
    fs::permissions(root_ / "work/SLOW", fs::perms::owner_all);
    PtyOptions o = options(dfill_bin, {"*.*", "a:"});
    o.env_set.push_back({"COMSPEC", "D:\\SLOW"});
    PtySession& s = start(o);
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    ASSERT_TRUE(s.press_until("a", "xcopy")) << s.screen();
    s.settle(200);
    std::size_t stopped = s.transcript().size();
    s.send("\x03");
    ASSERT_TRUE(s.wait_for_output("q.  quit this program", stopped, 10000)) << s.screen();
    EXPECT_EQ(s.row(1), "There are yet 2 files (400 bytes) left to copy");
    EXPECT_EQ(s.transcript().find(" selected ", stopped), std::string::npos) << "no file after it";
    EXPECT_TRUE(fs::is_empty(root_ / "a"));
    // The next fill copies both.
    stopped = s.transcript().size();
    ASSERT_TRUE(s.press_until("a", "Checking free space")) << s.screen();
    ASSERT_TRUE(s.wait_for_output("Copied: 2 files", stopped, 20000)) << s.screen();
    expect_clean_end();
}

// The system installs no handler of its own for the break keys: Ctrl-C at
// the menu ends the program as the signal would, and the terminal is given
// back all the same.
TEST_F(ProgramRun, CtrlCAtTheMenu) {
    write_file("work/SUB/ONE.TXT", 100);
    PtySession& s = run({"*.*", "a:"});
    ASSERT_TRUE(s.wait_for_text("q.  quit this program")) << s.screen();
    s.send("\x03");
    EXPECT_EQ(s.wait_exit(), 128 + SIGINT);
    termios after{};
    ASSERT_EQ(tcgetattr(s.master_fd(), &after), 0);
    EXPECT_TRUE(same_modes(after, found_modes_));
}

// A start folder with no DOS form stops the run before the screen is used,
// with a message and status 0.
TEST_F(ProgramRun, StartFolderWithoutDosForm) {
    fs::path deep = root_ / "work";
    while (deep.string().size() - (root_ / "work").string().size() < 140) deep /= "ABCDEFGH";
    fs::create_directories(deep);
    fs::create_directories(root_ / "elsewhere");
    struct Case {
        const char* name;
        fs::path cwd;
        bool c_is_a_folder;  // otherwise C: is the host root and holds every folder
    };
    const Case cases[] = {
        {"longer than a DOS path", deep, false},
        {"under no drive", root_ / "elsewhere", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions o = options(dfill_bin, {"*.*", "a:"});
        o.cwd = c.cwd.string();
        if (c.c_is_a_folder)
            o.env_set.push_back({"DFILL_DRIVE_C", (root_ / "home").string()});
        PtySession& s = start(o);
        expect_clean_end(2);
        // Row 1 holds the newline that let the program start.
        EXPECT_NE(s.row(2), "") << "a message is shown";
        EXPECT_EQ(s.transcript().find("\033[2J"), std::string::npos) << "the screen was cleared";
        EXPECT_EQ(s.screen().find("DFILL:"), std::string::npos);
    }
}

}  // namespace
