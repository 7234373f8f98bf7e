// A FAT diskette image as a volume: free space, names, storing, reading and
// removing files, checking and formatting, and images that are missing or
// no FAT diskette at all; and a range of a file stored, there and on a host
// folder. What the volume did is checked independently with
// fsck.fat, mtools and the raw directory slots.
#include "hostdos/volumes/image_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "hostdos/host/sha256.h"
#include "hostdos/records/record_file.h"
#include "hostdos/volumes/host_folder_volume.h"
#include "image_test_support.h"

namespace {

const std::int64_t blank_free_bytes = 1457664;

class ImageVolumeTest : public ::testing::Test {
   protected:
    void SetUp() override {
        image = folder.root() + "/disk.img";
        make_test_diskette(image);
        volume = make_image_volume(image);
        ASSERT_TRUE(volume);
    }
    // A host file with `size` bytes of its own, ready to store.
    std::string host_file(const std::string& name, std::size_t size, unsigned seed = 7) {
        std::string path = folder.root() + "/" + name;
        write_host_file(path, pattern_bytes(size, seed));
        return path;
    }
    std::int64_t free_bytes() {
        VolumeSpace space;
        std::string message;
        EXPECT_EQ(volume->free_space(&space, &message), 0) << message;
        return space.free_bytes();
    }
    int store(const std::string& dir, const std::string& name, const std::string& source,
              std::string* message = nullptr) {
        std::string ignored;
        return volume->store_file(dir, name, name, source, 0, message ? message : &ignored);
    }
    std::string contents(const std::string& path) {
        HostFile file;
        std::string message;
        EXPECT_EQ(volume->open_for_reading(path, &file, &message), 0) << message;
        return read_file(file.path);
    }
    std::vector<std::string> names(const std::string& dir) {
        std::vector<DosEntry> entries;
        EXPECT_EQ(volume->list_directory(dir, &entries), 0);
        std::vector<std::string> out;
        for (const DosEntry& e : entries) out.push_back(e.dos_name);
        return out;
    }

    ScratchFolder folder;
    std::string image;
    std::unique_ptr<Volume> volume;
};

TEST_F(ImageVolumeTest, BlankDisketteReportsItsFigures) {
    VolumeSpace space;
    std::string message;
    ASSERT_EQ(volume->free_space(&space, &message), 0) << message;
    EXPECT_EQ(space.total_clusters, 2847u);
    EXPECT_EQ(space.available_clusters, 2847u);
    EXPECT_EQ(space.sectors_per_cluster, 1u);
    EXPECT_EQ(space.bytes_per_sector, 512u);
    EXPECT_EQ(space.free_bytes(), blank_free_bytes);
    std::string label;
    std::uint32_t serial = 0;
    ASSERT_EQ(volume->label(&label, &serial), 0);
    EXPECT_EQ(label, "");
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_TRUE(names("\\").empty());
    EXPECT_EQ(volume->kind(), VolumeKind::Image);
}

TEST_F(ImageVolumeTest, FreeSpaceFallsByWholeClustersAndAgreesWithFsck) {
    struct Row {
        const char* name;
        std::size_t size;
        std::int64_t cost;  // bytes of free space the file takes
    } rows[] = {
        {"EMPTY.DAT", 0, 0},     {"ONE.DAT", 1, 512},       {"SECTOR.DAT", 512, 512},
        {"OVER.DAT", 513, 1024}, {"TEN.DAT", 10000, 10240}, {"BIG.DAT", 300000, 300032},
    };
    std::int64_t expected = blank_free_bytes;
    unsigned seed = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string message;
        ASSERT_EQ(store("\\", row.name, host_file(row.name, row.size, seed++), &message), 0)
            << message;
        expected -= row.cost;
        EXPECT_EQ(free_bytes(), expected);
        EXPECT_EQ(fsck_used_clusters(image), (blank_free_bytes - expected) / 512);
        EXPECT_TRUE(fsck_clean(image));
    }
}

TEST_F(ImageVolumeTest, FullRootDirectoryReportsNoFreeSpace) {
    // 224 empty files fill the root of a diskette without a label.
    std::vector<std::string> argv = {"mcopy", "-i", image};
    for (int i = 0; i < 224; ++i) {
        std::string name = "F" + std::to_string(i);
        std::string path = folder.root() + "/" + name;
        write_host_file(path, "");
        argv.push_back(path);
    }
    argv.push_back("::");
    std::string output;
    ASSERT_EQ(mtools(argv, &output), 0) << output;

    VolumeSpace space;
    std::string message;
    ASSERT_EQ(volume->free_space(&space, &message), 0) << message;
    EXPECT_EQ(space.available_clusters, 0u);
    EXPECT_EQ(space.total_clusters, 2847u);

    // A new file is refused and the image is left as it was; replacing a
    // file that is there still works, since it needs no new slot.
    std::string before = read_file(image);
    EXPECT_EQ(store("\\", "NEW.TXT", host_file("new", 100), &message), dos_insufficient_space);
    EXPECT_EQ(message, "Insufficient disk space");
    EXPECT_EQ(read_file(image), before);
    ASSERT_EQ(store("\\", "F7", host_file("f7", 2000, 3), &message), 0) << message;
    EXPECT_EQ(contents("\\F7"), pattern_bytes(2000, 3));
    EXPECT_TRUE(fsck_clean(image));

    // A subdirectory grows by a cluster when its slots run out.
    ASSERT_EQ(mtools({"mdel", "-i", image, "::F0"}), 0);
    ASSERT_EQ(mtools({"mmd", "-i", image, "::SUB"}), 0);
    for (int i = 0; i < 20; ++i) {
        std::string name = "S" + std::to_string(i) + ".TXT";
        ASSERT_EQ(store("\\SUB", name, host_file(name, 10, static_cast<unsigned>(i)), &message), 0)
            << name << ": " << message;
    }
    EXPECT_EQ(names("\\SUB").size(), 22u);
    EXPECT_TRUE(fsck_clean(image));
}

// The room a new file has where it is to go: a full root takes no new
// entry, a full folder grows by a cluster first, and folders not made yet
// take a cluster each; the drive alone has every free cluster. What is
// reported is what the writer then stores there, to the byte.
TEST_F(ImageVolumeTest, TheRoomForANewFileIsTheRoomWhereItGoes) {
    std::vector<std::string> root = {"mcopy", "-i", image};
    std::vector<std::string> sub = {"mcopy", "-i", image};
    for (int i = 0; i < 222 + 14; ++i) {
        std::string path = folder.root() + "/F" + std::to_string(i);
        write_host_file(path, "");
        (i < 222 ? root : sub).push_back(path);
    }
    root.push_back("::");
    sub.push_back("::SUB");
    std::string output;
    ASSERT_EQ(mtools({"mmd", "-i", image, "::SUB", "::OK"}, &output), 0) << output;
    ASSERT_EQ(mtools(root, &output), 0) << output;  // the root is full
    ASSERT_EQ(mtools(sub, &output), 0) << output;   // and so is SUB's one cluster
    const std::uint64_t free_clusters = 2845;       // SUB and OK take one each
    struct Row {
        const char* dir;
        std::uint64_t available;
    } rows[] = {
        {"", free_clusters},
        {"\\", 0},
        {"\\NEW", 0},  // no slot for the folder in the root
        {"\\OK", free_clusters},
        {"\\OK\\NEW\\DEEP", free_clusters - 2},
        {"\\SUB", free_clusters - 1},
        {"\\SUB\\NEW", free_clusters - 2},
        {"\\F7\\NEW", 0},          // a file is in the way
        {"\\OK\\TOOLONGNAME", 0},  // no 8.3 name
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dir);
        VolumeSpace space;
        std::string message;
        ASSERT_EQ(volume->free_space_for(row.dir, &space, &message), 0) << message;
        EXPECT_EQ(space.available_clusters, row.available);
        EXPECT_EQ(space.total_clusters, 2847u);
    }
    EXPECT_EQ(free_bytes(), 0);

    std::string message;
    ASSERT_EQ(volume->make_directory("\\SUB\\NEW", &message), 0) << message;
    std::int64_t room = static_cast<std::int64_t>(free_clusters - 2) * 512;
    EXPECT_EQ(store("\\SUB\\NEW", "OVER.DAT", host_file("over", room + 1), &message),
              dos_insufficient_space);
    ASSERT_EQ(store("\\SUB\\NEW", "ROOM.DAT", host_file("room", room), &message), 0) << message;
    VolumeSpace space;
    ASSERT_EQ(volume->free_space_for("", &space, &message), 0) << message;
    EXPECT_EQ(space.available_clusters, 0u);
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(ImageVolumeTest, NamesAreStoredAsUpperCaseShortNamesOnly) {
    std::string message;
    ASSERT_EQ(store("\\", "readme.txt", host_file("readme.txt", 40), &message), 0) << message;
    ASSERT_EQ(store("\\", "NOEXT", host_file("noext", 40), &message), 0) << message;
    EXPECT_EQ(names("\\"), (std::vector<std::string>{"README.TXT", "NOEXT"}));

    // No long-name slot (attribute 0x0F) and no case bits (byte 12).
    int used = 0;
    for (const std::string& slot : raw_root_slots(image)) {
        if (slot[0] == 0)
            break;
        ++used;
        EXPECT_NE(slot[11], 0x0F);
        EXPECT_EQ(slot[12], 0);
    }
    EXPECT_EQ(used, 2);
    std::string listing;
    ASSERT_EQ(mtools({"mdir", "-b", "-i", image, "::"}, &listing), 0);
    EXPECT_EQ(listing, "::/README.TXT\n::/NOEXT\n");

    struct Row {
        const char* name;
    } refused[] = {{"LONGFILENAME.TXT"}, {"A.TEXT"}, {"A B.TXT"}, {"A+B.TXT"}, {"CON"},
                   {"AUX.TXT"},          {""},       {".TXT"},    {"A."},      {"A*.TXT"}};
    std::string before = read_file(image);
    std::string source = host_file("source", 10);
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(store("\\", row.name, source, &message), 0);
        EXPECT_FALSE(message.empty());
    }
    EXPECT_EQ(read_file(image), before);
}

TEST_F(ImageVolumeTest, LongNamesMadeElsewhereShowAsTheirShortAliases) {
    std::string host = host_file("Quarterly Report.text", 3000, 4);
    ASSERT_EQ(mtools({"mcopy", "-i", image, host, "::Quarterly Report.text"}), 0);
    std::vector<std::string> listed = names("\\");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], "QUARTE~1.TEX");
    EXPECT_EQ(contents("\\QUARTE~1.TEX"), pattern_bytes(3000, 4));
    std::string message;
    ASSERT_EQ(volume->remove_file("\\QUARTE~1.TEX", &message), 0) << message;
    EXPECT_TRUE(names("\\").empty());
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(ImageVolumeTest, RelativeSourcesThatLookLikeOptionsOrDrivesAreFilesStill) {
    // Each test runs in a process of its own, so changing folder is safe.
    ASSERT_EQ(chdir(folder.root().c_str()), 0);
    struct Row {
        const char* source;
        const char* name;
    } rows[] = {{"-o", "DASH.TXT"}, {"b:data", "COLON.TXT"}, {"::x", "TWO.TXT"}};
    unsigned seed = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        write_host_file(folder.root() + "/" + row.source, pattern_bytes(900, seed));
        std::string message;
        ASSERT_EQ(store("\\", row.name, row.source, &message), 0) << message;
        EXPECT_EQ(contents(std::string("\\") + row.name), pattern_bytes(900, seed));
        ++seed;
    }
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(ImageVolumeTest, StoredFilesReadBackWithTheirBytesAndTimes) {
    ASSERT_EQ(mtools({"mmd", "-i", image, "::SUB"}), 0);
    std::string source = host_file("data", 70000, 11);
    const std::int64_t when = 1000000000;  // an even second: DOS keeps two-second steps
    std::string message;
    ASSERT_EQ(volume->store_file("\\SUB", "DATA.BIN", "data", source, when, &message), 0)
        << message;
    EXPECT_EQ(read_file(source), pattern_bytes(70000, 11));  // the source is untouched

    EXPECT_EQ(names("\\SUB"), (std::vector<std::string>{".", "..", "DATA.BIN"}));
    DosEntry entry;
    ASSERT_EQ(volume->stat_entry("\\SUB\\DATA.BIN", &entry), 0);
    EXPECT_EQ(entry.size, 70000);
    EXPECT_EQ(entry.mtime, when);
    EXPECT_EQ(entry.attribute & 0x10, 0);
    ASSERT_EQ(volume->stat_entry("\\SUB", &entry), 0);
    EXPECT_EQ(entry.attribute & 0x10, 0x10);
    EXPECT_EQ(entry.size, 0);

    std::string temporary;
    {
        HostFile file;
        ASSERT_EQ(volume->open_for_reading("\\SUB\\DATA.BIN", &file, &message), 0) << message;
        EXPECT_EQ(read_file(file.path), pattern_bytes(70000, 11));
        struct stat st;
        ASSERT_EQ(stat(file.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, when);
        temporary = file.path;
    }
    EXPECT_FALSE(file_exists(temporary));
    EXPECT_TRUE(fsck_clean(image));

    // Streamed, the bytes go straight to where they are wanted, a file or
    // the null device, with no temporary copy: a TMPDIR that could hold
    // none changes nothing.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string saved_tmpdir = tmpdir ? tmpdir : "";
    setenv("TMPDIR", (folder.root() + "/no such folder").c_str(), 1);
    std::string out_path = folder.root() + "/streamed";
    for (const char* to : {"a file", "the null device"}) {
        SCOPED_TRACE(to);
        bool to_file = std::string(to) == "a file";
        int out = to_file ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                          : open("/dev/null", O_WRONLY);
        ASSERT_GE(out, 0);
        bool write_failed = true;
        EXPECT_EQ(volume->read_file("\\SUB\\DATA.BIN", out, &write_failed, &message), 0) << message;
        EXPECT_FALSE(write_failed);
        close(out);
    }
    EXPECT_TRUE(read_file(out_path) == pattern_bytes(70000, 11));
    if (tmpdir)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");

    struct Row {
        const char* path;
        int error;
    } missing[] = {{"\\NOPE.TXT", dos_file_not_found},
                   {"\\NODIR\\DATA.BIN", dos_path_not_found},
                   {"\\SUB\\DATA.BIN\\X", dos_path_not_found},
                   {"\\SUB", dos_access_denied}};
    for (const Row& row : missing) {
        SCOPED_TRACE(row.path);
        HostFile file;
        EXPECT_EQ(volume->open_for_reading(row.path, &file, &message), row.error);
        bool write_failed = false;
        EXPECT_EQ(volume->read_file(row.path, 1, &write_failed, &message), row.error);
    }
}

TEST_F(ImageVolumeTest, AFileThatDoesNotFitIsRefusedWithNothingLeft) {
    std::string message;
    // Exactly the free space fits; one byte more does not.
    ASSERT_EQ(store("\\", "FIRST.DAT", host_file("first", 1000000, 1), &message), 0) << message;
    std::int64_t left = free_bytes();
    std::string before = read_file(image);
    EXPECT_EQ(
        store("\\", "OVER.DAT", host_file("over", static_cast<std::size_t>(left) + 1, 2), &message),
        dos_insufficient_space);
    EXPECT_EQ(message, "Insufficient disk space");
    EXPECT_EQ(read_file(image), before);
    ASSERT_EQ(
        store("\\", "EXACT.DAT", host_file("exact", static_cast<std::size_t>(left), 3), &message),
        0)
        << message;
    EXPECT_EQ(free_bytes(), 0);
    EXPECT_EQ(contents("\\EXACT.DAT"), pattern_bytes(static_cast<std::size_t>(left), 3));
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(ImageVolumeTest, ReplacingAFileKeepsTheOldOneWholeUnlessTheNewOneFitsBesideIt) {
    // The new bytes always go to clusters of their own before the old file
    // is let go, so a replacement that would fit only in the old file's
    // clusters is refused, and the old file stays as it was.
    struct Row {
        const char* what;
        std::size_t old_size, filler, new_size;
        bool stored;
    } rows[] = {
        {"room beside the old file", 100000, 0, 200000, true},
        {"smaller, room beside", 400000, 0, 1000, true},
        {"room beside to the last cluster", 400000, 1000000, 56832, true},
        {"room only once the old file is gone", 400000, 1000000, 450000, false},
        {"smaller than the old file, disk full", 400000, 1057280, 1000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make_test_diskette(image);
        std::string message;
        if (row.filler) {
            ASSERT_EQ(store("\\", "FILLER.DAT", host_file("filler", row.filler, 9), &message), 0)
                << message;
        }
        ASSERT_EQ(store("\\", "ARCHIVE.ZIP", host_file("old", row.old_size, 1), &message), 0)
            << message;
        std::string before = read_file(image);

        int rc = store("\\", "ARCHIVE.ZIP", host_file("new", row.new_size, 2), &message);
        if (row.stored) {
            EXPECT_EQ(rc, 0) << message;
            EXPECT_TRUE(contents("\\ARCHIVE.ZIP") == pattern_bytes(row.new_size, 2));
        } else {
            EXPECT_EQ(rc, dos_insufficient_space);
            EXPECT_EQ(message, "Insufficient disk space");
            EXPECT_TRUE(read_file(image) == before);
        }
        std::vector<std::string> expected = {"ARCHIVE.ZIP"};
        if (row.filler)
            expected.insert(expected.begin(), "FILLER.DAT");
        EXPECT_EQ(names("\\"), expected);  // nothing written aside is left
        std::string report;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
    }
}

TEST_F(ImageVolumeTest, RemovingFiles) {
    std::string message;
    ASSERT_EQ(store("\\", "A.TXT", host_file("a", 5000), &message), 0) << message;
    ASSERT_EQ(store("\\", "LOCKED.TXT", host_file("locked", 10), &message), 0) << message;
    ASSERT_EQ(mtools({"mattrib", "-i", image, "+r", "::LOCKED.TXT"}), 0);
    ASSERT_EQ(mtools({"mmd", "-i", image, "::SUB"}), 0);

    ASSERT_EQ(volume->remove_file("\\A.TXT", &message), 0) << message;
    EXPECT_EQ(free_bytes(), blank_free_bytes - 512 - 512);  // LOCKED.TXT and SUB remain
    EXPECT_TRUE(fsck_clean(image));

    struct Row {
        const char* path;
        int error;
    } refused[] = {{"\\A.TXT", dos_file_not_found},
                   {"\\LOCKED.TXT", dos_access_denied},
                   {"\\SUB", dos_access_denied},
                   {"\\NODIR\\A.TXT", dos_path_not_found}};
    std::string before = read_file(image);
    for (const Row& row : refused) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(volume->remove_file(row.path, &message), row.error);
    }
    // Nor may a read-only file be replaced.
    EXPECT_EQ(store("\\", "LOCKED.TXT", host_file("b", 10), &message), dos_access_denied);
    EXPECT_EQ(read_file(image), before);
}

// A change killed between its allocation tables and its entry (COPY, or
// PKZIP replacing an archive) leaves a chain that no entry reaches. The
// next change of the diskette gives it back first, so that fsck.fat finds
// the diskette clean after it.
TEST_F(ImageVolumeTest, TheNextChangeGivesBackClustersThatNoEntryReaches) {
    struct Row {
        const char* what;
        std::function<int(std::string*)> change;
        std::int64_t used_after;  // bytes the files take after the change
    } rows[] = {
        {"a file stored",
         [&](std::string* m) { return store("\\", "NEW.TXT", host_file("new", 700), m); },
         5120 + 1024 + 1024},
        {"a file removed", [&](std::string* m) { return volume->remove_file("\\OTHER.TXT", m); },
         5120},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make_test_diskette(image);
        std::string message;
        ASSERT_EQ(store("\\", "KEEP.TXT", host_file("keep", 5000), &message), 0) << message;
        ASSERT_EQ(store("\\", "OTHER.TXT", host_file("other", 1000), &message), 0) << message;
        std::string bytes = read_file(image);
        for (std::uint32_t cluster = 100; cluster < 109; ++cluster)
            set_fat12_entry(&bytes, cluster, cluster + 1);
        set_fat12_entry(&bytes, 109, 0xFFF);
        write_host_file(image, bytes);
        std::string report;
        ASSERT_FALSE(fsck_clean(image, &report)) << "no lost clusters to begin with";

        ASSERT_EQ(row.change(&message), 0) << message;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
        EXPECT_EQ(free_bytes(), blank_free_bytes - row.used_after);
        EXPECT_EQ(contents("\\KEEP.TXT"), pattern_bytes(5000, 7));
    }
}

TEST_F(ImageVolumeTest, LabelIsTheRootEntry) {
    make_test_diskette(image, "BACKUP 1");
    std::string label;
    std::uint32_t serial = 0;
    ASSERT_EQ(volume->label(&label, &serial), 0);
    EXPECT_EQ(label, "BACKUP 1");
    std::vector<DosEntry> entries;
    ASSERT_EQ(volume->list_directory("\\", &entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].attribute, 0x08);
    EXPECT_EQ(free_bytes(), blank_free_bytes);
}

TEST_F(ImageVolumeTest, CheckFindsDamageAndRepairMendsIt) {
    std::string message, report;
    ASSERT_EQ(store("\\", "A.TXT", host_file("a", 3000), &message), 0) << message;
    EXPECT_EQ(volume->check_file_system(false, &report), 0) << report;

    // Make the two copies of the allocation table differ.
    std::string bytes = read_file(image);
    bytes[512 + 9 * 512 + 100] = '\x5A';
    write_host_file(image, bytes);
    EXPECT_EQ(volume->check_file_system(false, &report), dos_general_failure);
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(read_file(image), bytes);  // the check alone changes nothing

    EXPECT_EQ(volume->check_file_system(true, &report), 0) << report;
    EXPECT_TRUE(fsck_clean(image));
    EXPECT_EQ(contents("\\A.TXT"), pattern_bytes(3000, 7));
}

TEST_F(ImageVolumeTest, FormatGivesABlankDiskette) {
    std::string message;
    ASSERT_EQ(store("\\", "A.TXT", host_file("a", 300000), &message), 0) << message;
    ASSERT_EQ(format_image(volume.get(), &message), 0) << message;
    EXPECT_EQ(free_bytes(), blank_free_bytes);
    EXPECT_TRUE(names("\\").empty());
    EXPECT_TRUE(fsck_clean(image));
    // The diskette keeps its serial number, by which its files are known.
    std::string label;
    std::uint32_t serial = 0;
    ASSERT_EQ(volume->label(&label, &serial), 0);
    EXPECT_EQ(serial, 0x12345678u);
    // One whose boot sector has none gets a new one.
    std::string bytes = read_file(image);
    bytes[38] = 0;  // no extended boot signature: no serial
    write_host_file(image, bytes);
    ASSERT_EQ(volume->label(&label, &serial), 0);
    ASSERT_EQ(serial, 0u);
    ASSERT_EQ(format_image(volume.get(), &message), 0) << message;
    ASSERT_EQ(volume->label(&label, &serial), 0);
    EXPECT_NE(serial, 0u);

    // Through a link, the image itself is formatted and the link stays.
    ASSERT_EQ(store("\\", "B.TXT", host_file("b", 1000), &message), 0) << message;
    std::string link_path = folder.root() + "/link.img";
    ASSERT_EQ(symlink(image.c_str(), link_path.c_str()), 0);
    auto linked = make_image_volume(link_path);
    ASSERT_EQ(format_image(linked.get(), &message), 0) << message;
    struct stat st;
    ASSERT_EQ(lstat(link_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(names("\\").empty());

    // A missing image is made; a changer is no image.
    std::string fresh = folder.root() + "/new.img";
    auto missing = make_image_volume(fresh);
    ASSERT_EQ(format_image(missing.get(), &message), 0) << message;
    EXPECT_TRUE(fsck_clean(fresh));
    auto changer = make_changer_volume(folder.root() + "/changer");
    EXPECT_NE(format_image(changer.get(), &message), 0);
    EXPECT_FALSE(message.empty());
}

// Larger FAT volumes (a USB stick, a hard disk image): FAT16 with a fixed
// root, written like a diskette; FAT32, whose root is a cluster chain, is
// read (files put there by mtools) and refused for writing.
TEST(LargerVolumes, FiguresAndFilesAgreeWithFsck) {
    struct Row {
        const char* what;
        off_t megabytes;
        std::vector<std::string> format;  // mformat options after -i IMAGE
        std::uint64_t total_clusters;     // as fsck.fat counts them
        bool writable;
    } rows[] = {
        {"FAT16", 16, {"-h", "64", "-s", "32", "-t", "16"}, 32481, true},
        {"FAT32", 40, {"-F", "-h", "64", "-s", "32", "-t", "40"}, 80628, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder folder;
        std::string image = folder.root() + "/disk.img";
        write_host_file(image, "");
        ASSERT_EQ(truncate(image.c_str(), row.megabytes * 1024 * 1024), 0);
        std::vector<std::string> argv = {"mformat", "-i", image};
        argv.insert(argv.end(), row.format.begin(), row.format.end());
        argv.push_back("::");
        std::string output;
        ASSERT_EQ(mtools(argv, &output), 0) << output;
        auto volume = make_image_volume(image);

        std::string message;
        for (int i = 0; i < 40; ++i) {
            std::string name = "FILE" + std::to_string(i) + ".BIN";
            std::string host = folder.root() + "/" + name;
            write_host_file(
                host, pattern_bytes(700 + static_cast<std::size_t>(i), static_cast<unsigned>(i)));
            if (row.writable) {
                ASSERT_EQ(volume->store_file("\\", name, name, host, 0, &message), 0)
                    << name << ": " << message;
            } else {
                ASSERT_EQ(mtools({"mcopy", "-i", image, host, "::" + name}, &output), 0) << output;
            }
        }
        VolumeSpace space;
        ASSERT_EQ(volume->free_space(&space, &message), 0) << message;
        EXPECT_EQ(space.total_clusters, row.total_clusters);
        EXPECT_EQ(static_cast<long>(space.total_clusters - space.available_clusters),
                  fsck_used_clusters(image));
        std::vector<DosEntry> entries;
        ASSERT_EQ(volume->list_directory("\\", &entries), 0);
        EXPECT_EQ(entries.size(), 40u);
        HostFile file;
        ASSERT_EQ(volume->open_for_reading("\\FILE39.BIN", &file, &message), 0) << message;
        EXPECT_EQ(read_file(file.path), pattern_bytes(739, 39));
        EXPECT_TRUE(fsck_clean(image));
        if (!row.writable) {
            std::string before = read_file(image);
            EXPECT_EQ(volume->store_file("\\", "NEW.BIN", "new", folder.root() + "/FILE0.BIN", 0,
                                         &message),
                      dos_write_protected);
            EXPECT_NE(message.find("FAT32"), std::string::npos) << message;
            EXPECT_EQ(volume->remove_file("\\FILE0.BIN", &message), dos_write_protected);
            EXPECT_TRUE(read_file(image) == before);
        }
    }
}

// An image that is missing, unreadable or no FAT diskette: every operation
// fails with a message in DOS's words, the free space is 0, and the file is
// never changed.
TEST(BadImages, FailWithAMessageAndChangeNothing) {
    ScratchFolder folder;
    std::string good = folder.root() + "/good.img";
    make_test_diskette(good);
    std::string truncated = read_file(good).substr(0, 100000);
    struct Row {
        const char* what;
        const char* name;
        std::string bytes;  // written unless the row is about a missing file
        bool create;
        const char* message_start;
    } rows[] = {
        {"missing", "missing.img", "", false, "Not ready"},
        {"empty file", "empty.img", "", true, "Invalid media type"},
        {"text", "text.img", std::string(2000, 'x'), true, "Invalid media type"},
        {"zeros", "zeros.img", std::string(1474560, '\0'), true, "Invalid media type"},
        {"cut short", "short.img", truncated, true, "Invalid media type"},
    };
    std::string source = folder.root() + "/source";
    write_host_file(source, "hello");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = folder.root() + "/" + row.name;
        if (row.create)
            write_host_file(path, row.bytes);
        auto volume = make_image_volume(path);
        ASSERT_TRUE(volume);

        VolumeSpace space;
        space.available_clusters = 99;
        std::string message;
        EXPECT_NE(volume->free_space(&space, &message), 0);
        EXPECT_EQ(space.free_bytes(), 0);
        EXPECT_EQ(message.rfind(row.message_start, 0), 0u) << message;

        std::vector<DosEntry> entries;
        EXPECT_NE(volume->list_directory("\\", &entries), 0);
        EXPECT_NE(volume->store_file("\\", "A.TXT", "a", source, 0, &message), 0);
        EXPECT_NE(volume->remove_file("\\A.TXT", &message), 0);
        HostFile file;
        EXPECT_NE(volume->open_for_reading("\\A.TXT", &file, &message), 0);
        std::string report;
        EXPECT_NE(volume->check_file_system(false, &report), 0);
        EXPECT_FALSE(report.empty());
        EXPECT_NE(volume->check_file_system(true, &report), 0);
        std::string label;
        std::uint32_t serial = 0;
        EXPECT_NE(volume->label(&label, &serial), 0);

        if (row.create)
            EXPECT_EQ(read_file(path), row.bytes);
        else
            EXPECT_FALSE(file_exists(path));
    }
}

TEST(BadImages, AFolderOrFifoNamedAsAnImageIsRefusedWithoutWaiting) {
    ScratchFolder folder;
    std::string fifo = folder.root() + "/pipe.img";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {folder.root(), fifo}) {
        SCOPED_TRACE(path);
        auto volume = make_image_volume(path);
        VolumeSpace space;
        std::string message;
        EXPECT_NE(volume->free_space(&space, &message), 0);
        EXPECT_EQ(message.rfind("Invalid media type", 0), 0u) << message;
    }
}

TEST(BadImages, AReadOnlyImageIsWriteProtected) {
    ScratchFolder folder;
    std::string image = folder.root() + "/ro.img";
    make_test_diskette(image);
    ASSERT_EQ(chmod(image.c_str(), 0444), 0);
    if (access(image.c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with the right to write any file";
    auto volume = make_image_volume(image);
    EXPECT_TRUE(volume->read_only());
    std::string source = folder.root() + "/source";
    write_host_file(source, "hello");
    std::string message;
    EXPECT_EQ(volume->store_file("\\", "A.TXT", "a", source, 0, &message), dos_write_protected);
    VolumeSpace space;
    EXPECT_EQ(volume->free_space(&space, &message), 0);
    EXPECT_EQ(space.free_bytes(), blank_free_bytes);
}

}  // namespace

// A range of a host file stored as a file of its own (a piece of a file too
// large for one diskette) holds only those bytes, on an image and a host
// folder alike, and the image's record gives it the piece's line. A file
// that no longer holds the range, or is no longer as the caller found it,
// is refused as changed, and nothing is stored.
TEST(StoredRanges, TakeOnlyTheirBytesAndRefuseAChangedSource) {
    ScratchFolder folder;
    std::string source = folder.root() + "/whole.bin";
    const std::string bytes = pattern_bytes(10000, 5);
    std::string image = folder.root() + "/disk.img";
    make_test_diskette(image);
    ASSERT_EQ(mkdir((folder.root() + "/dest").c_str(), 0755), 0);
    std::unique_ptr<Volume> volumes[] = {make_image_volume(image),
                                         make_host_folder_volume(folder.root() + "/dest")};
    const struct {
        const char* name;
        std::int64_t offset;
        std::int64_t length;
        bool grown_since_read;  // the file changed after the caller took its state
        bool stored;
    } rows[] = {
        {"MIDDLE.BIN", 1000, 3000, false, true},
        {"END.BIN", 10000, 0, false, true},
        {"PAST.BIN", 9000, 2000, false, false},
        {"STALE.BIN", 0, 100, true, false},
    };
    for (const auto& volume : volumes) {
        for (const auto& row : rows) {
            SCOPED_TRACE(volume->host_description() + " " + row.name);
            write_host_file(source, bytes);
            StoreSource range(source);
            range.range = true;
            range.offset = row.offset;
            range.length = row.length;
            int fd = open(source.c_str(), O_RDONLY);
            range.expected = source_state_of(fd);
            close(fd);
            if (row.grown_since_read)
                write_host_file(source, bytes + "more");
            StoreRecord record;
            record.start = folder.root();
            record.host_path = source;
            record.piece = {2, 3, row.offset, 10000, ""};
            std::string message;
            int rc = volume->store_file("\\", row.name, row.name, range, 0, record, &message);
            DosEntry entry;
            bool there = volume->stat_entry(std::string("\\") + row.name, &entry) == 0;
            if (!row.stored) {
                EXPECT_EQ(rc, dos_general_failure);
                EXPECT_EQ(message, "File changed while being read");
                EXPECT_FALSE(there);
                continue;
            }
            ASSERT_EQ(rc, 0) << message;
            HostFile file;
            ASSERT_EQ(volume->open_for_reading(std::string("\\") + row.name, &file, &message), 0);
            std::string want = bytes.substr(static_cast<std::size_t>(row.offset),
                                            static_cast<std::size_t>(row.length));
            EXPECT_TRUE(read_file(file.path) == want);
        }
    }
    EXPECT_TRUE(fsck_clean(image));
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    ASSERT_EQ(load_diskette_record(image + ".txt", &record, &problems, &message),
              RecordStatus::read);
    ASSERT_EQ(record.files.size(), 2u);
    const RecordedFile& middle = record.files[0];
    std::string want = bytes.substr(1000, 3000);
    EXPECT_EQ(middle.size, 3000);
    EXPECT_EQ(middle.sha256, sha256_hex(want.data(), want.size()));
    EXPECT_EQ(middle.piece.number, 2);
    EXPECT_EQ(middle.piece.offset, 1000);
    EXPECT_EQ(middle.host_path, source);
}
