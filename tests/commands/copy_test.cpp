// XCOPY and COPY through COMMAND.COM /c: what lands on the destination,
// what is printed, what is refused, and that nothing is ever left half
// written or changed at the source.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "command_runner.h"
#include "hostdos/names/short_names.h"

namespace {

struct CopyCase {
    const char* name;
    const char* line;
    int status;
    std::vector<const char*> printed;     // each must appear
    std::vector<const char*> dest_files;  // the destination's host names afterwards
    const char* dest_file = nullptr;      // a file whose bytes are checked
    const char* source_file = nullptr;    // ... against this source file
};

class CopyTest : public ::testing::Test {
   protected:
    void SetUp() override {
        write_file(world.source() + "/Report.txt", "report\r\n");
        write_file(world.source() + "/notes.txt", "some notes\r\n");
        write_file(world.source() + "/data.bin", random_bytes(5000, 1));
        write_file(world.source() + "/long file name.text", "long\r\n");
        mkdir((world.source() + "/sub").c_str(), 0755);
        write_file(world.source() + "/sub/inner.doc", "inner\r\n");
        set_mtime(world.source() + "/Report.txt", 1000000000);
    }
    CommandWorld world;
};

TEST_F(CopyTest, CopiesAsTheTableSays) {
    // An alias is made from its folder as well as its name, so an aliased
    // file lands on a host folder under its DOS name.
    const std::string alias = short_name_alias(world.source(), "long file name.text", 0);
    const CopyCase cases[] = {
        // xcopy, as the fill loop runs it: two blanks, the drive alone.
        {"xcopy one file",
         "xcopy D:\\REPORT.TXT  A:",
         0,
         {"Reading source file(s)...", "D:\\REPORT.TXT", "        1 File(s) copied"},
         {"Report.txt"},
         "Report.txt",
         "Report.txt"},
        {"xcopy upper case", "XCOPY report.txt A:\\", 0, {"1 File(s) copied"}, {"Report.txt"}},
        {"xcopy pattern",
         "xcopy *.TXT A:",
         0,
         {"D:\\NOTES.TXT", "D:\\REPORT.TXT", "2 File(s) copied"},
         {"Report.txt", "notes.txt"}},
        {"xcopy stores an aliased name as its DOS name",
         "xcopy D:LON~*.TEX A:",
         0,
         {"1 File(s) copied"},
         {alias.c_str()},
         alias.c_str(),
         "long file name.text"},
        {"xcopy from a subfolder",
         "xcopy D:\\SUB\\INNER.DOC A:",
         0,
         {"D:\\SUB\\INNER.DOC"},
         {"inner.doc"},
         "inner.doc",
         "sub/inner.doc"},
        {"xcopy to a new name",
         "xcopy D:DATA.BIN A:COPY.BIN",
         0,
         {"1 File(s) copied"},
         {"COPY.BIN"},
         "COPY.BIN",
         "data.bin"},
        {"xcopy missing file",
         "xcopy D:NOPE.TXT A:",
         1,
         {"File not found - D:NOPE.TXT", "0 File(s) copied"},
         {}},
        {"xcopy bad switch", "xcopy D:REPORT.TXT A: /Q", 4, {"Invalid switch - /Q"}, {}},
        {"xcopy no parameters", "xcopy", 4, {"Invalid number of parameters"}, {}},
        {"xcopy bad drive", "xcopy D:REPORT.TXT Q:", 4, {"Invalid drive"}, {}},
        {"xcopy a pattern onto one file", "xcopy D:*.TXT A:ONE.TXT", 4, {"Invalid path"}, {}},
        // copy: the read-back to NUL reads and discards.
        {"copy to NUL", "copy D:REPORT.TXT NUL", 0, {"        1 File(s) copied"}, {}},
        {"copy missing to NUL",
         "copy A:REPORT.TXT NUL",
         1,
         {"File not found - A:REPORT.TXT", "        0 File(s) copied"},
         {}},
        {"copy pattern to NUL", "copy D:*.* nul", 0, {"4 File(s) copied"}, {}},
        {"copy to a drive",
         "copy D:DATA.BIN A:",
         0,
         {"1 File(s) copied"},
         {"data.bin"},
         "data.bin",
         "data.bin"},
        {"copy to a new name",
         "copy REPORT.TXT A:RENAMED.TXT",
         0,
         {"1 File(s) copied"},
         {"RENAMED.TXT"},
         "RENAMED.TXT",
         "Report.txt"},
        {"copy with a name template",
         "copy D:*.TXT A:*.BAK",
         0,
         {"2 File(s) copied"},
         {"NOTES.BAK", "REPORT.BAK"},
         "REPORT.BAK",
         "Report.txt"},
        {"copy bad switch", "copy REPORT.TXT A: /Z", 1, {"Invalid switch - /Z"}, {}},
        {"copy nothing", "copy", 1, {"Required parameter missing"}, {}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_shell("rm -f '" + world.dest() + "'/*");
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed);
        std::vector<std::string> expected(c.dest_files.begin(), c.dest_files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder_names_but_record(world.dest()), expected);
        if (c.dest_file != nullptr) {
            EXPECT_EQ(read_file(world.dest() + "/" + c.dest_file),
                      read_file(world.source() + "/" + c.source_file));
        }
        EXPECT_EQ(read_file(world.source() + "/Report.txt"), "report\r\n");
        EXPECT_EQ(folder_names(world.source()).size(), 5u);
    }
}

TEST_F(CopyTest, XcopyKeepsTheTimeAndReplacesAnOlderCopy) {
    write_file(world.dest() + "/REPORT.TXT", "an old copy, longer than the new one\r\n");
    RunResult result = world.run("xcopy D:\\REPORT.TXT  A:");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(folder_names_but_record(world.dest()).size(), 1u);
    std::string copy = world.dest() + "/" + folder_names_but_record(world.dest())[0];
    EXPECT_EQ(read_file(copy), "report\r\n");
    EXPECT_EQ(mtime_of(copy), 1000000000);
}

// A copy onto its own source is refused, by the source's drive or another
// that shows the same folder (B: here), and the source stays as it was.
TEST_F(CopyTest, ACopyOntoItsSourceIsRefused) {
    const struct {
        const char* name;
        const char* line;
        int status;
        std::vector<const char*> printed;
        bool b_shows_the_source = false;
    } cases[] = {
        {"xcopy onto itself", "xcopy D:REPORT.TXT D:", 4, {"File cannot be copied onto itself"}},
        {"xcopy through another drive",
         "xcopy D:REPORT.TXT B:",
         4,
         {"File cannot be copied onto itself"},
         true},
        {"copy onto itself",
         "copy REPORT.TXT D:\\",
         1,
         {"File cannot be copied onto itself", "0 File(s) copied"}},
        {"copy through another drive",
         "copy D:REPORT.TXT B:",
         1,
         {"File cannot be copied onto itself", "0 File(s) copied"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.env.erase("DFILL_DRIVE_B");
        if (c.b_shows_the_source)
            world.env["DFILL_DRIVE_B"] = world.source();
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed);
        EXPECT_TRUE(folder_names(world.dest()).empty());
        EXPECT_EQ(read_file(world.source() + "/Report.txt"), "report\r\n");
        EXPECT_EQ(folder_names(world.source()).size(), 5u);
    }
}

// Every file and folder below a host folder, as "SUB/" and "SUB/A.TXT",
// sorted; the record at its top is none of them.
std::vector<std::string> tree_below(const std::string& root, const std::string& below = "") {
    std::vector<std::string> paths;
    for (const std::string& name :
         below.empty() ? folder_names_but_record(root) : folder_names(root + "/" + below)) {
        std::string path = below + name;
        struct stat st;
        if (stat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            paths.push_back(path + "/");
            for (const std::string& inner : tree_below(root, path + "/")) paths.push_back(inner);
        } else {
            paths.push_back(path);
        }
    }
    return paths;
}

// XCOPY /S: the tree below the source folder, folders made as their files
// need them (empty ones too with /E), hidden files and folders passed over,
// never into the tree it copies.
TEST_F(CopyTest, XcopyCopiesTreesWithS) {
    const std::string alias = short_name_alias(world.source(), "long file name.text", 0);
    mkdir((world.source() + "/sub/deeper").c_str(), 0755);
    write_file(world.source() + "/sub/deeper/x.txt", "x\r\n");
    write_file(world.source() + "/sub/.hidden", "h");
    mkdir((world.source() + "/empty").c_str(), 0755);
    mkdir((world.source() + "/.git").c_str(), 0755);
    write_file(world.source() + "/.git/config", "c");
    const struct {
        const char* line;
        int status;
        std::vector<const char*> printed;
        std::vector<std::string> tree;  // below A: afterwards, sorted
    } cases[] = {
        {"xcopy D:\\ A:\\TREE\\ /S",
         0,
         {"D:\\SUB\\DEEPER\\X.TXT", "6 File(s) copied"},
         {"TREE/", "TREE/Report.txt", "TREE/SUB/", "TREE/SUB/DEEPER/", "TREE/SUB/DEEPER/x.txt",
          "TREE/SUB/inner.doc", "TREE/data.bin", "TREE/" + alias, "TREE/notes.txt"}},
        {"xcopy D:\\ A:\\TREE\\ /S /E",
         0,
         {"6 File(s) copied"},
         {"TREE/", "TREE/EMPTY/", "TREE/Report.txt", "TREE/SUB/", "TREE/SUB/DEEPER/",
          "TREE/SUB/DEEPER/x.txt", "TREE/SUB/inner.doc", "TREE/data.bin", "TREE/" + alias,
          "TREE/notes.txt"}},
        {"xcopy *.TXT A:\\TXT\\ /S",
         0,
         {"3 File(s) copied"},
         {"TXT/", "TXT/Report.txt", "TXT/SUB/", "TXT/SUB/DEEPER/", "TXT/SUB/DEEPER/x.txt",
          "TXT/notes.txt"}},
        {"xcopy D:\\SUB A: /S", 0, {"2 File(s) copied"}, {"DEEPER/", "DEEPER/x.txt", "inner.doc"}},
        {"xcopy D:\\ A:\\TOP\\ /E",
         0,
         {"4 File(s) copied"},
         {"TOP/", "TOP/Report.txt", "TOP/data.bin", "TOP/" + alias, "TOP/notes.txt"}},
        {"xcopy D:\\*.NONE A: /S", 1, {"File not found - D:\\*.NONE"}, {}},
        {"xcopy D:\\ D:\\SUB\\COPY\\ /S", 4, {"Cannot perform a cyclic copy"}, {}},
        {"xcopy D:\\SUB E:\\COPY\\ /S", 4, {"Cannot perform a cyclic copy"}, {}},
    };
    world.env["DFILL_DRIVE_E"] = world.source() + "/sub";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        remove_tree(world.dest());
        mkdir(world.dest().c_str(), 0777);
        RunResult result = world.run(c.line);
        expect_run(result, c.status, c.printed, {"HIDDEN", "CONFIG"});
        std::vector<std::string> tree = tree_below(world.dest());
        std::vector<std::string> wanted = c.tree;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(tree, wanted);
        EXPECT_FALSE(file_exists(world.source() + "/sub/COPY")) << "a copy into its own tree";
    }
}

// A real small file system as the destination: a 64 KB tmpfs (root only).
class FullDiskTest : public CopyTest {
   protected:
    void SetUp() override {
        CopyTest::SetUp();
        if (geteuid() != 0 || mount("tmpfs", world.dest().c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "a small tmpfs cannot be mounted here";
        chmod(world.dest().c_str(), 0777);
        write_file(world.source() + "/big.bin", random_bytes(100 * 1024, 2));
    }
};

TEST_F(FullDiskTest, AFileThatDoesNotFitIsRefusedAndNothingIsLeft) {
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"xcopy D:BIG.BIN A:", 4},
        {"copy D:BIG.BIN A:", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run(c.line);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_TRUE(contains(result.output, "Insufficient disk space")) << result.output;
        EXPECT_TRUE(folder_names(world.dest()).empty());
    }
    // What fits still goes, and the failure does not stop a later copy.
    RunResult small = world.run("xcopy D:REPORT.TXT A:");
    EXPECT_EQ(small.status, 0) << small.output;
    EXPECT_EQ(folder_names_but_record(world.dest()), std::vector<std::string>{"Report.txt"});
}

// A destination that cannot take the whole file, found only while it is
// written: a file-size limit (ulimit -f, whose signal must not end the
// command), and a full file system under a copy that replaces a file (the
// new one is written beside the old before it takes its place). The command
// says so and ends with an error, and the partial file is removed.
TEST_F(CopyTest, AWriteThatFindsNoRoomIsRefusedAndNothingIsLeft) {
    write_file(world.source() + "/big.bin", random_bytes(100 * 1024, 2));
    const struct {
        const char* line;
        bool full_file_system;  // else a file-size limit smaller than BIG.BIN
    } cases[] = {
        {"xcopy D:BIG.BIN A:", false},
        {"copy D:BIG.BIN A:", false},
        {"pkzip -a A:BIG  D:\\BIG.BIN ", false},
        {"copy D:BIG.BIN A:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.full_file_system ? " (full)" : " (limit)"));
        std::vector<std::string> argv = {command_com(), "/c", c.line};
        std::vector<std::string> kept;
        if (c.full_file_system) {
            if (geteuid() != 0 ||
                mount("tmpfs", world.dest().c_str(), "tmpfs", 0, "size=192k") != 0) {
                std::fprintf(stderr, "skipped %s: a small tmpfs cannot be mounted here\n", c.line);
                continue;
            }
            // The old copy fits, and leaves less room than the new one takes.
            kept = {"big.bin"};
            write_file(world.dest() + "/big.bin", random_bytes(100 * 1024, 3));
        } else {
            argv.insert(argv.begin(), {"prlimit", "--fsize=65536"});
        }
        RunResult result = run_program(argv, world.options());
        EXPECT_GT(result.status, 0) << "not an error exit: " << result.output;
        EXPECT_TRUE(contains(result.output, "Insufficient disk space")) << result.output;
        EXPECT_EQ(folder_names(world.dest()), kept);
        if (!kept.empty()) {
            EXPECT_EQ(read_file(world.dest() + "/big.bin"), random_bytes(100 * 1024, 3));
        }
        EXPECT_EQ(folder_names(world.root() + "/tmp"), std::vector<std::string>{});
    }
}

// A read-only file (the owner may not write it), a hidden one (a leading
// dot, named by its alias) and a system one (a FIFO) at the destination:
// COPY and XCOPY onto it say "Access denied" and leave it as it was.
TEST_F(CopyTest, AProtectedFileIsNotCopiedOnto) {
    const std::string hidden_alias = short_name_alias(world.dest(), ".keep", 0);
    const struct {
        const char* kind;
        const char* host_name;
        std::string dos_name;
    } files[] = {
        {"read-only", "REPORT.TXT", "REPORT.TXT"},
        {"hidden", ".keep", hidden_alias},
        {"system", "REPORT.TXT", "REPORT.TXT"},
    };
    for (const auto& file : files) {
        for (const char* command : {"copy", "xcopy"}) {
            std::string line = std::string(command) + " D:REPORT.TXT A:" + file.dos_name;
            SCOPED_TRACE(std::string(file.kind) + ": " + line);
            run_shell("rm -f '" + world.dest() + "'/* '" + world.dest() + "'/.[!.]*");
            std::string kept = world.dest() + "/" + file.host_name;
            if (std::string(file.kind) == "system") {
                ASSERT_EQ(mkfifo(kept.c_str(), 0644), 0);
            } else {
                ASSERT_TRUE(write_file(kept, "kept as it was\r\n"));
                ASSERT_EQ(chmod(kept.c_str(), std::string(file.kind) == "read-only" ? 0444 : 0644),
                          0);
            }
            struct stat before;
            ASSERT_EQ(lstat(kept.c_str(), &before), 0);
            RunResult result = world.run(line);
            EXPECT_NE(result.status, 0) << result.output;
            EXPECT_TRUE(contains(result.output, "Access denied")) << result.output;
            EXPECT_EQ(folder_names(world.dest()), std::vector<std::string>{file.host_name});
            struct stat after;
            ASSERT_EQ(lstat(kept.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(read_file(kept), "kept as it was\r\n");
            }
        }
    }
}

TEST_F(CopyTest, AnUnreadableSourceIsRefused) {
    std::string secret = world.source() + "/secret.txt";
    write_file(secret, "secret\r\n");
    chmod(secret.c_str(), 0);
    RunOptions options = world.options();
    options.as_nobody = geteuid() == 0;  // root reads everything
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"xcopy D:SECRET.TXT A:", 5},
        {"copy D:SECRET.TXT NUL", 1},
        {"copy D:SECRET.TXT A:", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run_with(c.line, options);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_TRUE(contains(result.output, "Access denied")) << result.output;
        EXPECT_TRUE(folder_names_but_record(world.dest()).empty());
    }
    chmod(secret.c_str(), 0644);
    EXPECT_EQ(read_file(secret), "secret\r\n");
}

}  // namespace
