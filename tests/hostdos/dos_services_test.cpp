// Tests of the DOS services of dos.h on this host, through the dos.h API
// over a DOS world of temporary folders: the directory search, drives and
// directories, free space, the program search and the command interpreter.
#include "platform/posix/dos_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <map>

#include "file_io.h"
#include "hostdos/fat/mtools_run.h"
#include "hostdos/names/short_names.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "world_fixture.h"

#ifndef ARGV_WRITER
#error "ARGV_WRITER names the test's interpreter"
#endif

namespace {

class DosServicesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_FALSE(tree.root().empty());
        char cwd[PATH_MAX];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        saved_cwd = cwd;
        tree.make_folder("z");
        tree.write("d/work/README.TXT", "hello");
        tree.write("d/work/notes.doc", "1234567890");
        tree.write("d/work/Makefile", "all:");
        tree.write("d/work/.hidden.txt", "h");
        tree.write("d/work/sub/inner.txt", "in");
        tree.make_folder("d/work/empty");
        mkfifo(tree.path("d/work/PIPE").c_str(), 0644);
        setup.environment["DFILL_DRIVE_D"] = tree.path("d");
        setup.bundled_folder = tree.path("z");
        setup.host_cwd = tree.path("d/work");
        install();
    }
    void TearDown() override {
        set_dos_world(nullptr);
        (void)!chdir(saved_cwd.c_str());
    }
    void install() {
        std::unique_ptr<DosWorld> world;
        std::string message;
        ASSERT_EQ(make_world(setup, &world, &message), 0) << message;
        set_dos_world(std::move(world));
    }
    // Every name a search reports, in order.
    static std::string search(const std::string& pattern, int mask) {
        FindRecord record;
        std::string names;
        for (int rc = find_first(pattern.c_str(), mask, &record); rc == 0; rc = find_next(&record))
            names += std::string(names.empty() ? "" : " ") + record.name;
        return names;
    }
    TempFolder tree;
    WorldSetup setup;
    std::string saved_cwd;
};

TEST_F(DosServicesTest, SearchesFollowPatternAndAttributeMask) {
    std::string hidden = short_names_for_folder(tree.path("d/work"), {".hidden.txt"})[0];
    struct Row {
        std::string pattern;
        int mask;
        std::string names;
    } rows[] = {
        // Every entry, dot entries first, then in bytewise host name order.
        {"*.*", 0xFF, ". .. " + hidden + " MAKEFILE PIPE README.TXT EMPTY NOTES.DOC SUB"},
        // Plain files only; hidden, system and folders need their bits.
        {"*.*", 0x00, "MAKEFILE README.TXT NOTES.DOC"},
        {"*.*", 0x02, hidden + " MAKEFILE README.TXT NOTES.DOC"},
        {"*.*", 0x04, "MAKEFILE PIPE README.TXT NOTES.DOC"},
        {"*.*", 0x10, ". .. MAKEFILE README.TXT EMPTY NOTES.DOC SUB"},
        {"*.*", 0x08, ""},
        {"*", 0x10, ". .. MAKEFILE EMPTY SUB"},
        {"*", 0x14, ". .. MAKEFILE PIPE EMPTY SUB"},
        {"*.TXT", 0xFF, hidden + " README.TXT"},
        {"readme.txt", 0x00, "README.TXT"},
        // A name without wildcards is looked up alone, under the same rules.
        {hidden, 0x00, ""},
        {hidden, 0x02, hidden},
        {"SUB", 0x00, ""},
        {"sub", 0x10, "SUB"},
        {"PIPE", 0x00, ""},
        {"PIPE", 0x04, "PIPE"},
        {"MAKEFILE.", 0x00, "MAKEFILE"},
        {"README.TXT.OLD", 0xFF, ""},
        {"MISSING.TXT", 0xFF, ""},
        {"NOPE\\README.TXT", 0xFF, ""},
        {"D:\\WORK\\SUB\\INNER.TXT", 0x00, "INNER.TXT"},
        {"SUB\\*.*", 0x00, "INNER.TXT"},
        {"D:\\WORK\\SUB\\I*", 0xFF, ""},
        {"D:\\WORK\\SUB\\I*.*", 0xFF, "INNER.TXT"},
        {"..\\work\\n?tes.*", 0xFF, "NOTES.DOC"},
        // No match, a missing folder, a wildcard before the last part.
        {"*.XYZ", 0xFF, ""},
        {"NOPE\\*.*", 0xFF, ""},
        {"S*\\*.*", 0xFF, ""},
        {"Q:\\*.*", 0xFF, ""},
        {"D:\\WORK\\", 0xFF, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern + " mask " + std::to_string(row.mask));
        EXPECT_EQ(search(row.pattern, row.mask), row.names);
    }
}

// A search by pattern reports what the host has and DOS has not, flagged:
// links to folders and links that lead nowhere (neither followed; a link to
// a file is a file), a diskette changer's folder, and the changer's images
// and records in it.
TEST_F(DosServicesTest, SearchesFlagLinksAndTheChangersParts) {
    tree.write("d/work/docs/README.TXT", "r");
    ASSERT_EQ(symlink("../sub", tree.path("d/work/docs/other").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.txt", tree.path("d/work/docs/gone.txt").c_str()), 0);
    ASSERT_EQ(symlink("../sub", tree.path("d/work/docs/.cfg").c_str()), 0);
    ASSERT_EQ(symlink("README.TXT", tree.path("d/work/docs/file.lnk").c_str()), 0);
    for (const char* name : {"DISK001.IMG", "DISK001.TXT", "disk002.img",
                             "DISK001.TXT.old-20240101T000000", "notes.txt", "DISK1.IMG"})
        tree.write(std::string("d/work/stack/") + name, "x");
    setup.environment["DFILL_DRIVE_A"] = "changer:" + tree.path("d/work/stack");
    install();
    // Each name a search reports: its attribute and what it is on the host.
    auto kinds = [](const std::string& pattern) {
        std::map<std::string, std::pair<int, int>> found;
        FindRecord record;
        for (int rc = find_first(pattern.c_str(), 0xFF, &record); rc == 0; rc = find_next(&record))
            found[record.name] = {record.attribute, record.host_kind};
        return found;
    };
    std::string cfg = short_name_alias(tree.path("d/work/docs"), ".cfg", 0);
    using Seen = std::map<std::string, std::pair<int, int>>;
    EXPECT_EQ(kinds("D:\\WORK\\DOCS\\*.*"), (Seen{{".", {0x10, host_plain}},
                                                  {"..", {0x10, host_plain}},
                                                  {"README.TXT", {0x20, host_plain}},
                                                  {"FILE.LNK", {0x20, host_plain}},
                                                  {"OTHER", {0x04, host_folder_link}},
                                                  {"GONE.TXT", {0x04, host_broken_link}},
                                                  {cfg, {0x06, host_folder_link}}}));
    Seen work = kinds("D:\\WORK\\*.*");
    EXPECT_EQ(work["STACK"], std::make_pair(0x10, int(host_changer_part)));
    EXPECT_EQ(work["DOCS"], std::make_pair(0x10, int(host_plain)));
    // The changer's folder, read ahead as a walk reads it.
    Seen stack = kinds("D:\\WORK\\STACK\\*.*");
    EXPECT_EQ(stack.size(), 8u);
    for (const auto& [name, seen] : stack) {
        SCOPED_TRACE(name);
        bool plain = name == "." || name == ".." || name == "NOTES.TXT" || name == "DISK1.IMG";
        EXPECT_EQ(seen.second, plain ? host_plain : host_changer_part);
    }
}

TEST_F(DosServicesTest, RecordsCarryAttributeSizeNameAndDosTime) {
    struct tm when = {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    when.tm_isdst = -1;
    time_t t = mktime(&when);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("d/work/notes.doc").c_str(), times, 0), 0);
    install();
    FindRecord record;
    ASSERT_EQ(find_first("NOTES.DOC", 0xFF, &record), 0);
    EXPECT_EQ(record.attribute, 0x20);
    EXPECT_EQ(record.size, 10);
    EXPECT_STREQ(record.name, "NOTES.DOC");
    EXPECT_EQ(record.date, ((2024 - 1980) << 9) | (3 << 5) | 15);
    EXPECT_EQ(record.time, (13 << 11) | (45 << 5) | 15);
    EXPECT_NE(find_next(&record), 0);
    EXPECT_NE(find_next(&record), 0);  // and it stays ended
}

TEST_F(DosServicesTest, SeveralSearchesRunAtOnce) {
    FindRecord outer, inner, again;
    ASSERT_EQ(find_first("D:\\WORK\\*.*", 0x10, &outer), 0);
    std::string outer_names = outer.name;
    ASSERT_EQ(find_first("D:\\WORK\\SUB\\*.*", 0x00, &inner), 0);
    EXPECT_STREQ(inner.name, "INNER.TXT");
    ASSERT_EQ(find_first("D:\\WORK\\*.DOC", 0x00, &again), 0);
    EXPECT_STREQ(again.name, "NOTES.DOC");
    while (find_next(&outer) == 0) {
        outer_names += std::string(" ") + outer.name;
        FindRecord nested;  // a new search of the same folder meanwhile
        ASSERT_EQ(find_first("D:\\WORK\\*.TXT", 0x00, &nested), 0);
    }
    EXPECT_EQ(outer_names, ". .. MAKEFILE README.TXT EMPTY NOTES.DOC SUB");
    EXPECT_NE(find_next(&inner), 0);
    EXPECT_NE(find_next(&again), 0);
}

TEST_F(DosServicesTest, ASearchGoesOnAfterManyOtherFoldersWereSearched) {
    for (int i = 0; i < 100; ++i) tree.write("d/many/F" + std::to_string(i) + "/X.TXT", "x");
    FindRecord outer;
    ASSERT_EQ(find_first("D:\\WORK\\*.*", 0x10, &outer), 0);
    std::string names = outer.name;
    for (int i = 0; find_next(&outer) == 0; ++i) {
        names += std::string(" ") + outer.name;
        if (i == 2) {
            for (int f = 0; f < 100; ++f) {
                std::string pattern = "D:\\MANY\\F" + std::to_string(f) + "\\*.*";
                FindRecord inner;
                ASSERT_EQ(find_first(pattern.c_str(), 0x00, &inner), 0) << pattern;
                EXPECT_STREQ(inner.name, "X.TXT");
            }
        }
    }
    EXPECT_EQ(names, ". .. MAKEFILE README.TXT EMPTY NOTES.DOC SUB");
}

// Commands run later from another current folder must see the same drives,
// so start-up makes relative drive settings absolute in the environment that
// they inherit.
TEST_F(DosServicesTest, StartUpMakesRelativeDriveSettingsAbsolute) {
    const std::string work = tree.path("d/work");
    struct Row {
        const char* name;
        const char* value;
        std::string expected;
    } rows[] = {
        {"DFILL_DRIVE_M", "sub/folder", work + "/sub/folder"},
        {"DFILL_DRIVE_N", "changer:stack", "changer:" + work + "/stack"},
        {"DFILL_DRIVE_O", "/already/absolute", "/already/absolute"},
    };
    ASSERT_EQ(chdir(work.c_str()), 0);
    for (const Row& row : rows) setenv(row.name, row.value, 1);
    set_dos_world(nullptr);
    std::string message;
    dos_services_start(&message);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const char* now = getenv(row.name);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(std::string(now), row.expected);
        unsetenv(row.name);
    }
}

TEST_F(DosServicesTest, StartUpNeedsACurrentDirectoryWithADosForm) {
    // The real start-up reads the process's own environment and directory.
    std::string deep = "d/deep";
    while (deep.size() < 140) deep += "/folder" + std::to_string(deep.size());
    tree.make_folder(deep);
    struct Row {
        const char* what;
        std::string folder;
        bool starts;
    } rows[] = {
        {"an ordinary folder", tree.path("d/work"), true},
        {"a folder too deep for DOS", tree.path(deep), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        set_dos_world(nullptr);
        ASSERT_EQ(chdir(row.folder.c_str()), 0);
        std::string message;
        EXPECT_EQ(dos_services_start(&message) == 0, row.starts) << message;
        if (!row.starts) {
            EXPECT_NE(message.find(row.folder), std::string::npos) << message;
            continue;
        }
        std::string expected;
        ASSERT_TRUE(dos_world().dos_form_of_host_path(row.folder, &expected));
        char buffer[dos_path_capacity];
        ASSERT_EQ(get_current_directory(buffer), 0);
        EXPECT_EQ(std::string(buffer), expected);
    }
}

TEST_F(DosServicesTest, CurrentDirectoryAndDrive) {
    char buffer[dos_path_capacity];
    ASSERT_EQ(get_current_directory(buffer), 0);
    EXPECT_STREQ(buffer, "D:\\WORK");
    EXPECT_EQ(get_current_drive(), 4);

    // The directory of another drive changes; the current drive does not.
    EXPECT_EQ(change_directory("Z:\\"), 0);
    EXPECT_EQ(get_current_drive(), 4);
    EXPECT_NE(change_directory("D:\\NOPE"), 0);
    ASSERT_EQ(change_directory(".."), 0);
    ASSERT_EQ(get_current_directory(buffer), 0);
    EXPECT_STREQ(buffer, "D:\\");  // a root ends in a backslash

    select_drive(26);
    EXPECT_EQ(get_current_drive(), 26);
    select_drive(2);  // refused: nothing changes
    EXPECT_EQ(get_current_drive(), 26);
    ASSERT_EQ(get_current_directory(buffer), 0);
    EXPECT_STREQ(buffer, "Z:\\");
}

TEST_F(DosServicesTest, FreeSpaceComesFromTheHostFolder) {
    DiskFreeSpace space;
    EXPECT_NE(get_disk_free_space(2, &space), 0);
    EXPECT_NE(get_disk_free_space(0, &space), 0);
    ASSERT_EQ(get_disk_free_space(4, &space), 0);
    struct statvfs info;
    ASSERT_EQ(statvfs(tree.root().c_str(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(space.sectors_per_cluster) * space.bytes_per_sector,
              info.f_frsize);
    EXPECT_EQ(space.total_clusters, info.f_blocks);
}

// The room a new file has where it is to go, by the path of its folder: a
// drive alone has every free cluster, a full root none, and a folder not
// made yet costs its cluster; the drive's own figure keeps 0 for a full root.
TEST_F(DosServicesTest, FolderFreeSpaceIsTheRoomWhereANewFileGoes) {
    const std::string image = tree.path("b.img");
    std::string message;
    ASSERT_EQ(make_blank_diskette(image, 0x1234ABCD, &message), 0) << message;
    std::vector<std::string> files = {"mcopy", "-i", image};
    for (int i = 0; i < 223; ++i) {
        std::string name = "f" + std::to_string(i);
        ASSERT_TRUE(tree.write(name, ""));
        files.push_back(tree.path(name));
    }
    files.push_back("::");
    std::string output;
    ASSERT_EQ(run_fat_tool({"mmd", "-i", image, "::SUB"}, &output), 0) << output;
    ASSERT_EQ(run_fat_tool(files, &output), 0) << output;
    setup.environment["DFILL_DRIVE_B"] = image;
    install();
    const std::uint64_t free_clusters = 2846;  // SUB takes one
    DiskFreeSpace space;
    ASSERT_EQ(get_disk_free_space(2, &space), 0);
    EXPECT_EQ(space.available_clusters, 0u);
    struct Row {
        const char* path;
        std::uint64_t available;
    } rows[] = {
        {"B:", free_clusters},
        {"b:", free_clusters},
        {"B:\\", 0},
        {"B:\\NEW\\", 0},
        {"B:\\SUB\\", free_clusters},
        {"B:\\SUB", free_clusters},
        {"b:\\sub\\new\\deep\\", free_clusters - 2},
        {"B:\\SUB\\..\\SUB\\.\\", free_clusters},
        {"B:SUB\\", free_clusters},  // below B:'s current folder, its root
        {"B:\\F7\\", 0},             // a file where a folder would be made
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        space = DiskFreeSpace{};
        ASSERT_EQ(get_folder_free_space(row.path, &space), 0);
        EXPECT_EQ(space.available_clusters, row.available);
        EXPECT_EQ(space.total_clusters, 2847u);
        EXPECT_EQ(space.sectors_per_cluster * space.bytes_per_sector, 512u);
    }
    ASSERT_EQ(change_directory("B:\\SUB"), 0);
    ASSERT_EQ(get_folder_free_space("B:NEW", &space), 0);
    EXPECT_EQ(space.available_clusters, free_clusters - 1);

    ASSERT_EQ(get_folder_free_space("D:\\WORK\\SUB\\", &space), 0);
    EXPECT_GT(space.available_clusters, 0u);
    ASSERT_EQ(get_folder_free_space("D:\\WORK\\README.TXT\\X\\", &space), 0);
    EXPECT_EQ(space.available_clusters, 0u);
    for (const char* refused : {"Q:", "Q:\\", "", "B", "1:\\"}) {
        SCOPED_TRACE(refused);
        EXPECT_NE(get_folder_free_space(refused, &space), 0);
    }
    ASSERT_TRUE(tree.write("b.img", "no diskette"));
    EXPECT_NE(get_folder_free_space("B:\\SUB\\", &space), 0);
    char text[drive_failure_capacity];
    ASSERT_EQ(get_drive_failure(2, text), 0);
    EXPECT_EQ(std::string(text).rfind("General failure reading drive B\n", 0), 0u) << text;
}

// A drive's blank diskette is told from its setting alone: a changer's in
// the size DFILL_FORMAT_<L> names, an image's as dothework formats it; a
// host folder has none; and nothing is made to tell it.
TEST_F(DosServicesTest, ABlankDisketteIsToldWithoutMakingOne) {
    setup.environment["DFILL_DRIVE_A"] = "changer:" + tree.path("stack");
    setup.environment["DFILL_FORMAT_A"] = "720K";
    setup.environment["DFILL_DRIVE_B"] = tree.path("b.img");
    install();
    const struct {
        int drive;
        int rc;
        BlankDiskette blank;
    } rows[] = {
        {1, 0, {1024, 713, 112, 0}},
        {2, 0, {512, 2847, 224, 0}},
        {4, 1, {}},  // the host folder
        {5, 1, {}},  // no drive
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.drive);
        BlankDiskette blank{};
        int rc = get_blank_diskette(row.drive, &blank);
        EXPECT_EQ(rc != 0, row.rc != 0);
        if (rc != 0)
            continue;
        EXPECT_EQ(blank.cluster_bytes, row.blank.cluster_bytes);
        EXPECT_EQ(blank.clusters, row.blank.clusters);
        EXPECT_EQ(blank.root_entries, row.blank.root_entries);
        EXPECT_EQ(blank.label_takes_entry, row.blank.label_takes_entry);
    }
    struct stat st;
    EXPECT_NE(stat(tree.path("stack").c_str(), &st), 0) << "the changer's folder was made";
    EXPECT_NE(stat(tree.path("b.img").c_str(), &st), 0) << "the image was made";
}

// A stack's records answer for a file as the directory search found it:
// by its DOS path, the run's start folder, its size and its time; not once
// the file changed, nor for another folder's run or a drive of no changer.
TEST_F(DosServicesTest, AStacksRecordsAnswerForAFileAsTheSearchFoundIt) {
    std::string stack = tree.path("stack");
    ASSERT_EQ(mkdir(stack.c_str(), 0755), 0);
    std::string message;
    ASSERT_EQ(make_blank_diskette(stack + "/DISK001.IMG", 0x1D021234, &message), 0) << message;
    struct stat st;
    ASSERT_EQ(stat(tree.path("d/work/README.TXT").c_str(), &st), 0);
    ASSERT_TRUE(
        tree.write("stack/DISK001.TXT", "# dfill diskette record\nserial\t1D02-1234\nstart\t" +
                                            tree.path("d/work") + "\nfile\tREADME.TXT\t\t5\t" +
                                            std::to_string(st.st_mtim.tv_sec) + "\t-\t" +
                                            std::string(64, 'a') + "\tREADME.TXT\n"));
    setup.environment["DFILL_DRIVE_A"] = "changer:" + stack;
    install();
    FindRecord found;
    ASSERT_EQ(find_first("D:\\WORK\\README.TXT", 0x37, &found), 0);
    auto ask = [&](int drive, const char* start, const char* path, std::int64_t size,
                   std::uint16_t time) {
        StackPlace where{};
        int rc = find_on_stack(drive, start, path, size, time, found.date, nullptr, &where);
        return rc == 0 ? std::string(where.name) + " " + std::to_string(where.number) + " " +
                             std::to_string(where.serial == 0x1D021234)
                       : std::string("none");
    };
    const char* readme = "D:\\WORK\\README.TXT";
    EXPECT_EQ(ask(1, "D:\\WORK", readme, 5, found.time), "DISK001.IMG 1 1");
    EXPECT_EQ(ask(1, "D:\\WORK", readme, 6, found.time), "none");
    EXPECT_EQ(ask(1, "D:\\WORK", readme, 5, found.time ^ 1), "none");
    EXPECT_EQ(ask(1, "D:\\", readme, 5, found.time), "none");
    EXPECT_EQ(ask(1, "D:\\WORK", "D:\\WORK\\NOTES.DOC", 10, found.time), "none");
    EXPECT_EQ(ask(4, "D:\\WORK", readme, 5, found.time), "none");
    // Touched since: it is no longer the file the record lists.
    struct timespec later[2] = {{st.st_mtim.tv_sec + 10, 0}, {st.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("d/work/README.TXT").c_str(), later, 0), 0);
    ASSERT_EQ(find_first(readme, 0x37, &found), 0);
    EXPECT_EQ(ask(1, "D:\\WORK", readme, 5, found.time), "none");
}

// A diskette image that cannot be read gives no free space, and why: DOS's
// line, then what is wrong with the image, naming it.
TEST_F(DosServicesTest, AFailedFreeSpaceQuerySaysWhy) {
    const std::string image = tree.path("b.img");
    struct Row {
        const char* what;
        std::string bytes;  // the image's
        bool locked;        // by another holder while it is read
        std::string first_line;
        std::string host_line_holds;
    } rows[] = {
        {"a random boot sector", random_bytes(1474560, 7), false, "General failure reading drive B",
         "is no FAT diskette"},
        {"an empty file", "", false, "General failure reading drive B", "is no FAT diskette"},
        {"a short file", std::string(100, 'x'), false, "General failure reading drive B",
         "is no FAT diskette"},
        {"an image another program holds", "", true, "Not ready reading drive B",
         "is busy (another program is using it)"},
    };
    setup.environment["DFILL_DRIVE_B"] = image;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string message;
        int holder = -1;
        if (row.locked) {
            ASSERT_EQ(make_blank_diskette(image, 0x1234ABCD, &message), 0) << message;
            holder = open(image.c_str(), O_RDONLY);
            ASSERT_EQ(flock(holder, LOCK_EX), 0);
        } else {
            ASSERT_TRUE(tree.write("b.img", row.bytes));
        }
        install();
        DiskFreeSpace space;
        EXPECT_NE(get_disk_free_space(2, &space), 0);
        char text[drive_failure_capacity];
        ASSERT_EQ(get_drive_failure(2, text), 0);
        std::string lines = text;
        EXPECT_EQ(lines.substr(0, lines.find('\n')), row.first_line);
        std::string host_line = lines.substr(lines.find('\n') + 1);
        EXPECT_NE(host_line.find(image), std::string::npos) << host_line;
        EXPECT_NE(host_line.find(row.host_line_holds), std::string::npos) << host_line;
        EXPECT_EQ(host_line.back(), '\n');
        EXPECT_EQ(host_line.find('\n'), host_line.size() - 1) << "two lines in all";
        if (holder >= 0)
            close(holder);
    }
    // Once the image is free again, a query that works leaves nothing to say.
    DiskFreeSpace space;
    ASSERT_EQ(get_disk_free_space(2, &space), 0);
    char text[drive_failure_capacity];
    EXPECT_NE(get_drive_failure(2, text), 0);
}

TEST_F(DosServicesTest, RepeatedReadingsArePacedAtTheNextRedraw) {
    // Polling a diskette on which nothing fits must not spin: each pass
    // clears the screen and reads the free space, and passes with no command
    // in between come at most about ten a second. The wait falls before the
    // clearing, so the reading itself is never held back.
    // Standard input is a pipe with nothing in it: no key is waiting.
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    int saved_input = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(keys[0], STDIN_FILENO), STDIN_FILENO);
    auto elapsed_ms = [](const struct timespec& from) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - from.tv_sec) * 1000.0 + (now.tv_nsec - from.tv_nsec) / 1e6;
    };
    DiskFreeSpace space;
    ASSERT_EQ(get_disk_free_space(4, &space), 0);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The figures of a disk that other processes write to change from one
    // reading to the next; the pace holds all the same.
    for (int i = 0; i < 4; ++i) {
        clear_screen();
        tree.write("d/grows.txt", std::string(static_cast<std::size_t>(i + 1) * 65536, 'x'));
        ASSERT_EQ(get_disk_free_space(4, &space), 0);
    }
    double polled_ms = elapsed_ms(start);
    dup2(saved_input, STDIN_FILENO);
    close(saved_input);
    close(keys[0]);
    close(keys[1]);
    // The first pass follows a fresh reading; the three after it are paced.
    EXPECT_GE(polled_ms, 250.0);
}

TEST_F(DosServicesTest, ProgramsAreFoundInTheCurrentFolderThenAlongPath) {
    tree.write("tools/PKZIP.EXE", "");
    tree.write("tools/ZIPONLY", "");
    tree.write("first/TOOL.COM", "");
    tree.write("d/work/TOOL.COM", "");
    setup.environment["PATH"] = tree.path("first") + ":" + tree.path("tools");
    install();
    std::string tools, first;
    ASSERT_TRUE(dos_world().dos_form_of_host_path(tree.path("tools"), &tools));
    struct Row {
        const char* name;
        int rc;
        std::string found;
    } rows[] = {
        {"PKZIP.EXE", 0, tools + "\\PKZIP.EXE"}, {"pkzip.exe", 0, tools + "\\PKZIP.EXE"},
        {"PKZIP", dos_file_not_found, ""},       {"PKZIP.COM", dos_file_not_found, ""},
        {"ZIPONLY.EXE", dos_file_not_found, ""}, {"TOOL.COM", 0, "D:\\WORK\\TOOL.COM"},
        {"PKZ*.EXE", dos_file_not_found, ""},    {"SUB", 0, "D:\\WORK\\SUB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char found[dos_path_capacity] = "";
        EXPECT_EQ(search_program(row.name, found) == 0 ? 0 : dos_file_not_found, row.rc);
        if (row.rc == 0) {
            EXPECT_EQ(std::string(found), row.found);
        }
    }
}

class RunCommandTest : public DosServicesTest {
   protected:
    void SetUp() override {
        DosServicesTest::SetUp();
        ASSERT_EQ(symlink(ARGV_WRITER, tree.path("d/SHELL.EXE").c_str()), 0);
    }
    std::string runs() const { return tree.read("d/RUNS.LOG"); }
};

TEST_F(RunCommandTest, TheLineGoesToComspecAsOneArgumentAfterSlashC) {
    setup.environment["COMSPEC"] = "D:\\shell.exe";
    install();
    std::string long_line = "xcopy " + std::string(300, 'x') + " a:";
    struct Row {
        const char* what;
        std::string line;
    } rows[] = {
        {"a plain line", "dir a:"},
        {"characters a host shell would take", "echo $HOME `id` \"q\" 'q' ; | > & *"},
        {"longer than DOS's command tail", long_line},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(run_command(row.line.c_str()), 3);  // the stand-in's errorlevel
        EXPECT_EQ(tree.read("d/ARGV.LOG"), "/c\n" + row.line + "\n");
    }
    // What the command made is seen by the next search.
    FindRecord record;
    EXPECT_EQ(find_first("D:\\ARGV.LOG", 0x00, &record), 0);
}

// The interpreter rewrites ARGV.LOG and appends to RUNS.LOG in place, which
// leaves their folder's time as it was: a search after the command, or one
// begun before it and continued after, still reports their new sizes.
TEST_F(RunCommandTest, SearchesAfterACommandSeeFilesItChangedInPlace) {
    setup.environment["COMSPEC"] = "D:\\shell.exe";
    install();
    ASSERT_EQ(run_command("short"), 3);
    FindRecord record;
    ASSERT_EQ(find_first("D:\\ARGV.LOG", 0x00, &record), 0);
    EXPECT_EQ(record.size, static_cast<std::int64_t>(sizeof "/c\nshort\n" - 1));

    FindRecord open_search;
    ASSERT_EQ(find_first("D:\\*.LOG", 0x00, &open_search), 0);
    EXPECT_STREQ(open_search.name, "ARGV.LOG");
    std::string longer(100, 'x');
    ASSERT_EQ(run_command(longer.c_str()), 3);
    ASSERT_EQ(find_next(&open_search), 0);
    EXPECT_STREQ(open_search.name, "RUNS.LOG");
    EXPECT_EQ(open_search.size, static_cast<std::int64_t>(2 * (sizeof "ran\n" - 1)));
    ASSERT_EQ(find_first("D:\\ARGV.LOG", 0x00, &record), 0);
    EXPECT_EQ(record.size, static_cast<std::int64_t>(3 + longer.size() + 1));
}

// The copy is judged by the interpreter's exit status, passed on as it is.
TEST_F(RunCommandTest, TheInterpretersExitStatusComesBack) {
    setup.environment["COMSPEC"] = "D:\\shell.exe";
    install();
    struct Row {
        const char* line;
        int status;
    } rows[] = {
        {"exit 0", 0},           {"exit 1", 1},         {"exit 255", 255},
        {"signal 15", 128 + 15}, {"signal 9", 128 + 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(run_command(row.line), row.status);
    }
}

TEST_F(RunCommandTest, NothingRunsWithoutAUsableComspec) {
    struct Row {
        const char* what;
        bool set;
        std::string value;
    } rows[] = {
        {"unset, and no COMMAND.COM on Z:", false, ""},  {"set but empty", true, ""},
        {"naming a missing file", true, "D:\\NONE.EXE"}, {"naming a folder", true, "D:\\WORK"},
        {"on a missing drive", true, "Q:\\SHELL.EXE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setup.environment.erase("COMSPEC");
        if (row.set)
            setup.environment["COMSPEC"] = row.value;
        install();
        EXPECT_EQ(run_command("dir"), -1);
    }
    EXPECT_FALSE(tree.exists("d/RUNS.LOG"));
}

}  // namespace
