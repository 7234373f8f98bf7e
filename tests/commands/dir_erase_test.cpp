// DIR's layout, paging and wide form, and ERASE/DEL with the question that
// guards a whole folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "command_runner.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DirTest : public ::testing::Test {
   protected:
    void SetUp() override {
        write_file(world.dest() + "/REPORT.TXT", std::string(1234, 'r'));
        write_file(world.dest() + "/README", "x");
        mkdir((world.dest() + "/SUB").c_str(), 0755);
        // 2001-09-09 01:46:40 UTC and 2001-09-09 13:46:40 UTC
        set_mtime(world.dest() + "/REPORT.TXT", 1000000000);
        set_mtime(world.dest() + "/README", 1000000000 + 12 * 3600);
        set_mtime(world.dest() + "/SUB", 1000000000);
    }
    CommandWorld world;
};

TEST_F(DirTest, ListsInDosLayout) {
    RunResult result = world.run("DIR A: /p");
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines = lines_of(result.output);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(" Volume in drive A has no label")) << result.output;
    EXPECT_TRUE(has(" Directory of A:\\")) << result.output;
    EXPECT_TRUE(has("REPORT   TXT      1234 09-09-01   1:46a")) << result.output;
    EXPECT_TRUE(has("README               1 09-09-01   1:46p")) << result.output;
    EXPECT_TRUE(has("SUB          <DIR>     09-09-01   1:46a")) << result.output;
    EXPECT_TRUE(has("        2 file(s)           1235 bytes")) << result.output;
    EXPECT_TRUE(contains(result.output, " bytes free")) << result.output;
    EXPECT_FALSE(contains(result.output, "Press any key")) << "one page only";
}

TEST_F(DirTest, SelectsAndRefusesAsTheTableSays) {
    const struct {
        const char* line;
        int status;
        std::vector<const char*> printed;
        std::vector<const char*> not_printed;
    } cases[] = {
        {"dir a:*.txt", 0, {"REPORT   TXT", "1 file(s)"}, {"README", "SUB"}},
        {"dir a:readme", 0, {"README      ", "1 file(s)"}, {"REPORT"}},  // X means X.*
        {"dir a:\\sub",
         0,
         {" Directory of A:\\SUB", ".            <DIR>", "..           <DIR>"},
         {"REPORT"}},
        {"dir a:/w", 0, {"REPORT.TXT      ", "README          ", "[SUB]", "2 file(s)"}, {"1234"}},
        {"dir a:nothing.*", 1, {" Directory of A:\\", "File not found"}, {"file(s)"}},
        {"dir a: /x", 1, {"Invalid switch - /X"}, {"Directory of"}},
        {"dir q:", 1, {"Invalid drive"}, {}},
        {"dir a:\\missing\\*.*", 1, {"Path not found"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed, c.not_printed);
    }
}

TEST_F(DirTest, PagesByTheScreenHeight) {
    for (int i = 0; i < 40; ++i) write_file(world.dest() + "/F" + std::to_string(i) + ".TXT", "x");
    // Without a terminal the height is 25: a pause after each 24 lines. The
    // keys come from standard input; its end lets the listing run on.
    RunResult result = world.run("dir a: /p", "  ");
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines = lines_of(result.output);
    int pauses = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "Press any key to continue . . .") {
            EXPECT_EQ(i - last, 24u) << "pause " << pauses;
            last = i + 1;
            ++pauses;
        }
    }
    // 4 header lines + 43 entries + 2 footer lines = 49 lines.
    EXPECT_EQ(pauses, 2) << result.output;
    EXPECT_TRUE(contains(result.output, "42 file(s)")) << result.output;
}

class EraseTest : public ::testing::Test {
   protected:
    void SetUp() override {
        for (const char* name : {"ONE.TXT", "TWO.TXT", "KEEP.DOC"})
            write_file(world.dest() + "/" + name, name);
        mkdir((world.dest() + "/SUB").c_str(), 0755);
    }
    CommandWorld world;
};

TEST_F(EraseTest, ErasesAsTheTableSays) {
    const struct {
        const char* line;
        const char* keys;
        int status;
        std::vector<const char*> printed;
        std::vector<std::string> left;
    } cases[] = {
        {"erase A:*.*",
         "n",
         0,
         {"All files in directory will be deleted!", "Are you sure (Y/N)?N"},
         {"KEEP.DOC", "ONE.TXT", "SUB", "TWO.TXT"}},
        {"erase A:*.*", "", 0, {"Are you sure (Y/N)?"}, {"KEEP.DOC", "ONE.TXT", "SUB", "TWO.TXT"}},
        {"erase A:*.*", "x?y", 0, {"Are you sure (Y/N)?Y"}, {"SUB"}},
        {"ERASE A:", "Y", 0, {"Are you sure (Y/N)?Y"}, {"SUB"}},
        {"del a:????????.???", "y", 0, {"All files in directory will be deleted!"}, {"SUB"}},
        {"del a:*.txt", "", 0, {}, {"KEEP.DOC", "SUB"}},
        {"del a:one.txt", "", 0, {}, {"KEEP.DOC", "SUB", "TWO.TXT"}},
        {"del a:none.txt", "", 1, {"File not found"}, {"KEEP.DOC", "ONE.TXT", "SUB", "TWO.TXT"}},
        {"del a:one.txt /q",
         "",
         1,
         {"Invalid switch - /Q"},
         {"KEEP.DOC", "ONE.TXT", "SUB", "TWO.TXT"}},
        {"del", "", 1, {"Required parameter missing"}, {"KEEP.DOC", "ONE.TXT", "SUB", "TWO.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " answering " + c.keys);
        SetUp();
        RunResult result = world.run(c.line, c.keys);
        expect_run(result, c.status, c.printed);
        EXPECT_EQ(folder_names_but_record(world.dest()), c.left);
    }
}

}  // namespace

// Every path below a folder, folders with a slash at their end, sorted; the
// record of a host folder left out.
std::vector<std::string> tree_below(const std::string& top) {
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
        std::string path = std::filesystem::relative(item.path(), top).string();
        if (path != ".dfill-record.txt")
            paths.push_back(item.is_directory() ? path + "/" : path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// With /S the files in the folders below go too, and each folder left empty
// is removed; a folder that still holds something stays.
TEST(EraseSubfolders, ErasesTheTreeAndTheFoldersLeftEmpty) {
    const std::vector<std::string> all = {"EMPTY/",     "KEEP/",          "KEEP/.HIDDEN",
                                          "KEEP/K.TXT", "ONE.TXT",        "SUB/",
                                          "SUB/DEEP/",  "SUB/DEEP/R.TXT", "SUB/S.DOC"};
    const struct {
        const char* line;
        const char* keys;
        int status;
        std::vector<std::string> left;
    } cases[] = {
        {"erase A:*.* /S", "y", 0, {"KEEP/", "KEEP/.HIDDEN"}},
        {"erase A:*.* /S", "n", 0, all},
        {"erase A:*.TXT /S", "", 0, {"KEEP/", "KEEP/.HIDDEN", "SUB/", "SUB/S.DOC"}},
        {"del A:\\SUB\\*.* /s",
         "y",
         0,
         {"EMPTY/", "KEEP/", "KEEP/.HIDDEN", "KEEP/K.TXT", "ONE.TXT", "SUB/"}},
        // Nothing named: said, and only what was empty before goes.
        {"erase A:NONE.TXT /S",
         "",
         1,
         {"KEEP/", "KEEP/.HIDDEN", "KEEP/K.TXT", "ONE.TXT", "SUB/", "SUB/DEEP/", "SUB/DEEP/R.TXT",
          "SUB/S.DOC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " answering " + c.keys);
        CommandWorld world;
        const std::string a = world.dest();
        for (const std::string& path : all) {
            if (path.back() == '/')
                mkdir((a + "/" + path).c_str(), 0755);
            else
                write_file(a + "/" + path, path);
        }
        RunResult result = world.run(c.line, c.keys);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(tree_below(a), c.left) << result.output;
    }
}
