// Tests of the volume of a host folder on temporary folders: listings with
// DOS names and attributes, links, free space, storing and removing files.
#include "hostdos/volumes/host_folder_volume.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "hostdos/names/short_names.h"
#include "temp_folder.h"

namespace {

std::map<std::string, DosEntry> by_name(const std::vector<DosEntry>& entries) {
    std::map<std::string, DosEntry> out;
    for (const DosEntry& e : entries) out[e.dos_name] = e;
    return out;
}

class HostFolderVolumeTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_FALSE(tree.root().empty()); }
    std::unique_ptr<Volume> volume() { return make_host_folder_volume(tree.root()); }
    TempFolder tree;
};

TEST_F(HostFolderVolumeTest, AttributesFollowTheHostModes) {
    tree.write("plain.txt", "12345");
    tree.write("locked.txt", "x");
    chmod(tree.path("locked.txt").c_str(), 0444);
    tree.write(".hidden", "xy");
    tree.make_folder("sub");
    tree.make_folder(".git");
    tree.make_folder("ro");
    chmod(tree.path("ro").c_str(), 0555);
    mkfifo(tree.path("pipe").c_str(), 0644);

    std::vector<DosEntry> entries;
    ASSERT_EQ(volume()->list_directory("\\", &entries), 0);
    std::map<std::string, DosEntry> found = by_name(entries);
    struct Row {
        std::string host;
        unsigned char attribute;
        std::int64_t size;
    } rows[] = {
        {"plain.txt", 0x20, 5}, {"locked.txt", 0x21, 1}, {".hidden", 0x22, 2}, {"sub", 0x10, 0},
        {".git", 0x12, 0},      {"ro", 0x10, 0},         {"pipe", 0x04, 0},
    };
    ASSERT_EQ(entries.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        std::string dos = short_names_for_folder(tree.root(), {row.host})[0];
        ASSERT_TRUE(found.count(dos)) << dos;
        EXPECT_EQ(found[dos].host_name, row.host);
        EXPECT_EQ(found[dos].attribute, row.attribute);
        EXPECT_EQ(found[dos].size, row.size);
    }
    chmod(tree.path("ro").c_str(), 0755);
}

TEST_F(HostFolderVolumeTest, SubfoldersListDotEntriesFirstAndTheRootNone) {
    tree.write("sub/b.txt", "bb");
    tree.write("sub/a.txt", "a");
    std::vector<DosEntry> root, sub;
    ASSERT_EQ(volume()->list_directory("\\", &root), 0);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].dos_name, "SUB");
    ASSERT_EQ(volume()->list_directory("\\sub", &sub), 0);
    ASSERT_EQ(sub.size(), 4u);
    EXPECT_EQ(sub[0].dos_name, ".");
    EXPECT_EQ(sub[1].dos_name, "..");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sub[i].attribute, 0x10);
        EXPECT_EQ(sub[i].size, 0);
    }
    EXPECT_EQ(sub[2].dos_name, "A.TXT");
    EXPECT_EQ(sub[3].dos_name, "B.TXT");
    EXPECT_NE(volume()->list_directory("\\NOPE", &sub), 0);
    EXPECT_NE(volume()->list_directory("\\SUB\\A.TXT", &sub), 0);
}

TEST_F(HostFolderVolumeTest, LinksToFilesAreFollowedOthersNotReported) {
    tree.write("target.txt", "1234567");
    tree.make_folder("folder");
    ASSERT_EQ(symlink("target.txt", tree.path("file.lnk").c_str()), 0);
    ASSERT_EQ(symlink("folder", tree.path("loop").c_str()), 0);
    ASSERT_EQ(symlink(".", tree.path("folder/self").c_str()), 0);
    ASSERT_EQ(symlink("missing", tree.path("dangling").c_str()), 0);
    std::vector<DosEntry> entries;
    ASSERT_EQ(volume()->list_directory("\\", &entries), 0);
    std::map<std::string, DosEntry> found = by_name(entries);
    EXPECT_EQ(found.size(), 3u);
    ASSERT_TRUE(found.count("FILE.LNK"));
    EXPECT_EQ(found["FILE.LNK"].size, 7);
    EXPECT_EQ(found["FILE.LNK"].attribute, 0x20);
    EXPECT_FALSE(found.count("LOOP"));
    EXPECT_FALSE(found.count("DANGLING"));
    ASSERT_EQ(volume()->list_directory("\\FOLDER", &entries), 0);
    EXPECT_EQ(entries.size(), 2u);  // the dot entries only
}

TEST_F(HostFolderVolumeTest, LongHostNamesResolveThroughTheirAliases) {
    tree.write("My Documents/Annual Report.docx", "report");
    std::unique_ptr<Volume> v = volume();
    std::string folder = short_names_for_folder(tree.root(), {"My Documents"})[0];
    std::string file = short_names_for_folder(tree.path("My Documents"), {"Annual Report.docx"})[0];
    DosEntry entry;
    ASSERT_EQ(v->stat_entry("\\" + folder + "\\" + file, &entry), 0);
    EXPECT_EQ(entry.host_name, "Annual Report.docx");
    EXPECT_EQ(v->host_path("\\" + folder), tree.path("My Documents"));

    std::string dos;
    ASSERT_TRUE(v->dos_path_of_host(tree.path("My Documents"), &dos));
    EXPECT_EQ(dos, "\\" + folder);
    ASSERT_TRUE(v->dos_path_of_host(tree.root(), &dos));
    EXPECT_EQ(dos, "\\");
    EXPECT_FALSE(v->dos_path_of_host(tree.path("nothing here"), &dos));
    EXPECT_FALSE(v->dos_path_of_host(tree.root() + "x", &dos));

    HostFile host;
    ASSERT_EQ(v->open_for_reading("\\" + folder + "\\" + file, &host, nullptr), 0);
    EXPECT_EQ(host.path, tree.path("My Documents/Annual Report.docx"));
    EXPECT_FALSE(host.temporary);
}

TEST_F(HostFolderVolumeTest, ListingsFollowChangesMadeBehindTheVolume) {
    tree.write("a.txt", "a");
    std::unique_ptr<Volume> v = volume();
    std::vector<DosEntry> entries;
    ASSERT_EQ(v->list_directory("\\", &entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    tree.write("b.txt", "b");
    v->discard_cache();
    ASSERT_EQ(v->list_directory("\\", &entries), 0);
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(HostFolderVolumeTest, FreeSpaceIsStatvfsExactToTheCluster) {
    // Other processes (the tests beside it) create and remove files on the
    // same disk all the time, so the figure moves either way: the volume's
    // reading is compared with statvfs readings taken just before and just
    // after it, until the disk held still between them and the volume read
    // the same; without such a moment the last reading is judged against
    // the two around it.
    VolumeSpace space;
    struct statvfs before, after;
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_EQ(statvfs(tree.root().c_str(), &before), 0);
        ASSERT_EQ(volume()->free_space(&space, nullptr), 0);
        ASSERT_EQ(statvfs(tree.root().c_str(), &after), 0);
        if (before.f_bavail == after.f_bavail && space.available_clusters == after.f_bavail)
            break;
        usleep(1000);
    }
    EXPECT_EQ(space.cluster_bytes(), static_cast<std::int64_t>(after.f_frsize));
    EXPECT_GE(space.available_clusters, std::min(before.f_bavail, after.f_bavail));
    EXPECT_LE(space.available_clusters, std::max(before.f_bavail, after.f_bavail));
    EXPECT_EQ(space.free_bytes(),
              static_cast<std::int64_t>(space.available_clusters * after.f_frsize));

    std::string message;
    EXPECT_NE(make_host_folder_volume(tree.path("missing"))->free_space(&space, &message), 0);
    EXPECT_FALSE(message.empty());
}

TEST_F(HostFolderVolumeTest, StoreFileWritesWholeKeepsTheTimeAndLeavesNothingAside) {
    tree.write("src/Long Source Name.txt", "contents");
    tree.make_folder("dest");
    std::unique_ptr<Volume> v = volume();
    std::string alias = short_names_for_folder(tree.path("dest"), {"Long Source Name.txt"})[0];
    std::string message;
    ASSERT_EQ(v->store_file("\\DEST", alias, "Long Source Name.txt",
                            tree.path("src/Long Source Name.txt"), 1000000000, &message),
              0)
        << message;
    EXPECT_EQ(tree.read("dest/Long Source Name.txt"), "contents");
    struct stat info;
    ASSERT_EQ(stat(tree.path("dest/Long Source Name.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000);

    // Storing again replaces the file of that DOS name, whatever its host name.
    tree.write("other.txt", "new");
    ASSERT_EQ(v->store_file("\\DEST", alias, "other.txt", tree.path("other.txt"), 5, &message), 0);
    EXPECT_EQ(tree.read("dest/Long Source Name.txt"), "new");
    std::vector<DosEntry> entries;
    ASSERT_EQ(v->list_directory("\\DEST", &entries), 0);
    EXPECT_EQ(entries.size(), 3u);  // ., .. and the file: no temporary left
}

TEST_F(HostFolderVolumeTest, StoreFileRefusesBadRequestsAndLeavesNothing) {
    tree.write("src.txt", "data");
    tree.make_folder("dest/SUB");
    std::unique_ptr<Volume> v = volume();
    struct Row {
        const char* what;
        std::string dir, name, source;
        int expected;
    } rows[] = {
        {"missing folder", "\\NOPE", "A.TXT", tree.path("src.txt"), dos_path_not_found},
        {"missing source", "\\DEST", "A.TXT", tree.path("none.txt"), dos_file_not_found},
        {"invalid name", "\\DEST", "BAD NAME.TXT", tree.path("src.txt"), dos_access_denied},
        {"over a folder", "\\DEST", "SUB", tree.path("src.txt"), dos_access_denied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string message;
        EXPECT_EQ(v->store_file(row.dir, row.name, "", row.source, 0, &message), row.expected);
        EXPECT_FALSE(message.empty());
    }
    std::vector<DosEntry> entries;
    ASSERT_EQ(v->list_directory("\\DEST", &entries), 0);
    EXPECT_EQ(entries.size(), 3u);

    std::unique_ptr<Volume> z = make_host_folder_volume(tree.root(), HostFolderOptions{true, {}});
    std::string message;
    EXPECT_EQ(z->store_file("\\", "A.TXT", "", tree.path("src.txt"), 0, &message),
              dos_write_protected);
    EXPECT_EQ(z->remove_file("\\SRC.TXT", &message), dos_write_protected);
    EXPECT_TRUE(tree.exists("src.txt"));
}

TEST_F(HostFolderVolumeTest, AFileLargerThanTheFreeSpaceIsRefusedBeforeWriting) {
    std::unique_ptr<Volume> v = volume();
    VolumeSpace space;
    ASSERT_EQ(v->free_space(&space, nullptr), 0);
    // A sparse source a little larger than what the disk has left.
    tree.write("huge.bin");
    ASSERT_EQ(truncate(tree.path("huge.bin").c_str(), space.free_bytes() + (64 << 20)), 0);
    tree.make_folder("dest");
    std::string message;
    EXPECT_EQ(v->store_file("\\DEST", "HUGE.BIN", "huge.bin", tree.path("huge.bin"), 0, &message),
              dos_insufficient_space);
    EXPECT_EQ(message, "Insufficient disk space");
    std::vector<DosEntry> entries;
    ASSERT_EQ(v->list_directory("\\DEST", &entries), 0);
    EXPECT_EQ(entries.size(), 2u);
}

TEST_F(HostFolderVolumeTest, AWriteThatFailsMidwayLeavesNothingBehind) {
    tree.write("big.bin", std::string(256 * 1024, 'b'));
    tree.write("dest/BIG.BIN", "old");
    std::unique_ptr<Volume> v = volume();
    // Writes beyond 64 KiB fail, as on a disk that fills up while copying.
    struct rlimit saved, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small = saved;
    small.rlim_cur = 64 * 1024;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    int rc = v->store_file("\\DEST", "BIG.BIN", "big.bin", tree.path("big.bin"), 0, &message);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(message.empty());
    // The old file is whole and no temporary file is left.
    EXPECT_EQ(tree.read("dest/BIG.BIN"), "old");
    std::vector<DosEntry> entries;
    ASSERT_EQ(v->list_directory("\\DEST", &entries), 0);
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(HostFolderVolumeTest, RemoveFileRemovesFilesOnly) {
    tree.write("gone.txt", "x");
    tree.make_folder("keep");
    std::unique_ptr<Volume> v = volume();
    std::string message;
    EXPECT_EQ(v->remove_file("\\GONE.TXT", &message), 0);
    EXPECT_FALSE(tree.exists("gone.txt"));
    EXPECT_EQ(v->remove_file("\\GONE.TXT", &message), dos_file_not_found);
    EXPECT_EQ(v->remove_file("\\KEEP", &message), dos_access_denied);
    EXPECT_TRUE(tree.exists("keep"));
}

}  // namespace
