// CHKDSK's report in DOS's layout from the volume's own figures, and
// DOTHEWORK on each kind of drive.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "command_runner.h"

namespace {

long long figure(const std::string& output, const std::string& text) {
    std::smatch match;
    std::regex line("\\n *([0-9]+) " + text + "\\n");
    if (!std::regex_search(output, match, line))
        return -1;
    return std::stoll(match[1]);
}

TEST(ChkdskTest, ReportsASmallFileSystemExactly) {
    CommandWorld world;
    if (geteuid() != 0 || mount("tmpfs", world.dest().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    write_file(world.dest() + "/ONE.TXT", "x");
    write_file(world.dest() + "/TWO.BIN", std::string(5000, 'y'));
    write_file(world.dest() + "/.hidden", "h");
    mkdir((world.dest() + "/SUB").c_str(), 0755);
    write_file(world.dest() + "/SUB/THREE.TXT", "z");
    RunResult result = world.run("chkdsk A: /f");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(figure(result.output, "bytes total disk space"), 65536) << result.output;
    EXPECT_EQ(figure(result.output, "bytes in 1 hidden files"), 4096) << result.output;
    EXPECT_EQ(figure(result.output, "bytes in 1 directories"), 4096) << result.output;
    EXPECT_EQ(figure(result.output, "bytes in 3 user files"), 4096 + 8192 + 4096) << result.output;
    EXPECT_EQ(figure(result.output, "bytes in each allocation unit"), 4096) << result.output;
    EXPECT_EQ(figure(result.output, "total allocation units on disk"), 16) << result.output;
    long long available = figure(result.output, "bytes available on disk");
    long long units = figure(result.output, "available allocation units on disk");
    EXPECT_GT(units, 0) << result.output;
    EXPECT_EQ(available, units * 4096) << result.output;
    // The same figures DIR reports as free.
    RunResult dir = world.run("dir a:");
    EXPECT_TRUE(contains(dir.output, std::to_string(available) + " bytes free")) << dir.output;
}

TEST(ChkdskTest, RefusesAsTheTableSays) {
    CommandWorld world;
    const struct {
        const char* line;
        int status;
        const char* printed;
    } cases[] = {
        {"chkdsk a:", 0, "bytes total disk space"},
        {"CHKDSK", 0, "bytes available on disk"},
        {"chkdsk q:", 255, "Invalid drive"},
        {"chkdsk a: /x", 255, "Invalid switch - /X"},
        {"chkdsk a:\\sub", 255, "Invalid parameter - a:\\sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult result = world.run(c.line);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_TRUE(contains(result.output, c.printed)) << result.output;
    }
}

TEST(DotheworkTest, ActsByTheKindOfDrive) {
    CommandWorld world;
    std::string changer = world.root() + "/changer";
    std::string image = world.root() + "/disk.img";
    ASSERT_EQ(run_shell("MTOOLSRC=/dev/null mformat -C -i '" + image + "' -f 1440 ::").status, 0);
    ASSERT_EQ(run_shell("echo hi > '" + world.root() +
                        "/hi.txt' && MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 "
                        "mcopy -i '" +
                        image + "' '" + world.root() + "/hi.txt' ::HI.TXT")
                  .status,
              0);
    world.env["DFILL_DRIVE_B"] = "changer:" + changer;
    world.env["DFILL_DRIVE_E"] = image;
    const struct {
        const char* line;
        const char* keys;
        int status;
        const char* printed;
        bool formats;  // this row formats the image; it stays blank afterwards
    } cases[] = {
        {"dothework A: /u", "", 1, "DOTHEWORK cannot prepare a host folder as a diskette", false},
        {"dothework B: /u", "", 0, "Diskette DISK002.IMG is now in drive B:", false},
        {"dothework E: /u", "n", 1, "Are you sure (Y/N)?N", false},
        {"dothework E: /u", "y", 0, "Format complete", true},
        {"dothework Q: /u", "", 1, "Invalid drive", false},
        {"dothework A: /x", "", 1, "Invalid switch - /X", false},
        {"dothework", "", 1, "Required parameter missing", false},
    };
    bool formatted = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " answering " + c.keys);
        RunResult result = world.run(c.line, c.keys);
        formatted = formatted || c.formats;
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_TRUE(contains(result.output, c.printed)) << result.output;
        RunResult listing =
            run_shell("MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 mdir -b -i '" + image + "' ::");
        EXPECT_EQ(contains(listing.output, "HI.TXT"), !formatted) << listing.output;
    }
    EXPECT_TRUE(file_exists(changer + "/DISK001.IMG"));
    EXPECT_TRUE(file_exists(changer + "/DISK002.IMG"));
}

TEST(DotheworkTest, MakesTheDisketteSizeTheDriveIsSetTo) {
    CommandWorld world;
    std::string changer = world.root() + "/changer";
    std::string image = world.root() + "/disk.img";
    ASSERT_EQ(run_shell("MTOOLSRC=/dev/null mformat -C -i '" + image + "' -f 1440 ::").status, 0);
    world.env["DFILL_DRIVE_B"] = "changer:" + changer;
    world.env["DFILL_FORMAT_B"] = "720K";
    world.env["DFILL_DRIVE_E"] = image;
    world.env["DFILL_FORMAT_E"] = "360k";
    expect_run(world.run("dothework B: /u"), 0, {"Diskette DISK002.IMG is now in drive B:"});
    expect_run(world.run("dothework E: /u", "y"), 0, {"Format complete"});
    struct stat st;
    ASSERT_EQ(stat((changer + "/DISK001.IMG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 737280);
    ASSERT_EQ(stat((changer + "/DISK002.IMG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 737280);
    ASSERT_EQ(stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 368640);
    expect_run(world.run("chkdsk e:"), 0, {"362496 bytes available on disk"});

    world.env["DFILL_FORMAT_E"] = "1.4M";
    RunResult refused = world.run("dir e:");
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_TRUE(contains(refused.output, "DFILL_FORMAT_E=1.4M: not a diskette size"))
        << refused.output;
}

}  // namespace
