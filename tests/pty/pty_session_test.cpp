// Tests of the pseudo-terminal harness itself, with /bin/sh as the program:
// what the screen shows, where the cursor is, what the program was given,
// and how its end is reported.
#include "pty_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "temp_folder.h"

namespace {

PtyOptions shell(const std::string& script) {
    PtyOptions o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

TEST(PtySession, RendersOutputAndCursor) {
    struct Case {
        const char* name;
        const char* script;
        int row;
        const char* row_text;
        int cursor_row;
        int cursor_column;
    };
    const Case cases[] = {
        // The terminal's own line discipline turns "\n" into CR LF.
        {"lines", "printf 'one\\ntwo'", 2, "two", 2, 4},
        {"cursor placed", "printf '\\033[5;10Hxy'", 5, "         xy", 5, 12},
        {"cleared", "printf 'junk\\033[2J\\033[Hok'", 1, "ok", 1, 3},
        {"trailing blanks dropped", "printf 'a   \\n'", 1, "a", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        ASSERT_TRUE(s.start(shell(c.script)));
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_EQ(s.row(c.row), c.row_text);
        EXPECT_EQ(s.cursor_row(), c.cursor_row);
        EXPECT_EQ(s.cursor_column(), c.cursor_column);
    }
}

TEST(PtySession, ScreenHasTheSizeAsked) {
    PtyOptions o = shell("stty size; printf '\\033[40;98Hend'");
    o.rows = 40;
    o.columns = 100;
    PtySession s;
    ASSERT_TRUE(s.start(o));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(1), "40 100");
    EXPECT_EQ(s.row(40).substr(97), "end");
    EXPECT_EQ(s.row(41), "");
}

TEST(PtySession, ReportsHowTheProgramEnded) {
    struct Case {
        const char* name;
        const char* script;
        int status;
    };
    const Case cases[] = {
        {"success", "exit 0", 0},
        {"exit status", "exit 7", 7},
        {"killed by a signal", "kill -TERM $$", 128 + 15},
        {"interrupted", "kill -INT $$", 128 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtySession s;
        ASSERT_TRUE(s.start(shell(c.script)));
        EXPECT_EQ(s.wait_exit(), c.status);
    }
}

TEST(PtySession, MissingProgramEndsWithStatus127) {
    PtyOptions o;
    o.argv = {"/nonexistent/program"};
    PtySession s;
    ASSERT_TRUE(s.start(o));
    EXPECT_EQ(s.wait_exit(), 127);
}

TEST(PtySession, TimeoutsDoNotHang) {
    PtySession s;
    ASSERT_TRUE(s.start(shell("printf ready; sleep 30")));
    EXPECT_TRUE(s.wait_for_text("ready"));
    EXPECT_FALSE(s.wait_for_text("never shown", 100));
    EXPECT_EQ(s.wait_exit(100), -1);
    // The destructor ends the sleeping program.
}

TEST(PtySession, KeysReachTheProgram) {
    PtySession s;
    ASSERT_TRUE(s.start(shell("stty -echo; printf 'go\\n'; read line; printf 'got:%s' \"$line\"")));
    ASSERT_TRUE(s.wait_for_text("go"));
    s.send("hello\r");
    EXPECT_TRUE(s.wait_for_text("got:hello"));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_NE(s.transcript().find("got:hello"), std::string::npos);
}

TEST(PtySession, EnvironmentAndFolderAreApplied) {
    TempFolder folder("pty_session_test");
    ASSERT_TRUE(folder.made());
    setenv("PTY_SESSION_DROPPED", "present", 1);
    PtyOptions o =
        shell("printf '%s|%s|%s' \"$PTY_SET\" \"${PTY_SESSION_DROPPED-unset}\" \"$(pwd)\"");
    o.env_set = {{"PTY_SET", "value"}};
    o.env_unset = {"PTY_SESSION_DROPPED"};
    o.cwd = folder.root();
    PtySession s;
    ASSERT_TRUE(s.start(o));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(1), std::string("value|unset|") + folder.root());
    unsetenv("PTY_SESSION_DROPPED");
}

}  // namespace
