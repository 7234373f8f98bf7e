// Tests of the real console: the probe program runs in a pseudo-terminal
// whose screen libvterm renders, and the tests type keys at it and read the
// screen and the terminal's modes; a few runs send output to a file instead.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "process_run.h"
#include "pty_session.h"
#include "temp_folder.h"

namespace {

const char probe_path[] = CONSOLE_PROBE;

// The probe under a shell that turns off core files, for the rows that
// crash it on purpose.
PtyOptions probe(const std::vector<std::string>& args) {
    PtyOptions o;
    o.argv = {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" \"$@\"", probe_path};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    return o;
}

std::string row_after(const PtySession& s, const std::string& marker) {
    for (int r = 1; r < 25; ++r)
        if (s.row(r) == marker)
            return s.row(r + 1);
    return "(no row " + marker + ")";
}

termios modes_of(const PtySession& s) {
    termios t{};
    EXPECT_EQ(tcgetattr(s.master_fd(), &t), 0);
    return t;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(ConsoleKeys, CodesAsDosGivesThem) {
    struct Case {
        const char* name;
        const char* typed;
        const char* codes;
    };
    const Case cases[] = {
        {"characters", "aZ9 ", "97 90 57 32 end"},
        {"enter reads as carriage return", "\r", "13 end"},
        {"control keys", "\x7f\t\x08", "127 9 8 end"},
        {"high bytes", "\xe9\xff", "233 255 end"},
        {"cursor keys, normal mode", "\x1b[A\x1b[B\x1b[C\x1b[D", "0 72 0 80 0 77 0 75 end"},
        {"cursor keys, application mode", "\x1bOA\x1bOB\x1bOC\x1bOD", "0 72 0 80 0 77 0 75 end"},
        {"home and end, every form", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         "0 71 0 79 0 71 0 79 0 71 0 79 0 71 0 79 end"},
        {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "0 82 0 83 0 73 0 81 end"},
        {"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", "0 59 0 60 0 61 0 62 end"},
        {"F1 to F5, vt220 and Linux console",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[[A\x1b[[E",
         "0 59 0 60 0 61 0 62 0 63 0 59 0 63 end"},
        {"F6 to F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "0 64 0 65 0 66 0 67 0 68 end"},
        {"held with ctrl or shift", "\x1b[1;5A\x1b[5;2~\x1b[1;2P", "0 72 0 73 0 59 end"},
        {"escape typed before a key", "\x1bx", "27 120 end"},
        {"escape twice", "\x1b\x1b[A", "27 0 72 end"},
        {"sequence of no key is dropped", "\x1b[99~a", "97 end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        ASSERT_TRUE(s.start(probe({"keys"})));
        ASSERT_TRUE(s.wait_for_text("ready"));
        s.send(std::string(c.typed) + "q");
        ASSERT_TRUE(s.wait_for_text("end"));
        EXPECT_EQ(row_after(s, "ready"), c.codes);
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

TEST(ConsoleKeys, LoneEscapeStaysEscape) {
    PtySession s;
    ASSERT_TRUE(s.start(probe({"keys"})));
    ASSERT_TRUE(s.wait_for_text("ready"));
    s.send("\x1b");
    ASSERT_TRUE(s.wait_for_text("27"));
    s.send("[Aq");  // typed later, these are plain keys
    ASSERT_TRUE(s.wait_for_text("end"));
    EXPECT_EQ(row_after(s, "ready"), "27 91 65 end");
    EXPECT_EQ(s.wait_exit(), 0);
}

// key_waiting reports a key without taking it; the scan code of an extended
// key waits between its two reads like a typed key.
TEST(ConsoleKeys, WaitingKeysStayWaiting) {
    struct Case {
        const char* name;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"one key", "a", "w=1 k=97 w=0 end"},
        {"two keys", "ab", "w=1 k=97 w=1 k=98 w=0 end"},
        {"extended key", "\x1b[A", "w=1 k=0 w=1 k=72 w=0 end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        ASSERT_TRUE(s.start(probe({"waiting"})));
        ASSERT_TRUE(s.wait_for_text("idle=0 timeout=0"));
        s.send(c.typed);
        ASSERT_TRUE(s.wait_for_text(" end"));
        EXPECT_EQ(s.row(2), c.shown);
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

TEST(ConsoleScreen, ClearsPlacesAndBreaksLines) {
    PtySession s;
    ASSERT_TRUE(s.start(probe({"screen"})));
    ASSERT_TRUE(s.wait_for_text("done"));
    s.settle(50);
    EXPECT_EQ(s.row(1), "top");
    EXPECT_EQ(s.row(2), "");  // the junk before the clearing is gone
    // Off-screen positions move nothing: Y, Z and ! follow X.
    EXPECT_EQ(s.row(5), "         XYZ!");
    // "\n" goes to column 1 of the next row.
    EXPECT_EQ(s.row(7), "a");
    EXPECT_EQ(s.row(8), "b");
    EXPECT_EQ(s.row(10), "   done");
    EXPECT_EQ(s.row(25), std::string(79, ' ') + "E");
    EXPECT_EQ(s.cursor_row(), 10);
    EXPECT_EQ(s.cursor_column(), 8);
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

// The terminal's size is known from the start and follows a resizing
// (SIGWINCH): a column past the 80th is off the screen until it is widened.
TEST(ConsoleScreen, FollowsTheTerminalsSize) {
    PtySession s;
    ASSERT_TRUE(s.start(probe({"resize"})));
    ASSERT_TRUE(s.wait_for_text("ready"));
    winsize wide{};
    wide.ws_row = 25;
    wide.ws_col = 120;
    ASSERT_EQ(ioctl(s.master_fd(), TIOCSWINSZ, &wide), 0);
    s.settle(50);
    s.send("x");
    ASSERT_TRUE(s.wait_for_text("done"));
    EXPECT_EQ(s.transcript().find("\x1b[2;100H"), std::string::npos);
    EXPECT_NE(s.transcript().find("\x1b[3;100Hwide"), std::string::npos);
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

// A resize while a key is awaited draws the screen again as the program
// wrote it since the clearing; not once a command has written on it.
TEST(ConsoleScreen, ARedrawAfterAResize) {
    PtySession s;
    ASSERT_TRUE(s.start(probe({"redraw"})));
    ASSERT_TRUE(s.wait_for_text("ready"));
    std::size_t drawn = s.transcript().size();
    winsize small{};
    small.ws_row = 10;
    small.ws_col = 40;
    ASSERT_EQ(ioctl(s.master_fd(), TIOCSWINSZ, &small), 0);
    ASSERT_TRUE(s.wait_for_output("ready", drawn));
    EXPECT_EQ(s.transcript().substr(drawn),
              "\x1b[H\x1b[2Jfirst line\r\n\x1b[3;5Hplaced\r\nready\r\n");
    EXPECT_EQ(s.row(3), "    placed");
    s.send("x");
    ASSERT_TRUE(s.wait_for_text("shared"));
    s.settle(50);
    std::size_t shared = s.transcript().size();
    small.ws_col = 60;
    ASSERT_EQ(ioctl(s.master_fd(), TIOCSWINSZ, &small), 0);
    s.settle(200);
    EXPECT_EQ(s.transcript().size(), shared) << "nothing written again";
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

// However the program ends, the terminal is left in the modes it had.
TEST(ConsoleTerminal, RestoredHoweverTheProgramEnds) {
    struct Case {
        const char* name;
        const char* mode;
        const char* typed;  // nullptr: send SIGTERM instead
        int status;
    };
    const Case cases[] = {
        {"normal exit", "keys", "q", 0},
        {"ctrl-c keeps its default effect", "keys", "\x03", 128 + SIGINT},
        {"ctrl-backslash", "keys", "\x1c", 128 + SIGQUIT},
        {"terminated", "keys", nullptr, 128 + SIGTERM},
        {"crash", "crash", "", 128 + SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        ASSERT_TRUE(s.start(probe({"--cooked-first", c.mode})));
        ASSERT_TRUE(s.wait_for_text("cooked"));
        termios found = modes_of(s);
        s.send("\n");
        ASSERT_TRUE(s.wait_for_text("ready"));
        if (std::string(c.mode) == "keys") {
            termios in_use = modes_of(s);
            EXPECT_EQ(in_use.c_lflag & (ECHO | ICANON), 0u);
            EXPECT_NE(in_use.c_lflag & ISIG, 0u);
        }
        if (c.typed != nullptr)
            s.send(c.typed);
        else
            kill(s.pid(), SIGTERM);
        EXPECT_EQ(s.wait_exit(), c.status);
        EXPECT_TRUE(same_modes(modes_of(s), found));
    }
}

// Around a command the terminal is given back as found, and what is typed
// meanwhile is still there to read afterwards.
TEST(ConsoleTerminal, ReleasedAroundACommandKeepingTypedKeys) {
    TempFolder folder("console_test");
    ASSERT_TRUE(folder.made());
    std::string resume = folder.path("resume");
    PtyOptions o = probe({"--cooked-first", "release"});
    o.env_set = {{"PROBE_RESUME", resume}};
    PtySession s;
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for_text("cooked"));
    termios found = modes_of(s);
    s.send("\n");
    ASSERT_TRUE(s.wait_for_text("released"));
    EXPECT_TRUE(same_modes(modes_of(s), found));
    s.send("abc");
    ASSERT_TRUE(s.wait_for_text("abc"));  // echoed: the terminal is in its own mode
    std::ofstream(resume).put('\n');
    ASSERT_TRUE(s.wait_for_text("resumed"));
    s.send("q");
    ASSERT_TRUE(s.wait_for_text("end"));
    EXPECT_NE(s.screen().find("97 98 99 end"), std::string::npos) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
}

// Runs the probe with standard input from input_path and standard output
// into a file; its output, or "(timeout)" when it does not end in time.
struct Redirected {
    int status = -1;
    std::string output;
};

Redirected run_redirected(const char* mode, const char* input_path) {
    ProcessOptions options;
    options.input_from = ProcessInput::file;
    options.input = input_path;
    options.capture_through_file = true;
    options.timeout_ms = 10000;
    ProcessResult run = run_process({probe_path, mode}, options);
    Redirected result;
    result.status = run.timed_out ? -1 : run.signal != 0 ? 128 + run.signal : run.status;
    result.output = run.output;
    return result;
}

TEST(ConsoleRedirected, PlainTextWrittenOutBeforeCommandsAndAtExit) {
    Redirected r = run_redirected("redirected", "/dev/null");
    EXPECT_EQ(r.status, 0);
    // No control sequences, "\n" alone, and the text printed before the
    // command comes before the command's own output.
    EXPECT_EQ(r.output, "one\ntwo\ncommand\nthree\n");
}

TEST(ConsoleRedirected, EndOfInputEndsTheKeys) {
    Redirected r = run_redirected("keys", "/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "ready\nend\n");
}

// Keys from a pipe are answers: none waits as typed ahead, flushing and
// pausing take none of them, and each is read in turn until their end.
TEST(ConsoleRedirected, KeysFromAPipeAreReadOneByOne) {
    ProcessOptions options;
    options.input_from = ProcessInput::text;
    options.input = "aq\x1b[A";
    options.timeout_ms = 10000;
    ProcessResult run = run_process({probe_path, "piped"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "console=0 waiting=0\n97 113 0 72 end -1\n");
}

// As lines, to a file or a terminal of TERM=dumb: no escape sequence, each
// row of a screen a line of its own, a screen that repeats the one before
// it written once, and the same screen again after a command.
TEST(ConsoleRedirected, ScreensBecomeLines) {
    const std::string lines =
        "Checking free space on A:\n"
        "A:   reports 1000 bytes available\n"
        "NAME.TXT selected \n"
        "xcopy     \n"
        "Checking free space on A:\n"
        "A:   reports 400 bytes available\n"
        "NAME.TXT selected \n"
        "xcopy     \n"
        "A:   reports 400 bytes available\n"
        "menu\n";
    Redirected r = run_redirected("lines", "/dev/null");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, lines);

    PtyOptions o = probe({"lines"});
    o.env_set = {{"TERM", "dumb"}};
    PtySession s;
    ASSERT_TRUE(s.start(o));
    EXPECT_EQ(s.wait_exit(), 0);
    std::string expected;
    for (char c : lines) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(s.transcript(), expected);
}

}  // namespace
