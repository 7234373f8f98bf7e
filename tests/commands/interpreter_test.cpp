// COMMAND.COM itself: the line parser, the internal commands, the program
// search (current folder, DOS PATH, host PATH), batch files, the
// interactive prompt, and that a line never reaches a host shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_runner.h"

namespace {

class InterpreterTest : public ::testing::Test {
   protected:
    void SetUp() override {
        mkdir((world.source() + "/sub").c_str(), 0755);
        write_file(world.source() + "/report.txt", "report\r\n");
        // A host program on the host PATH that shows its arguments.
        std::string args = world.root() + "/bin/showargs";
        write_file(args,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\n"
                   "[ -n \"$GREETING\" ] && echo \"greeting=$GREETING\"\nexit 3\n");
        chmod(args.c_str(), 0755);
    }
    CommandWorld world;
};

struct LineCase {
    const char* name;
    const char* line;
    int status;
    std::vector<const char*> printed;
    std::vector<const char*> not_printed;
};

TEST_F(InterpreterTest, RunsLinesAsTheTableSays) {
    const LineCase cases[] = {
        {"unknown word", "frobnicate A:", 1, {"Bad command or file name"}, {}},
        {"wildcard as a command", "x*.exe", 1, {"Bad command or file name"}, {}},
        {"internal commands ignore case", "eChO hello  there", 0, {"hello  there"}, {}},
        {"echo alone", "echo", 0, {"ECHO is on"}, {}},
        {"echo dot", "echo.", 0, {"\n"}, {"ECHO is"}},
        {"ver", "ver", 0, {"Version"}, {}},
        {"cd prints the folder", "cd", 0, {"D:\\"}, {}},
        {"cd of another drive", "cd a:", 0, {"A:\\"}, {}},
        {"cd to a missing folder", "cd nowhere", 1, {"Invalid directory"}, {}},
        {"cd to a bad drive", "cd q:", 1, {"Invalid drive"}, {}},
        {"change to a bad drive", "q:", 1, {"Invalid drive"}, {}},
        {"type", "type report.txt", 0, {"report"}, {}},
        {"type missing", "type nope.txt", 1, {"File not found - nope.txt"}, {}},
        {"set NAME=value", "set GREETING=hi", 0, {}, {"Syntax error"}},
        {"set without a value", "set GREETING", 1, {"Syntax error"}, {}},
        // Host programs get the rest of the line split on blanks, never a shell.
        {"host program", "showargs a  b", 3, {"[a][b]"}, {}},
        {"no shell in between",
         "showargs a;touch${IFS}pwned $(id) `id` | cat",
         3,
         {"[a;touch${IFS}pwned][$(id)][`id`][|][cat]"},
         {}},
        {"host program by another case", "SHOWARGS x", 1, {"Bad command or file name"}, {}},
        // The bundled commands of Z: are found along the DOS PATH, in any case.
        {"bundled command in lower case", "xcopy", 4, {"Invalid number of parameters"}, {}},
        {"bundled command with extension",
         "Z:\\XCOPY.EXE",
         4,
         {"Invalid number of parameters"},
         {}},
        {"bundled command's long name", "dothework", 1, {"Required parameter missing"}, {}},
        {"a nested interpreter", "command /c echo inner", 0, {"inner"}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed, c.not_printed);
    }
    EXPECT_FALSE(file_exists(world.source() + "/pwned"));
    EXPECT_FALSE(file_exists(world.source() + "/out"));
}

TEST_F(InterpreterTest, FindsProgramsInTheCurrentFolderFirst) {
    write_file(world.source() + "/HELLO.BAT",
               "@echo off\r\necho hello from %0 with %1\r\nrem done\r\n");
    // A batch file of the same name as a bundled command wins in the current folder.
    write_file(world.source() + "/XCOPY.BAT", "@echo this is not the real xcopy\r\n");
    const LineCase cases[] = {
        {"batch file", "hello world", 0, {"hello from D:\\HELLO.BAT with world"}, {"rem done"}},
        {"batch file by full name", "HELLO.BAT", 0, {"hello from"}, {}},
        {"current folder before Z:",
         "xcopy",
         0,
         {"this is not the real xcopy"},
         {"Invalid number"}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed, c.not_printed);
    }
}

// A .COM or .EXE in the current folder is started only when the host can
// run it; a DOS program kept among the user's files, or one without the
// execute bit, gives way to the bundled command of the same name.
TEST_F(InterpreterTest, PassesOverProgramsTheHostCannotRun) {
    struct ProgramFile {
        const char* host_name;
        const char* bytes;
        mode_t mode;
    };
    const ProgramFile programs[] = {
        {"PKZIP.EXE", "#!/bin/sh\necho not the bundled pkzip\n", 0644},
        {"XCOPY.EXE", "MZ\x90\x01\x03\necho a DOS program\n", 0755},
        {"CHKDSK.EXE", "ZM\x90\x01\x03\necho a DOS program\n", 0755},
        {"TOOL.COM", "#!/bin/sh\necho tool ran with $1\nexit 5\n", 0755},
    };
    for (const ProgramFile& program : programs) {
        std::string path = world.source() + "/" + program.host_name;
        ASSERT_TRUE(write_file(path, program.bytes));
        ASSERT_EQ(chmod(path.c_str(), program.mode), 0);
    }
    const LineCase cases[] = {
        {"not executable",
         "pkzip -a A:REPORT.zip  D:\\REPORT.TXT ",
         0,
         {"Adding: REPORT.TXT"},
         {"not the bundled", "Bad command"}},
        {"a DOS image",
         "xcopy D:\\REPORT.TXT  A:",
         0,
         {"1 File(s) copied"},
         {"a DOS program", "Bad command"}},
        {"a DOS image marked ZM",
         "chkdsk",
         0,
         {"bytes total disk space"},
         {"a DOS program", "Bad command"}},
        {"a host program named .COM", "tool x", 5, {"tool ran with x"}, {"Bad command"}},
        {"by its full name", "TOOL.COM y", 5, {"tool ran with y"}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed, c.not_printed);
    }
    EXPECT_TRUE(file_exists(world.dest() + "/REPORT.ZIP"));
    EXPECT_EQ(read_file(world.dest() + "/report.txt"), "report\r\n");
}

TEST_F(InterpreterTest, PromptsUntilExit) {
    RunOptions options = world.options();
    options.input = "cd sub\nset GREETING=hello\nshowargs\na:\ndir\nexit\necho never\n";
    RunResult result = run_program({command_com()}, options);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "D:\\>")) << result.output;
    EXPECT_TRUE(contains(result.output, "D:\\SUB>")) << result.output;
    EXPECT_TRUE(contains(result.output, "greeting=hello")) << result.output;
    EXPECT_TRUE(contains(result.output, "A:\\>")) << result.output;
    EXPECT_TRUE(contains(result.output, " Directory of A:\\")) << result.output;
    EXPECT_FALSE(contains(result.output, "never")) << result.output;
}

TEST_F(InterpreterTest, TheLineAfterSlashCIsOneArgument) {
    // The system hands over its line as one argument, blanks and all.
    RunResult result =
        run_program({command_com(), "/c", "showargs  two  blanks "}, world.options());
    EXPECT_EQ(result.status, 3);
    EXPECT_TRUE(contains(result.output, "[two][blanks]")) << result.output;
    RunResult spread = run_program({command_com(), "/C", "showargs", "x"}, world.options());
    EXPECT_TRUE(contains(spread.output, "[x]")) << spread.output;
}

// A command whose current folder was removed under it has no current
// directory: it says so instead of acting on another folder (the host root).
TEST_F(InterpreterTest, ACommandWhoseFolderIsGoneSaysSo) {
    std::string gone = world.source() + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    RunOptions options = world.options();
    options.cwd.clear();  // ours, the folder that is gone
    RunResult result = run_program({command_com(), "/c", "dir"}, options);
    ASSERT_EQ(chdir(here), 0);
    expect_run(result, 1, {"The current directory cannot be read"}, {"Directory of"});
}

}  // namespace
