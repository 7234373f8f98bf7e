// The commands at a real terminal (a pseudo-terminal): a failure is held
// until a key is pressed (unless the program that runs them says not to),
// DIR /P pages by the terminal's height, answers are single keys without
// Enter, and the terminal's modes are given back.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>

#include "command_runner.h"
#include "pty_session.h"

namespace {

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class TerminalTest : public ::testing::Test {
   protected:
    PtySession& start(const std::string& line, int rows = 25) {
        PtyOptions o;
        o.argv = {command_com(), "/c", line};
        o.cwd = world.source();
        for (const auto& [name, value] : world.options().env) o.env_set.push_back({name, value});
        o.rows = rows;
        session = std::make_unique<PtySession>();
        EXPECT_TRUE(session->start(o));
        EXPECT_EQ(tcgetattr(session->master_fd(), &found), 0);
        return *session;
    }
    void expect_modes_kept() {
        termios after{};
        ASSERT_EQ(tcgetattr(session->master_fd(), &after), 0);
        EXPECT_TRUE(same_modes(after, found));
    }
    CommandWorld world;
    std::unique_ptr<PtySession> session;
    termios found{};
};

TEST_F(TerminalTest, AFailureIsHeldUntilAKey) {
    const struct {
        const char* line;
        int status;
        bool held;
    } cases[] = {
        {"xcopy D:NOPE.TXT A:", 1, true},
        {"frobnicate", 1, true},
        {"ver", 0, false},
        // An empty diskette is reported, not held: the menu pauses itself.
        {"dir a:", 1, false},
        {"erase a:none.txt", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PtySession& s = start(c.line);
        if (c.held) {
            ASSERT_TRUE(s.wait_for_text("Press any key to continue . . .")) << s.screen();
            s.settle(300);
            EXPECT_EQ(s.wait_exit(200), -1) << "ended without a key";
            s.send("k");
        }
        EXPECT_EQ(s.wait_exit(), c.status) << s.screen();
        EXPECT_EQ(s.screen().find("Press any key") != std::string::npos, c.held) << s.screen();
        expect_modes_kept();
    }
}

// The program that runs a command may say in DFILL_NO_HOLD what it goes on
// from without a key: a failure for want of room alone (ROOM), or any (ALL).
TEST_F(TerminalTest, AFailureIsNotHeldWhenTheRunnerSaysSo) {
    write_file(world.source() + "/big.bin", random_bytes(100 * 1024, 2));
    const struct {
        const char* name;
        const char* line;
        const char* no_hold;
        bool full;  // the destination has no room: a file-size limit below BIG.BIN
        bool held;
    } cases[] = {
        {"no room", "xcopy D:BIG.BIN A:", "", true, true},
        {"no room, room not held", "xcopy D:BIG.BIN A:", "ROOM", true, false},
        {"no room, nothing held", "xcopy D:BIG.BIN A:", "ALL", true, false},
        {"not found, room not held", "xcopy D:NOPE.TXT A:", "ROOM", false, true},
        {"not found, nothing held", "xcopy D:NOPE.TXT A:", "ALL", false, false},
        {"another word", "xcopy D:NOPE.TXT A:", "room", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions o;
        o.argv = {command_com(), "/c", c.line};
        if (c.full)
            o.argv.insert(o.argv.begin(), {"/usr/bin/prlimit", "--fsize=65536"});
        o.cwd = world.source();
        for (const auto& [name, value] : world.options().env) o.env_set.push_back({name, value});
        if (*c.no_hold)
            o.env_set.push_back({"DFILL_NO_HOLD", c.no_hold});
        session = std::make_unique<PtySession>();
        ASSERT_TRUE(session->start(o));
        PtySession& s = *session;
        if (c.held) {
            ASSERT_TRUE(s.wait_for_text("Press any key to continue . . .")) << s.screen();
            s.send("k");
        }
        EXPECT_GT(s.wait_exit(), 0) << s.screen();
        EXPECT_EQ(s.screen().find("Press any key") != std::string::npos, c.held) << s.screen();
        if (c.full) {
            EXPECT_NE(s.screen().find("Insufficient disk space"), std::string::npos) << s.screen();
        }
    }
}

TEST_F(TerminalTest, CtrlCAtAPauseGivesTheTerminalBack) {
    PtySession& s = start("xcopy D:NOPE.TXT A:");
    ASSERT_TRUE(s.wait_for_text("Press any key to continue . . .")) << s.screen();
    s.settle(200);
    s.send("\x03");
    EXPECT_EQ(s.wait_exit(), 128 + 2) << s.screen();
    expect_modes_kept();
}

TEST_F(TerminalTest, DirPagesByTheTerminalHeight) {
    for (int i = 0; i < 20; ++i)
        write_file(world.dest() + "/F" + std::to_string(100 + i) + ".TXT", "x");
    PtySession& s = start("dir a: /p", 10);
    ASSERT_TRUE(s.wait_for_text("Press any key to continue . . .")) << s.screen();
    // Nine lines (the header and five files), then the question on the last row.
    EXPECT_EQ(s.row(10), "Press any key to continue . . .") << s.screen();
    EXPECT_NE(s.screen().find("F104     TXT"), std::string::npos) << s.screen();
    EXPECT_EQ(s.screen().find("F105     TXT"), std::string::npos) << s.screen();
    s.settle(200);
    for (int page = 0; page < 3 && s.wait_exit(100) == -1; ++page) {
        s.send(" ");
        s.settle(200);
    }
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    EXPECT_NE(s.transcript().find("20 file(s)"), std::string::npos);
    expect_modes_kept();
}

TEST_F(TerminalTest, TheQuestionTakesOneKey) {
    for (const char* answer : {"n", "Y"}) {
        SCOPED_TRACE(answer);
        write_file(world.dest() + "/ONE.TXT", "1");
        PtySession& s = start("erase A:*.*");
        ASSERT_TRUE(s.wait_for_text("Are you sure (Y/N)?")) << s.screen();
        s.settle(200);
        s.send("x");  // not an answer: still asking
        s.settle(200);
        EXPECT_EQ(s.wait_exit(100), -1);
        s.send(answer);
        EXPECT_EQ(s.wait_exit(), 0) << s.screen();
        EXPECT_EQ(file_exists(world.dest() + "/ONE.TXT"), *answer == 'n');
        expect_modes_kept();
    }
}

}  // namespace
