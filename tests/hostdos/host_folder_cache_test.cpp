// Tests that what a host folder volume keeps to speed up searches never
// hides a change: folders changed behind the volume between two listings,
// folders changed after the read-ahead of a walk read them, folders renamed
// or replaced under a path found before, and files changed in place, seen
// once the volume is told to forget (after a command ran). Each listing is
// checked against the one a fresh volume makes of the same folder.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostdos/names/short_names.h"
#include "hostdos/volumes/folder_read_ahead.h"
#include "hostdos/volumes/host_folder_listing.h"
#include "hostdos/volumes/host_folder_volume.h"
#include "temp_folder.h"

namespace {

// The entries of a listing in one line: names, attributes and sizes, in order.
std::string listing_text(const std::vector<DosEntry>& entries) {
    std::string text;
    for (const DosEntry& e : entries)
        text += e.dos_name + "/" + e.host_name + "/" + std::to_string(e.attribute) + "/" +
                std::to_string(e.size) + " ";
    return text;
}

// The same for the compact entries of a search.
std::string search_text(const std::vector<SearchEntry>& entries) {
    std::string text;
    for (const SearchEntry& e : entries)
        text += std::string(e.dos_name) + "/" + std::to_string(e.attribute) + "/" +
                std::to_string(e.size) + "/" + std::to_string(e.mtime) + " ";
    return text;
}

std::string listed(Volume* volume, const std::string& dir) {
    std::vector<DosEntry> entries;
    int rc = volume->list_directory(dir, &entries);
    return rc == 0 ? listing_text(entries) : "error " + std::to_string(rc);
}

// The folder as a volume that has kept nothing sees it.
std::string truth(const TempFolder& tree, const std::string& dir) {
    std::unique_ptr<Volume> fresh = make_host_folder_volume(tree.root());
    return listed(fresh.get(), dir);
}

// The alias of a host name alone in the host folder folder.
std::string alias(const std::string& folder, const std::string& host_name) {
    return short_names_for_folder(folder, {host_name})[0];
}

class HostFolderCacheTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_FALSE(tree.root().empty()); }
    TempFolder tree;
};

TEST_F(HostFolderCacheTest, ListingsFollowChangesMadeBetweenThem) {
    struct Row {
        const char* what;
        std::string dir;  // listed before and after the change
        std::function<void(const TempFolder&)> change;
    } rows[] = {
        {"a file added", "\\WORK", [](const TempFolder& t) { t.write("work/new file.txt", "n"); }},
        {"a file removed", "\\WORK",
         [](const TempFolder& t) { unlink(t.path("work/a.txt").c_str()); }},
        {"a file renamed", "\\WORK",
         [](const TempFolder& t) {
             rename(t.path("work/a.txt").c_str(), t.path("work/A Long Name.txt").c_str());
         }},
        {"a name that now clashes in case", "\\WORK",
         [](const TempFolder& t) { t.write("work/A.txt", "upper"); }},
        {"a subfolder renamed", "\\WORK",
         [](const TempFolder& t) {
             rename(t.path("work/sub").c_str(), t.path("work/Sub Renamed").c_str());
         }},
        {"the folder renamed away", "\\WORK",
         [](const TempFolder& t) { rename(t.path("work").c_str(), t.path("moved").c_str()); }},
        {"the folder replaced by another of its name", "\\WORK\\SUB",
         [](const TempFolder& t) {
             rename(t.path("work/sub").c_str(), t.path("old sub").c_str());
             t.write("work/sub/other.txt", "other");
         }},
        {"a file replaced by a folder of its name", "\\WORK",
         [](const TempFolder& t) {
             unlink(t.path("work/b.txt").c_str());
             t.make_folder("work/b.txt");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tree.write("work/a.txt", "a");
        tree.write("work/b.txt", "bb");
        tree.write("work/sub/inner.txt", "in");
        std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
        ASSERT_EQ(listed(volume.get(), row.dir), truth(tree, row.dir));
        row.change(tree);
        EXPECT_EQ(listed(volume.get(), row.dir), truth(tree, row.dir));
        EXPECT_EQ(listed(volume.get(), "\\"), truth(tree, "\\"));
        remove_tree(tree.path("work"));
        remove_tree(tree.path("moved"));
        remove_tree(tree.path("old sub"));
    }
}

// A walk lists a folder and then its subfolders one by one, which has the
// volume read the next ones ahead; changes made to them after that must
// still be seen when the walk gets there.
TEST_F(HostFolderCacheTest, AWalkSeesFoldersChangedAfterTheyWereReadAhead) {
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        std::string folder = "top/s" + std::to_string(100 + i);
        tree.write(folder + "/file.txt", "12345");
        tree.write(folder + "/deeper/leaf.txt", "x");
    }
    std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
    ASSERT_EQ(listed(volume.get(), "\\"), truth(tree, "\\"));
    ASSERT_EQ(listed(volume.get(), "\\TOP"), truth(tree, "\\TOP"));
    ASSERT_EQ(listed(volume.get(), "\\TOP\\S100"), truth(tree, "\\TOP\\S100"));
    ASSERT_EQ(listed(volume.get(), "\\TOP\\S101"), truth(tree, "\\TOP\\S101"));

    // Each later folder changes in one of these ways; the last ones stay.
    for (int i = 2; i < count; ++i) {
        std::string folder = "top/s" + std::to_string(100 + i);
        switch (i % 6) {
            case 0:
                tree.write(folder + "/added.txt", "added");
                break;
            case 1:
                unlink(tree.path(folder + "/file.txt").c_str());
                break;
            case 2:
                rename(tree.path(folder + "/file.txt").c_str(),
                       tree.path(folder + "/Renamed File.text").c_str());
                break;
            case 3:
                tree.write(folder + "/deeper/added.txt", "added");
                break;
            case 4:
                remove_tree(tree.path(folder));
                tree.write(folder + "/replaced.txt", "replaced");
                break;
            default:
                break;
        }
    }
    for (int i = 2; i < count; ++i) {
        std::string dir = "\\TOP\\S" + std::to_string(100 + i);
        SCOPED_TRACE(dir);
        EXPECT_EQ(listed(volume.get(), dir), truth(tree, dir));
        EXPECT_EQ(listed(volume.get(), dir + "\\DEEPER"), truth(tree, dir + "\\DEEPER"));
    }
    EXPECT_EQ(listed(volume.get(), "\\TOP"), truth(tree, "\\TOP"));
}

// A file written in place changes neither its folder's time nor its own
// listing entry's place, so its new size shows once the volume forgets what
// it kept, as it does after a command ran; read-ahead listings included.
TEST_F(HostFolderCacheTest, FilesChangedInPlaceShowOnceTheVolumeForgets) {
    for (int i = 0; i < 8; ++i) tree.write("top/s" + std::to_string(i) + "/data.txt", "1");
    std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
    ASSERT_EQ(listed(volume.get(), "\\TOP"), truth(tree, "\\TOP"));
    ASSERT_EQ(listed(volume.get(), "\\TOP\\S0"), truth(tree, "\\TOP\\S0"));
    for (int i = 0; i < 8; ++i) {
        FILE* out = fopen(tree.path("top/s" + std::to_string(i) + "/data.txt").c_str(), "w");
        ASSERT_TRUE(out);
        fputs("now longer", out);
        fclose(out);
    }
    volume->discard_cache();
    for (int i = 0; i < 8; ++i) {
        std::string dir = "\\TOP\\S" + std::to_string(i);
        SCOPED_TRACE(dir);
        EXPECT_EQ(listed(volume.get(), dir), truth(tree, dir));
    }
}

// A folder left alone for a while keeps its names from one command to the
// next (the volume is told to forget after each): whatever a command then
// changes in it is still seen, whether the change touches the folder (a file
// added, removed or renamed) or a file only (rewritten in place, made
// read-only), by single lookups and listings alike.
TEST_F(HostFolderCacheTest, NamesKeptAcrossCommandsNeverHideAChange) {
    struct Row {
        const char* what;
        std::function<void(const std::string& folder)> change;
    } rows[] = {
        {"a file rewritten in place",
         [](const std::string& f) {
             FILE* out = fopen((f + "/a.txt").c_str(), "w");
             fputs("now longer", out);
             fclose(out);
         }},
        {"a file made read-only",
         [](const std::string& f) { chmod((f + "/a.txt").c_str(), 0444); }},
        {"a file added", [](const std::string& f) { fclose(fopen((f + "/c.txt").c_str(), "w")); }},
        {"a file removed", [](const std::string& f) { unlink((f + "/a.txt").c_str()); }},
        {"a name that now clashes in case",
         [](const std::string& f) { fclose(fopen((f + "/A.TXT").c_str(), "w")); }},
        {"nothing", [](const std::string&) {}},
    };
    const int count = static_cast<int>(sizeof rows / sizeof rows[0]);
    for (int i = 0; i < count; ++i) {
        tree.write("old" + std::to_string(i) + "/a.txt", "a");
        tree.write("old" + std::to_string(i) + "/b.txt", "bb");
    }
    // Older than the file system's time stamps can blur.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
    for (int i = 0; i < count; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        std::string dir = "\\OLD" + std::to_string(i);
        ASSERT_EQ(listed(volume.get(), dir), truth(tree, dir));
        DosEntry entry;
        ASSERT_EQ(volume->stat_entry(dir + "\\A.TXT", &entry), 0);
        volume->discard_cache();  // a command ran, and made the change
        row.change(tree.path("old" + std::to_string(i)));
        volume->discard_cache();
        std::unique_ptr<Volume> fresh = make_host_folder_volume(tree.root());
        DosEntry want;
        int want_rc = fresh->stat_entry(dir + "\\A.TXT", &want);
        EXPECT_EQ(volume->stat_entry(dir + "\\A.TXT", &entry), want_rc);
        if (want_rc == 0) {
            EXPECT_EQ(entry.size, want.size);
            EXPECT_EQ(entry.attribute, want.attribute);
        }
        EXPECT_EQ(listed(volume.get(), dir), truth(tree, dir));
    }
}

// Whether a listing may keep its names after a command: only when the
// folder's times were older than the reading by more than they can blur.
TEST(ListingOutlastsCommands, OnlyWhenTheFolderWasOlderThanTheReading) {
    const long second = 1000000000;
    struct Row {
        const char* what;
        long folder_ns;  // the folder's times, before the reading
        bool whole_seconds;
        bool links;
        bool outlasts;
    } rows[] = {
        {"changed two seconds before", 2 * second, false, false, true},
        {"changed in the same tick", 1000000, false, false, false},
        {"changed half a second before", second / 2, false, false, false},
        {"whole seconds, two before", 2 * second, true, false, false},
        {"whole seconds, four before", 4 * second, true, false, true},
        {"with links", 10 * second, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FolderListing listing;
        listing.read_at = {1000000, 500000000};
        long folder = 1000000L * second + 500000000 - row.folder_ns;
        listing.mtime = {folder / second, row.whole_seconds ? 0 : folder % second};
        listing.ctime = listing.mtime;
        listing.has_links = row.links;
        EXPECT_EQ(listing_outlasts_commands(listing), row.outlasts);
    }
}

// Lookups by name and path go through the same kept listings and memo of
// folders found: a folder renamed and another made under its old name.
TEST_F(HostFolderCacheTest, PathsFoundBeforeFollowRenamedFolders) {
    tree.write("Long Folder/inside.txt", "first");
    std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
    std::string long_folder = "\\" + alias(tree.root(), "Long Folder");
    DosEntry entry;
    ASSERT_EQ(volume->stat_entry(long_folder + "\\INSIDE.TXT", &entry), 0);
    EXPECT_EQ(entry.size, 5);
    EXPECT_EQ(volume->host_path(long_folder), tree.path("Long Folder"));

    ASSERT_EQ(rename(tree.path("Long Folder").c_str(), tree.path("plain").c_str()), 0);
    EXPECT_NE(volume->stat_entry(long_folder + "\\INSIDE.TXT", &entry), 0);
    EXPECT_EQ(volume->host_path(long_folder), "");
    ASSERT_EQ(volume->stat_entry("\\PLAIN\\INSIDE.TXT", &entry), 0);

    tree.write("Long Folder/inside.txt", "second one");
    ASSERT_EQ(volume->stat_entry(long_folder + "\\INSIDE.TXT", &entry), 0);
    EXPECT_EQ(entry.size, 10);
    EXPECT_EQ(listed(volume.get(), long_folder), truth(tree, long_folder));
}

// The read-ahead on its own: a folder it read is the folder as read
// directly, and what it was asked for is gone once forgotten or cleared.
TEST_F(HostFolderCacheTest, TheReadAheadGivesTheFolderAsReadDirectly) {
    tree.write("dir/README.TXT", "hello");
    tree.write("dir/a long name.text", "long");
    tree.make_folder("dir/sub");
    const std::string dir = tree.path("dir");

    FolderReadAhead read_ahead;
    FolderListing ahead;
    bool taken = false;
    // A folder not begun when taken is dropped, so ask until one was begun.
    for (int attempt = 0; attempt < 2000 && !taken; ++attempt) {
        read_ahead.request(dir, true);
        usleep(1000);
        taken = read_ahead.take(dir, &ahead);
    }
    ASSERT_TRUE(taken);
    struct stat info;
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_TRUE(listing_is_current(ahead, info));
    FolderListing direct;
    ASSERT_EQ(read_folder_listing(dir, info, false, &direct), 0);
    ASSERT_TRUE(ahead.listed_in_full);
    ASSERT_TRUE(ahead.search_entries_ahead);
    EXPECT_EQ(search_text(*ahead.search_entries_ahead),
              search_text(*listing_search_entries(&direct, true)));
    EXPECT_EQ(listing_text(*listing_entries(&ahead, true)),
              listing_text(*listing_entries(&direct, true)));
    EXPECT_FALSE(read_ahead.take(dir, &ahead));  // taken once only

    tree.write("dir/later.txt", "l");
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_FALSE(listing_is_current(direct, info));

    struct Row {
        const char* what;
        std::function<void(FolderReadAhead*)> drop;
    } rows[] = {
        {"forgotten", [&](FolderReadAhead* r) { r->forget(dir); }},
        {"cleared", [](FolderReadAhead* r) { r->clear(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        read_ahead.request(dir, true);
        read_ahead.request(tree.path("missing"), true);
        row.drop(&read_ahead);
        usleep(20000);  // a read under way ends meanwhile, and is thrown away
        EXPECT_FALSE(read_ahead.take(dir, &ahead));
    }
    EXPECT_FALSE(read_ahead.take(tree.path("never asked"), &ahead));
}

// Stopping with folders still waiting and being read neither hangs nor
// leaves a thread behind.
TEST_F(HostFolderCacheTest, TheReadAheadStopsWithFoldersStillAskedFor) {
    auto threads = [] {
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/self/task");
             it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    };
    for (int i = 0; i < 40; ++i) tree.write("many/f" + std::to_string(i) + "/x.txt", "x");
    const std::size_t before = threads();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        {
            FolderReadAhead read_ahead;
            for (int i = 0; i < 40; ++i)
                read_ahead.request(tree.path("many/f" + std::to_string(i)), true);
            EXPECT_GT(threads(), before) << "reading ahead on threads of its own";
        }
        EXPECT_EQ(threads(), before) << "a thread outlived its read-ahead";
    }
}

}  // namespace
