// Tests that single-name lookups in a host folder (which avoid naming the
// whole folder) always agree with the folder's full listing: the same entry
// for every DOS name listed, nothing for names not listed, the same DOS name
// for a host path, and the same host file chosen when a file is stored; and
// that the compact entries of a directory search are the full listing's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "hostdos/names/dos_names.h"
#include "hostdos/names/short_names.h"
#include "hostdos/volumes/host_folder_volume.h"
#include "temp_folder.h"

namespace {

struct TrickyFolder {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> folder_links;  // links to a folder: never listed
    std::string store_host_name;            // a file stored under this host name
    std::string store_dos_name;             // ... and this DOS name
};

// What storing picks: the file that has the DOS name, else the host name
// when it would get the DOS name in the folder, else the DOS name itself,
// unless another file has that as its host name: then nothing (refused).
std::string expected_target(const std::string& folder,
                            const std::map<std::string, DosEntry>& listed,
                            const std::vector<std::string>& host_names,
                            const std::string& host_name, const std::string& dos_name) {
    auto it = listed.find(dos_name);
    if (it != listed.end())
        return it->second.host_name;
    std::vector<std::string> names = host_names;
    names.push_back(host_name);
    if (std::find(host_names.begin(), host_names.end(), host_name) == host_names.end() &&
        short_names_for_folder(folder, names).back() == dos_name)
        return host_name;
    if (std::find(host_names.begin(), host_names.end(), dos_name) != host_names.end())
        return "";
    return dos_name;
}

// The rows for a folder at the host path folder, whose aliases they use.
std::vector<TrickyFolder> tricky_folders(const std::string& folder) {
    std::string long_name = "Long Name.txt";
    std::string its_alias = short_name_alias(folder, long_name, 0);
    std::string lower_alias = its_alias;
    for (char& c : lower_alias) c = static_cast<char>(std::tolower(c));
    return {
        {"plain 8.3 names",
         {"A.TXT", "readme", "b.c", "F123.TXT"},
         {"SUB"},
         {},
         "new.txt",
         "NEW.TXT"},
        {"two host names upper-case alike", {"x.txt", "X.TXT", "y.txt"}, {}, {}, "X.txt", "X.TXT"},
        {"three alike and a fourth stored", {"q.txt", "Q.TXT", "Q.txt"}, {}, {}, "q.TXT", "Q.TXT"},
        {"a file and a folder alike", {"data"}, {"DATA"}, {}, "data2", "DATA2"},
        {"a genuine name equal to an alias",
         {long_name, its_alias, "short.txt"},
         {},
         {},
         "other name.txt",
         short_name_alias(folder, "other name.txt", 0)},
        {"a lower-case genuine name equal to an alias",
         {long_name, lower_alias},
         {},
         {},
         "SHORT.TXT",
         "SHORT.TXT"},
        {"names that are never genuine",
         {"con.txt", "trailing.", "a b.txt", ".hidden", "toolongname.txt", "x.html"},
         {},
         {},
         "CON2.TXT",
         "CON2.TXT"},
        {"links to folders and their names",
         {"keep.txt"},
         {"real"},
         {"KEEP.DIR", "real2"},
         "keep.dir",
         "KEEP.DIR"},
        {"storing over a listed file by another host name",
         {"target.txt"},
         {},
         {},
         "Other.txt",
         "TARGET.TXT"},
        {"a stored name that only the table can place",
         {"Long Name.txt", "Long Name.txt.bak"},
         {},
         {},
         long_name + "x",
         short_name_alias(folder, long_name + "x", 0)},
        {"names of all twelve characters",
         {"ABCDEFGH.TXT", "abcdefgh.doc", "12345678.9AB", "Longer Than Twelve.doc"},
         {"FOLDER12.DIR"},
         {},
         "zzzzzzzz.zzz",
         "ZZZZZZZZ.ZZZ"},
    };
}

std::map<std::string, DosEntry> full_listing(const std::string& root) {
    std::vector<DosEntry> entries;
    std::map<std::string, DosEntry> out;
    if (make_host_folder_volume(root)->list_directory("\\", &entries) == 0)
        for (const DosEntry& e : entries) out[e.dos_name] = e;
    return out;
}

// Fills a folder with other files until it is large enough that a single
// lookup asks the host for the case variants of a name instead of reading
// the folder; their host names.
std::vector<std::string> pad_to_a_large_folder(const TempFolder& tree) {
    std::vector<std::string> pads;
    struct stat info;
    while (stat(tree.root().c_str(), &info) == 0 && info.st_size < 16384 && pads.size() < 20000) {
        char name[32];
        std::snprintf(name, sizeof name, "pad%05zu.bin", pads.size());
        tree.write(name, "pad");
        pads.push_back(name);
    }
    return pads;
}

TEST(HostFolderLookupTest, SingleLookupsAgreeWithTheFullListing) {
    for (bool large : {false, true})
        for (std::size_t r = 0; r < tricky_folders("").size(); ++r) {
            TempFolder tree, sources;
            const TrickyFolder row = tricky_folders(tree.root())[r];
            SCOPED_TRACE(std::string(row.label) + (large ? ", in a large folder" : ""));
            std::vector<std::string> host_names;
            for (const std::string& f : row.files) {
                tree.write(f, "bytes of " + f);
                host_names.push_back(f);
            }
            for (const std::string& d : row.folders) {
                tree.make_folder(d);
                host_names.push_back(d);
            }
            for (const std::string& l : row.folder_links)
                ASSERT_EQ(symlink(row.folders.front().c_str(), tree.path(l).c_str()), 0);
            std::vector<std::string> pads;
            if (large)
                pads = pad_to_a_large_folder(tree);
            std::map<std::string, DosEntry> listed = full_listing(tree.root());
            ASSERT_EQ(listed.size(), host_names.size() + pads.size());
            for (const std::string& pad : pads) listed.erase(dos_upper_text(pad));
            host_names.insert(host_names.end(), pads.begin(), pads.end());

            // Every listed name found alone, with the same figures.
            for (const auto& [dos_name, want] : listed) {
                SCOPED_TRACE(dos_name);
                DosEntry got;
                ASSERT_EQ(make_host_folder_volume(tree.root())->stat_entry("\\" + dos_name, &got),
                          0);
                EXPECT_EQ(got.host_name, want.host_name);
                EXPECT_EQ(got.attribute, want.attribute);
                EXPECT_EQ(got.size, want.size);
                EXPECT_EQ(got.mtime, want.mtime);
                std::string dos_path;
                ASSERT_TRUE(make_host_folder_volume(tree.root())
                                ->dos_path_of_host(tree.path(want.host_name), &dos_path));
                EXPECT_EQ(dos_path, "\\" + dos_name);
            }

            // Names a lookup might wrongly accept: upper-cased host names, their
            // aliases, and the links to folders.
            std::set<std::string> probes;
            std::vector<std::string> all(host_names.begin(), host_names.end() - pads.size());
            all.insert(all.end(), row.folder_links.begin(), row.folder_links.end());
            for (const std::string& h : all) {
                probes.insert(dos_upper_text(h));
                probes.insert(short_name_alias(tree.root(), h, 0));
                probes.insert(short_name_alias(tree.root(), h, 1));
            }
            for (const std::string& probe : probes) {
                SCOPED_TRACE(probe);
                DosEntry got;
                int rc = make_host_folder_volume(tree.root())->stat_entry("\\" + probe, &got);
                EXPECT_EQ(rc == 0, listed.count(probe) == 1);
                if (rc == 0) {
                    EXPECT_EQ(got.host_name, listed[probe].host_name);
                }
            }
            for (const std::string& l : row.folder_links) {
                std::string dos_path;
                EXPECT_FALSE(make_host_folder_volume(tree.root())
                                 ->dos_path_of_host(tree.path(l), &dos_path));
            }

            // Storing picks the host file the full table picks.
            std::string target = expected_target(tree.root(), listed, host_names,
                                                 row.store_host_name, row.store_dos_name);
            sources.write("source", "stored bytes");
            std::string message;
            int rc = make_host_folder_volume(tree.root())
                         ->store_file("\\", row.store_dos_name, row.store_host_name,
                                      sources.path("source"), 0, &message);
            if (target.empty()) {
                EXPECT_NE(rc, 0);
                EXPECT_EQ(full_listing(tree.root()).size(), listed.size() + pads.size());
            } else {
                ASSERT_EQ(rc, 0) << message;
                EXPECT_EQ(tree.read(target), "stored bytes") << "expected at " << target;
            }
        }
}

// The compact entries a directory search keeps are made apart from the full
// listing: they must carry the same names (twelve characters too), in the
// same order, with the same figures, in the root and below it.
TEST(HostFolderLookupTest, SearchEntriesAreTheFullListings) {
    for (std::size_t r = 0; r < tricky_folders("").size(); ++r) {
        TempFolder tree;
        const TrickyFolder row = tricky_folders(tree.root())[r];
        SCOPED_TRACE(row.label);
        for (const std::string& f : row.files) {
            tree.write(f, "bytes of " + f);
            tree.write("below.dir/" + f, "more bytes of " + f);
        }
        for (const std::string& d : row.folders) tree.make_folder(d);
        ASSERT_EQ(chmod(tree.path(row.files.front()).c_str(), 0444), 0);
        for (const char* dir : {"\\", "\\BELOW.DIR"}) {
            SCOPED_TRACE(dir);
            std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
            SharedSearchEntries searched;
            ASSERT_EQ(volume->list_directory_for_search(dir, &searched), 0);
            std::vector<DosEntry> listed;
            ASSERT_EQ(volume->list_directory(dir, &listed), 0);
            ASSERT_EQ(searched->size(), listed.size());
            for (std::size_t i = 0; i < listed.size(); ++i) {
                SCOPED_TRACE(listed[i].dos_name);
                const SearchEntry& got = (*searched)[i];
                EXPECT_EQ(std::string(got.dos_name), listed[i].dos_name);
                EXPECT_EQ(got.attribute, listed[i].attribute);
                EXPECT_EQ(got.size, listed[i].size);
                EXPECT_EQ(got.mtime, listed[i].mtime);
            }
        }
    }
}

// Search entries are shared while they are held, and made anew once the
// folder has changed.
TEST(HostFolderLookupTest, SearchEntriesAreSharedUntilTheFolderChanges) {
    TempFolder tree;
    tree.write("first.txt", "1");
    std::unique_ptr<Volume> volume = make_host_folder_volume(tree.root());
    SharedSearchEntries held, again;
    ASSERT_EQ(volume->list_directory_for_search("\\", &held), 0);
    ASSERT_EQ(volume->list_directory_for_search("\\", &again), 0);
    EXPECT_EQ(held, again);
    ASSERT_EQ(held->size(), 1u);

    tree.write("second.txt", "22");
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, tree.root().c_str(), later, 0), 0);
    ASSERT_EQ(volume->list_directory_for_search("\\", &again), 0);
    EXPECT_NE(held, again);
    ASSERT_EQ(again->size(), 2u);
    EXPECT_STREQ((*again)[1].dos_name, "SECOND.TXT");
    EXPECT_EQ((*again)[1].size, 2);
    EXPECT_EQ(held->size(), 1u);  // what was handed out before stays as it was
}

}  // namespace
