// The bundled commands on a FAT diskette image, run as the real programs
// (COMMAND.COM /c LINE) with drive B: set to an image: DIR, COPY to and from
// the image and to NUL, ERASE and DEL, XCOPY of a file that does not fit,
// CHKDSK with and without /F, PKZIP -a on the image, DOTHEWORK; and a
// missing or foreign image. After every write the image must pass fsck.fat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "hostdos/fat/mtools_run.h"
#include "image_test_support.h"
#include "process_run.h"

namespace {

// Runs COMMAND.COM /c line in folder cwd with B: set to image and the keys
// given on standard input.
ProcessResult run_line(const std::string& cwd, const std::string& image, const std::string& line,
                       const std::string& keys = std::string()) {
    ProcessOptions options;
    options.program = std::string(DFILL_Z_DIR) + "/COMMAND.COM";
    options.cwd = cwd;
    options.unset = user_dos_settings();
    options.env = {{"DFILL_DRIVE_A", cwd},  // keeps the user's own changer out of it
                   {"DFILL_DRIVE_B", image}};
    options.input_from = ProcessInput::text;
    options.input = keys;
    options.capture_errors = true;
    ProcessResult result = run_process({"COMMAND.COM", "/c", line}, options);
    if (result.input_refused)
        ADD_FAILURE() << "cannot type the keys";
    return result;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CommandsOnImage : public ::testing::Test {
   public:
    void SetUp() override {
        src = folder.root() + "/src";
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        write_host_file(src + "/HELLO.TXT", "hello, diskette\r\n");
        write_host_file(src + "/BIG.DAT", pattern_bytes(1000000, 1));
        write_host_file(src + "/HUGE.DAT", pattern_bytes(1500000, 2));
        write_host_file(src + "/REST.DAT", pattern_bytes(500000, 3));
        image = folder.root() + "/b.img";
        make_test_diskette(image);
        put_on_image("OLD.TXT", "old contents\r\n");
        put_on_image("LOG.TXT", "a log\r\n");
    }
    void put_on_image(const std::string& name, const std::string& bytes) {
        std::string host = folder.root() + "/put";
        write_host_file(host, bytes);
        ASSERT_EQ(mtools({"mcopy", "-o", "-i", image, host, "::" + name}), 0);
        unlink(host.c_str());
    }
    std::string on_image(const std::string& name) {
        std::string bytes;
        return mtools({"mtype", "-i", image, "::" + name}, &bytes) == 0 ? bytes : "(missing)";
    }
    std::string listing() {
        std::string names;
        mtools({"mdir", "-b", "-i", image, "::"}, &names);
        return names;
    }
    ProcessResult run(const std::string& line, const std::string& keys = std::string()) {
        return run_line(src, image, line, keys);
    }

    ScratchFolder folder;
    std::string src, image;
};

// Each row runs one line on a fresh image holding OLD.TXT and LOG.TXT.
TEST_F(CommandsOnImage, EachCommandOnAnImage) {
    struct Row {
        const char* line;
        const char* keys;
        bool succeeds;
        std::vector<std::string> printed;
        std::function<void(CommandsOnImage&)> check;
    } rows[] = {
        {"DIR B:",
         "",
         true,
         {"Volume Serial Number is 1234-5678", "OLD      TXT", "LOG      TXT",
          "1456640 bytes free"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/OLD.TXT\n::/LOG.TXT\n"); }},
        {"COPY HELLO.TXT B:",
         "",
         true,
         {"1 File(s) copied"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.on_image("HELLO.TXT"), "hello, diskette\r\n"); }},
        {"COPY B:OLD.TXT FROMB.TXT",
         "",
         true,
         {"1 File(s) copied"},
         [](CommandsOnImage& t) {
             EXPECT_EQ(read_file(t.src + "/FROMB.TXT"), "old contents\r\n");
         }},
        {"COPY B:OLD.TXT NUL",
         "",
         true,
         {"1 File(s) copied"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/OLD.TXT\n::/LOG.TXT\n"); }},
        {"ERASE B:OLD.TXT",
         "",
         true,
         {},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/LOG.TXT\n"); }},
        {"DEL B:LOG.TXT",
         "",
         true,
         {},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/OLD.TXT\n"); }},
        {"ERASE B:*.*",
         "y",
         true,
         {"Are you sure (Y/N)?"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), ""); }},
        {"ERASE B:*.*",
         "n",
         true,
         {"Are you sure (Y/N)?"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/OLD.TXT\n::/LOG.TXT\n"); }},
        {"ERASE B:NOPE.TXT", "", false, {"File not found"}, nullptr},
        {"XCOPY BIG.DAT B:",
         "",
         true,
         {"1 File(s) copied"},
         [](CommandsOnImage& t) {
             EXPECT_TRUE(t.on_image("BIG.DAT") == pattern_bytes(1000000, 1));
         }},
        {"XCOPY HUGE.DAT B:",
         "",
         false,
         {"Insufficient disk space"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/OLD.TXT\n::/LOG.TXT\n"); }},
        {"CHKDSK B:",
         "",
         true,
         {"1457664 bytes total disk space", "1456640 bytes available on disk"},
         nullptr},
        {"PKZIP -a B:HELLO.ZIP HELLO.TXT",
         "",
         true,
         {},
         [](CommandsOnImage& t) {
             std::string zip = t.folder.root() + "/hello.zip";
             ASSERT_EQ(mtools({"mcopy", "-i", t.image, "::HELLO.ZIP", zip}), 0);
             std::string test;
             EXPECT_EQ(run_fat_tool({"unzip", "-t", zip}, &test), 0) << test;
             EXPECT_TRUE(contains(test, "HELLO.TXT")) << test;
         }},
        {"DOTHEWORK B: /U",
         "y",
         true,
         {"Are you sure (Y/N)?"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), ""); }},
        {"DOTHEWORK B: /U",
         "n",
         false,
         {"Are you sure (Y/N)?"},
         [](CommandsOnImage& t) { EXPECT_EQ(t.listing(), "::/OLD.TXT\n::/LOG.TXT\n"); }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(std::string(row.line) + " keys " + row.keys);
        make_test_diskette(image);
        put_on_image("OLD.TXT", "old contents\r\n");
        put_on_image("LOG.TXT", "a log\r\n");
        unlink((src + "/FROMB.TXT").c_str());

        ProcessResult result = run(row.line, row.keys);
        EXPECT_EQ(result.status == 0, row.succeeds) << result.output;
        for (const std::string& text : row.printed) {
            EXPECT_TRUE(contains(result.output, text)) << "no \"" << text << "\" in:\n"
                                                       << result.output;
        }
        if (row.check)
            row.check(*this);
        std::string report;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
        for (const std::string& slot : raw_root_slots(image)) {
            EXPECT_NE(slot[11], 0x0F) << "a long-name entry";
        }
    }
}

// A read-only, hidden or system file on the diskette: COPY and XCOPY onto
// it say "Access denied" and leave its bytes and its bits as they were.
TEST_F(CommandsOnImage, AProtectedFileIsNotCopiedOnto) {
    for (const char* bit : {"+r", "+h", "+s"}) {
        for (const char* line : {"COPY HELLO.TXT B:OLD.TXT", "XCOPY HELLO.TXT B:OLD.TXT"}) {
            SCOPED_TRACE(std::string(bit) + ": " + line);
            make_test_diskette(image);
            put_on_image("OLD.TXT", "old contents\r\n");
            ASSERT_EQ(mtools({"mattrib", "-i", image, bit, "::OLD.TXT"}), 0);
            std::string letters = mattrib_letters(image, "\\OLD.TXT");
            std::string before = read_file(image);

            ProcessResult result = run(line);
            EXPECT_NE(result.status, 0) << result.output;
            EXPECT_TRUE(contains(result.output, "Access denied")) << result.output;
            EXPECT_TRUE(read_file(image) == before) << "the diskette changed";
            EXPECT_EQ(on_image("OLD.TXT"), "old contents\r\n");
            EXPECT_EQ(mattrib_letters(image, "\\OLD.TXT"), letters);
        }
    }
}

TEST_F(CommandsOnImage, ChkdskFindsDamageAndFixesItWithF) {
    std::string bytes = read_file(image);
    bytes[512 + 9 * 512 + 100] = '\x5A';  // the two FATs differ
    write_host_file(image, bytes);

    ProcessResult check = run("CHKDSK B:");
    EXPECT_NE(check.status, 0) << check.output;
    EXPECT_EQ(read_file(image), bytes);

    ProcessResult fix = run("CHKDSK B: /F");
    EXPECT_EQ(fix.status, 0) << fix.output;
    EXPECT_TRUE(fsck_clean(image));
    EXPECT_EQ(on_image("OLD.TXT"), "old contents\r\n");
}

TEST_F(CommandsOnImage, PkzipUpdatesTheArchiveOnTheImageOrLeavesItWhole) {
    ASSERT_EQ(run("PKZIP -a B:DATA.ZIP HELLO.TXT").status, 0);
    ProcessResult grow = run("PKZIP -a B:DATA.ZIP REST.DAT");
    ASSERT_EQ(grow.status, 0) << grow.output;
    std::string zip = folder.root() + "/data.zip";
    ASSERT_EQ(mtools({"mcopy", "-o", "-i", image, "::DATA.ZIP", zip}), 0);
    std::string test;
    EXPECT_EQ(run_fat_tool({"unzip", "-t", zip}, &test), 0) << test;
    EXPECT_TRUE(contains(test, "HELLO.TXT") && contains(test, "REST.DAT")) << test;

    // The random bytes of BIG.DAT do not shrink: the archive cannot hold it.
    std::string before = read_file(image);
    ProcessResult full = run("PKZIP -a B:DATA.ZIP BIG.DAT");
    EXPECT_NE(full.status, 0) << full.output;
    EXPECT_EQ(read_file(image), before);
    EXPECT_TRUE(fsck_clean(image));
}

// A folder takes a cluster: when the folders a destination needs, or the
// file after them, find no room, nothing made for the file stays.
TEST_F(CommandsOnImage, FoldersWithoutRoomLeaveNothingMade) {
    write_host_file(src + "/EMPTY.TXT", "");
    write_host_file(src + "/ONE.TXT", "1");
    struct Row {
        std::uint32_t clusters_left;
        const char* line;
        int status;
        const char* printed;
    } rows[] = {
        {1, "XCOPY EMPTY.TXT B:SUB\\DEEP\\", 4, "Insufficient disk space"},
        {2, "XCOPY ONE.TXT B:SUB\\DEEP\\", 4, "Insufficient disk space"},
        {1, "PKZIP -a B:SUB\\ONE.ZIP ONE.TXT", 14, "Insufficient disk space"},
        {2, "XCOPY EMPTY.TXT B:SUB\\DEEP\\", 0, "1 File(s) copied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        make_test_diskette(image);
        put_on_image("FILLER.DAT", std::string((2847 - row.clusters_left) * 512, 'f'));
        ImageTree before = image_files(image);
        ProcessResult result = run(row.line);
        EXPECT_EQ(result.status, row.status) << result.output;
        EXPECT_TRUE(contains(result.output, row.printed)) << result.output;
        std::string report;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
        ImageTree after = image_files(image);
        if (row.status == 0) {
            EXPECT_TRUE(after.count("\\SUB\\DEEP\\EMPTY.TXT"));
        } else {
            EXPECT_TRUE(after == before) << "something was left on the diskette";
            EXPECT_EQ(fsck_used_clusters(image), 2847 - static_cast<long>(row.clusters_left));
        }
    }
}

// With the root full, a folder still takes files: DIR of it shows the
// drive's free bytes, as DOS does, and DIR of the root shows none.
TEST_F(CommandsOnImage, DirOfAFolderShowsTheFreeBytesWhenTheRootIsFull) {
    make_test_diskette(image);
    ASSERT_EQ(mtools({"mmd", "-i", image, "::SUB"}), 0);
    std::vector<std::string> files = {"mcopy", "-i", image};
    for (int i = 0; i < 223; ++i) {
        std::string path = folder.root() + "/F" + std::to_string(i);
        write_host_file(path, "");
        files.push_back(path);
    }
    files.push_back("::");
    ASSERT_EQ(mtools(files), 0);
    ProcessResult root = run("DIR B:\\");
    EXPECT_TRUE(contains(root.output, " 0 bytes free")) << root.output;
    ProcessResult sub = run("DIR B:\\SUB");
    EXPECT_TRUE(contains(sub.output, " 1457152 bytes free")) << sub.output;
    ProcessResult copied = run("COPY HELLO.TXT B:\\SUB");
    EXPECT_TRUE(contains(copied.output, "1 File(s) copied")) << copied.output;
    sub = run("DIR B:\\SUB");
    EXPECT_TRUE(contains(sub.output, " 1456640 bytes free")) << sub.output;
}

TEST_F(CommandsOnImage, ADisketteAnotherProgramHoldsIsBusy) {
    // This process holds the image's lock, as another program writing to it
    // would: the commands wait their time, then say so and fail.
    int held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::string before = read_file(image);
    for (const char* line : {"XCOPY HELLO.TXT B:", "DIR B:"}) {
        SCOPED_TRACE(line);
        ProcessResult result = run(line);
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_TRUE(contains(result.output, "Not ready")) << result.output;
        EXPECT_TRUE(contains(result.output, "busy")) << result.output;
    }
    close(held);
    EXPECT_TRUE(read_file(image) == before);
    ProcessResult after = run("XCOPY HELLO.TXT B:");
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(on_image("HELLO.TXT"), "hello, diskette\r\n");
}

TEST_F(CommandsOnImage, AMissingOrForeignImageGivesAMessage) {
    struct Row {
        const char* what;
        const char* name;
        const char* bytes;                  // null: the image is missing
        std::vector<std::string> messages;  // any of them, in DOS's words
    } rows[] = {
        {"missing", "none.img", nullptr, {"Not ready"}},
        {"foreign", "text.img", "this is no diskette", {"Invalid media type", "General failure"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = folder.root() + "/" + row.name;
        if (row.bytes)
            write_host_file(path, row.bytes);
        for (const char* line : {"DIR B:", "COPY HELLO.TXT B:", "CHKDSK B:"}) {
            SCOPED_TRACE(line);
            ProcessResult result = run_line(src, path, line);
            EXPECT_NE(result.status, 0) << result.output;
            bool said = false;
            for (const std::string& message : row.messages)
                said = said || contains(result.output, message);
            EXPECT_TRUE(said) << result.output;
        }
        if (row.bytes) {
            EXPECT_EQ(read_file(path), row.bytes);
        } else {
            EXPECT_FALSE(file_exists(path));
        }
    }
}

}  // namespace
