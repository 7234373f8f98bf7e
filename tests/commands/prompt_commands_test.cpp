// What the DOS prompt's REN, MD, RD, ATTRIB and output redirection do on
// host folders in particular: names the host already has are never
// replaced, folders are made under their DOS names, only the read-only bit
// is kept, and the output goes to devices, files and host programs' output
// alike. (Every kind of drive, records too, in tests/images.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "command_runner.h"

namespace {

class PromptOnHostFolders : public ::testing::Test {
   protected:
    void SetUp() override {
        write_file(world.source() + "/report.txt", "report\r\n");
        mkdir((world.source() + "/sub").c_str(), 0755);
        write_file(world.source() + "/sub/inner.doc", "inner\r\n");
        std::string args = world.root() + "/bin/showargs";
        write_file(args,
                   "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done; echo\nexit 3\n");
        chmod(args.c_str(), 0755);
    }
    CommandWorld world;
};

// Two host names that upper-case alike keep neither: a rename to that name
// would replace one of them, and is refused.
TEST_F(PromptOnHostFolders, RenameNeverReplacesAHostName) {
    write_file(world.dest() + "/a.txt", "lower");
    write_file(world.dest() + "/A.TXT", "upper");
    write_file(world.dest() + "/B.TXT", "b");
    write_file(world.dest() + "/notes.txt", "notes");
    struct {
        const char* line;
        int status;
        std::vector<const char*> printed;
    } cases[] = {
        {"ren A:B.TXT A.TXT", 1, {"Duplicate file name or file not found"}},
        {"ren A:B.TXT NOTES.TXT", 1, {"Duplicate file name or file not found"}},
        {"ren A:B.TXT A:\\C.TXT", 1, {"Invalid parameter - A:\\C.TXT"}},
        {"ren A:B.TXT", 1, {"Required parameter missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        expect_run(world.run(c.line), c.status, c.printed);
    }
    EXPECT_EQ(read_file(world.dest() + "/a.txt"), "lower");
    EXPECT_EQ(read_file(world.dest() + "/A.TXT"), "upper");
    EXPECT_EQ(read_file(world.dest() + "/B.TXT"), "b");
    // A long new name is cut to 8.3, as DOS cuts it.
    expect_run(world.run("ren A:B.TXT LONGERNAME.TEXT"), 0, {});
    EXPECT_EQ(read_file(world.dest() + "/LONGERNA.TEX"), "b");
}

TEST_F(PromptOnHostFolders, FoldersAreMadeUnderTheirDosNames) {
    expect_run(world.run("md A:\\new"), 0, {});
    expect_run(world.run("xcopy sub\\inner.doc A:new\\deeper\\"), 0, {"1 File(s) copied"});
    EXPECT_EQ(folder_names_but_record(world.dest()), std::vector<std::string>{"NEW"});
    EXPECT_EQ(folder_names(world.dest() + "/NEW"), std::vector<std::string>{"DEEPER"});
    EXPECT_EQ(read_file(world.dest() + "/NEW/DEEPER/inner.doc"), "inner\r\n");
    expect_run(world.run("md A:\\new"), 1, {"Unable to create directory"});
    expect_run(world.run("md A:\\other\\"), 0, {});
    EXPECT_EQ(folder_names_but_record(world.dest()), (std::vector<std::string>{"NEW", "OTHER"}));
    expect_run(world.run("md"), 1, {"Required parameter missing"});
}

// The current directory is not removed from under the prompt.
TEST_F(PromptOnHostFolders, TheCurrentDirectoryIsNotRemoved) {
    mkdir((world.dest() + "/EMPTY").c_str(), 0755);
    RunOptions options = world.options();
    options.input = "cd A:\\EMPTY\nrd A:\\EMPTY\nrd A:.\nexit\n";
    RunResult result = run_program({command_com()}, options);
    expect_run(result, 0, {"Attempt to remove current directory - A:\\EMPTY"});
    EXPECT_EQ(folder_names(world.dest()), std::vector<std::string>{"EMPTY"});
    expect_run(world.run("rd A:\\EMPTY"), 0, {});
    EXPECT_TRUE(folder_names(world.dest()).empty());
}

// The read-only bit is the owner's write permission; the others have no
// place on a host folder, and a change of them is refused, said once.
TEST_F(PromptOnHostFolders, AttribKeepsOnlyTheReadOnlyBit) {
    write_file(world.dest() + "/ONE.TXT", "1");
    write_file(world.dest() + "/TWO.TXT", "2");
    write_file(world.dest() + "/.hidden", "h");
    mkdir((world.dest() + "/SUB").c_str(), 0755);
    expect_run(world.run("attrib +r A:ONE.TXT"), 0, {});
    struct stat st;
    ASSERT_EQ(stat((world.dest() + "/ONE.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    RunResult listed = world.run("attrib A:");
    expect_run(
        listed, 0,
        {"  A    R     A:\\ONE.TXT\n", "  A          A:\\TWO.TXT\n", "  A   H      A:\\HID~"});
    EXPECT_FALSE(contains(listed.output, "A:\\SUB")) << "a folder taken by a pattern";
    RunResult refused = world.run("attrib -a A:*.TXT");
    expect_run(refused, 1,
               {"Access denied - A:\\ONE.TXT\n", "Access denied - A:\\TWO.TXT\n",
                "a host folder keeps only the read-only attribute"});
    EXPECT_EQ(refused.output.find("keeps only"), refused.output.rfind("keeps only"));
    expect_run(world.run("attrib +r A:SUB"), 1, {"Access denied - A:\\SUB"});
    expect_run(world.run("attrib -r A:ONE.TXT"), 0, {});
    ASSERT_EQ(stat((world.dest() + "/ONE.TXT").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    expect_run(world.run("attrib +x A:ONE.TXT"), 1, {"Invalid parameter - +x"});
    expect_run(world.run("attrib A:NONE.TXT"), 1, {"File not found - A:NONE.TXT"});
}

TEST_F(PromptOnHostFolders, OutputGoesWhereTheLineSays) {
    write_file(world.dest() + "/TEXT.TXT", "abc\x1a");
    struct {
        const char* line;
        int status;
        const char* printed;  // on the screen; "" for nothing
        const char* file;     // the file written on A:, "" for none
        const char* bytes;
    } cases[] = {
        {"echo hi > nul", 0, "", "", ""},
        {"echo hi > nul.txt", 0, "", "", ""},
        {"echo hi > con", 0, "hi \n", "", ""},
        {"echo hi > prn", 1, "Not ready error writing device PRN", "", ""},
        {"echo hi >", 1, "Syntax error", "", ""},
        {"echo hi > A:*.TXT", 1, "File creation error", "", ""},
        {"echo hi > A:", 1, "File creation error", "", ""},
        {">A:OUT.TXT echo first", 0, "", "OUT.TXT", "first\n"},
        {"echo one > A:X.TXT > A:OUT.TXT", 0, "", "OUT.TXT", "one  \n"},
        {"echo d>>A:TEXT.TXT", 0, "", "TEXT.TXT", "abcd\n"},
        {"showargs a  b > A:OUT.TXT", 3, "", "OUT.TXT", "[a][b]\n"},
        {"dir sub > A:OUT.TXT", 0, "", "OUT.TXT", " Directory of D:\\SUB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run(c.line);
        EXPECT_EQ(result.status, c.status) << result.output;
        if (*c.printed)
            EXPECT_TRUE(contains(result.output, c.printed)) << result.output;
        else
            EXPECT_EQ(result.output, "");
        if (*c.file) {
            std::string bytes = read_file(world.dest() + "/" + c.file);
            EXPECT_TRUE(contains(bytes, c.bytes)) << bytes;
        }
    }
    EXPECT_FALSE(file_exists(world.dest() + "/X.TXT")) << "only the last > names the output";
}

}  // namespace
