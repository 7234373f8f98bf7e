// PKZIP -a checked by a real peer: Info-ZIP's unzip tests every archive and
// gives every member back byte for byte.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "command_runner.h"

namespace {

class PkzipTest : public ::testing::Test {
   protected:
    void SetUp() override {
        write_file(world.source() + "/report.txt", std::string(3000, 'a') + "report\r\n");
        write_file(world.source() + "/Report.doc", random_bytes(4000, 7));
        mkdir((world.source() + "/sub").c_str(), 0755);
        write_file(world.source() + "/sub/report.txt", "another report\r\n");
        set_mtime(world.source() + "/report.txt", 1000000000);
    }
    // The members the archive holds, as unzip -Z1 lists them.
    std::vector<std::string> members(const std::string& archive) {
        RunResult list = run_shell("unzip -Z1 '" + archive + "'");
        std::vector<std::string> names;
        std::string name;
        for (char c : list.output) {
            if (c == '\n') {
                names.push_back(name);
                name.clear();
            } else {
                name += c;
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string member_bytes(const std::string& archive, const std::string& name) {
        return run_shell("unzip -p '" + archive + "' '" + name + "'").output;
    }
    void expect_sound(const std::string& archive) {
        RunResult test = run_shell("unzip -t '" + archive + "'");
        EXPECT_EQ(test.status, 0) << test.output;
        EXPECT_TRUE(contains(test.output, "No errors detected")) << test.output;
    }
    CommandWorld world;
};

TEST_F(PkzipTest, AddsUnderTheDosPathAndKeepsWhatIsThere) {
    std::string archive = world.dest() + "/REPORT.ZIP";
    // As the fill loop runs it: ".zip" in lower case, two blanks, a trailing blank.
    RunResult first = world.run("pkzip -a A:REPORT.zip  D:\\REPORT.TXT ");
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(contains(first.output, "Creating ZIP: A:\\REPORT.ZIP")) << first.output;
    EXPECT_TRUE(contains(first.output, "  Adding: REPORT.TXT  Deflating (")) << first.output;
    EXPECT_TRUE(contains(first.output, "%), done.")) << first.output;
    expect_sound(archive);
    EXPECT_EQ(members(archive), std::vector<std::string>{"REPORT.TXT"});

    // A second file of the same base name joins the first.
    RunResult second = world.run("pkzip -a A:REPORT.zip  D:\\REPORT.DOC ");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(contains(second.output, "Updating ZIP: A:\\REPORT.ZIP")) << second.output;
    expect_sound(archive);
    EXPECT_EQ(members(archive), (std::vector<std::string>{"REPORT.DOC", "REPORT.TXT"}));
    EXPECT_EQ(member_bytes(archive, "REPORT.TXT"), read_file(world.source() + "/report.txt"));
    EXPECT_EQ(member_bytes(archive, "REPORT.DOC"), read_file(world.source() + "/Report.doc"));

    // A file of the same name from another folder is a member of its own,
    // under its path below the current folder.
    RunResult third = world.run("pkzip -a A:REPORT  D:\\SUB\\REPORT.TXT");
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_TRUE(contains(third.output, "  Adding: SUB/REPORT.TXT")) << third.output;
    expect_sound(archive);
    EXPECT_EQ(members(archive),
              (std::vector<std::string>{"REPORT.DOC", "REPORT.TXT", "SUB/REPORT.TXT"}));
    EXPECT_EQ(member_bytes(archive, "SUB/REPORT.TXT"), "another report\r\n");
    EXPECT_EQ(member_bytes(archive, "REPORT.TXT"), read_file(world.source() + "/report.txt"));

    // The same file again takes its own member's place.
    write_file(world.source() + "/sub/report.txt", "a newer report\r\n");
    RunResult fourth = world.run("pkzip -a A:REPORT  D:\\SUB\\REPORT.TXT");
    EXPECT_TRUE(contains(fourth.output, "  Updating: SUB/REPORT.TXT")) << fourth.output;
    EXPECT_EQ(members(archive).size(), 3u);
    EXPECT_EQ(member_bytes(archive, "SUB/REPORT.TXT"), "a newer report\r\n");

    // A file of no folder below the current one goes under its bare name.
    write_file(world.dest() + "/other.txt", "elsewhere\r\n");
    RunResult fifth = world.run("pkzip -a A:REPORT  A:\\OTHER.TXT");
    EXPECT_TRUE(contains(fifth.output, "  Adding: OTHER.TXT")) << fifth.output;
    EXPECT_EQ(member_bytes(archive, "OTHER.TXT"), "elsewhere\r\n");
    EXPECT_EQ(folder_names_but_record(world.dest()),
              (std::vector<std::string>{"REPORT.ZIP", "other.txt"}));
    EXPECT_EQ(folder_names(world.root() + "/tmp"), std::vector<std::string>{})
        << "scratch left behind";
}

TEST_F(PkzipTest, KeepsTheFileTime) {
    ASSERT_EQ(world.run("pkzip -a A:T D:REPORT.TXT").status, 0);
    // unzip -Z -T prints the member's time as yyyymmdd.hhmmss (local time, TZ=UTC here).
    RunResult info = run_shell("TZ=UTC unzip -Z -T '" + world.dest() + "/T.ZIP'");
    EXPECT_TRUE(contains(info.output, "20010909.0146")) << info.output;
}

TEST_F(PkzipTest, RefusesAsTheTableSays) {
    write_file(world.dest() + "/OLD.ZIP", "not an archive at all");
    const struct {
        const char* line;
        int status;
        const char* printed;
        std::vector<std::string> dest;
    } cases[] = {
        {"pkzip -a A:NEW D:NOPE.TXT", 12, "File not found - D:NOPE.TXT", {"OLD.ZIP"}},
        {"pkzip -x A:NEW D:REPORT.TXT", 16, "Invalid switch - -x", {"OLD.ZIP"}},
        {"pkzip A:NEW", 16, "Usage: PKZIP -a ARCHIVE FILE...", {"OLD.ZIP"}},
        {"pkzip -a Q:NEW D:REPORT.TXT", 4, "Invalid drive", {"OLD.ZIP"}},
        {"pkzip -a A:OLD D:REPORT.TXT", 15, "Invalid zip file", {"OLD.ZIP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run(c.line);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_TRUE(contains(result.output, c.printed)) << result.output;
        EXPECT_EQ(folder_names_but_record(world.dest()), c.dest);
        EXPECT_EQ(read_file(world.dest() + "/OLD.ZIP"), "not an archive at all");
    }
}

// An archive with a program before its first member (a self-extracting
// one) is updated by libzip, loaded for it alone; one that deflating does
// not shrink is stored.
TEST_F(PkzipTest, UpdatesASelfExtractingArchiveAndStoresWhatDoesNotDeflate) {
    std::string archive = world.dest() + "/REPORT.ZIP";
    write_file(world.dest() + "/a.txt", "hello\n");
    RunResult made = run_shell("cd '" + world.dest() + "' && zip -q in.zip a.txt && " +
                               "{ printf '#!/bin/sh\\nexit 0\\n'; cat in.zip; } > REPORT.ZIP && " +
                               "zip -q -A REPORT.ZIP && rm in.zip a.txt");
    ASSERT_EQ(made.status, 0) << made.output;
    RunResult update = world.run("pkzip -a A:REPORT  D:\\REPORT.DOC ");
    EXPECT_EQ(update.status, 0) << update.output;
    EXPECT_TRUE(contains(update.output, "  Adding: REPORT.DOC  Storing (0%), done."))
        << update.output;
    expect_sound(archive);
    EXPECT_EQ(members(archive), (std::vector<std::string>{"REPORT.DOC", "a.txt"}));
    EXPECT_EQ(member_bytes(archive, "REPORT.DOC"), read_file(world.source() + "/Report.doc"));
    EXPECT_EQ(member_bytes(archive, "a.txt"), "hello\n");

    RunResult plain = world.run("pkzip -a A:DOC  D:\\REPORT.DOC ");
    EXPECT_TRUE(contains(plain.output, "  Adding: REPORT.DOC  Storing (0%), done."))
        << plain.output;
    RunResult listed = run_shell("unzip -v '" + world.dest() + "/DOC.ZIP'");
    EXPECT_TRUE(contains(listed.output, "Stored")) << listed.output;
}

TEST_F(PkzipTest, AFailedUpdateLeavesTheOldArchiveWhole) {
    if (geteuid() != 0 || mount("tmpfs", world.dest().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    ASSERT_EQ(world.run("pkzip -a A:REPORT D:REPORT.TXT").status, 0);
    std::string archive = world.dest() + "/REPORT.ZIP";
    std::string before = read_file(archive);
    write_file(world.source() + "/report.bin", random_bytes(100 * 1024, 3));
    RunResult result = world.run("pkzip -a A:REPORT D:REPORT.BIN");
    EXPECT_EQ(result.status, 14) << result.output;
    EXPECT_TRUE(contains(result.output, "Insufficient disk space")) << result.output;
    EXPECT_EQ(read_file(archive), before);
    EXPECT_EQ(folder_names_but_record(world.dest()), std::vector<std::string>{"REPORT.ZIP"});
    expect_sound(archive);
}

}  // namespace
