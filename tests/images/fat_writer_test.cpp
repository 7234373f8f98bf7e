// The FAT writer held against the independent tools: after every change of
// a sequence (new files, replacements, removal, renames, folders made and
// removed, a subdirectory that grows, a full root, a full disk) fsck.fat
// finds nothing and mdir and mtype read back exactly what was written. Then every change
// stopped after each of its writes in turn, as a process killed there would
// be: the image must hold the old state or the new one, at worst with lost
// clusters. And the ending signals: held off during the metadata, not during
// the data.
#include "hostdos/fat/fat_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "hostdos/fat/fat_layout.h"
#include "hostdos/fat/mtools_run.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/dos_error.h"
#include "image_test_support.h"

namespace {

const std::int64_t a_time = 1000000000;  // an even second, as DOS keeps them

// A change made to an open image; its DOS error.
using Change = std::function<int(FatImage*, std::string*)>;

// Opens the image for a change and makes it, on a device with those faults.
int apply(const std::string& image_path, const Change& change, std::string* message,
          const FatDeviceFaults* faults = nullptr) {
    FatImage image;
    int rc = fat_open_for_change(image_path, &image, message);
    image.device.faults = faults;
    return rc == dos_ok ? change(&image, message) : rc;
}

// Stores a host file's bytes.
Change store(const std::string& dir, const std::string& name, const std::string& host) {
    return [=](FatImage* image, std::string* message) {
        int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return -1;
        int rc = fat_store_file(image, dir, name, fd, static_cast<std::uint64_t>(st.st_size),
                                a_time, message);
        close(fd);
        return rc;
    };
}
Change remove(const std::string& path) {
    return [=](FatImage* image, std::string* message) {
        return fat_remove_file(image, path, message);
    };
}
Change rename_to(const std::string& path, const std::string& name) {
    return [=](FatImage* image, std::string* message) {
        return fat_rename_entry(image, path, name, message);
    };
}
Change make_folder(const std::string& path) {
    return [=](FatImage* image, std::string* message) {
        return fat_make_directory(image, path, a_time, message);
    };
}
Change remove_folder(const std::string& path) {
    return [=](FatImage* image, std::string* message) {
        return fat_remove_directory(image, path, message);
    };
}
Change set_attributes(const std::string& path, unsigned char attributes) {
    return [=](FatImage* image, std::string* message) {
        return fat_set_attributes(image, path, attributes, message);
    };
}

// Gives back the lost clusters, as the next change of a diskette does first.
Change reclaim(std::uint32_t* reclaimed) {
    return [=](FatImage* image, std::string* message) {
        return fat_reclaim_lost_clusters(image, reclaimed, message);
    };
}

class FatWriterTest : public ::testing::Test {
   public:
    void SetUp() override {
        image = folder.root() + "/disk.img";
        make_test_diskette(image);
    }
    // A host file of `size` bytes of its own; its path.
    std::string host(std::size_t size, unsigned seed) {
        std::string path =
            folder.root() + "/host" + std::to_string(seed) + "-" + std::to_string(size);
        write_host_file(path, pattern_bytes(size, seed));
        return path;
    }
    std::uint32_t free_clusters() {
        FatImage opened;
        std::string message;
        EXPECT_EQ(fat_open(image, &opened, &message), dos_ok) << message;
        return fat_free_clusters(opened);
    }

    ScratchFolder folder;
    std::string image;
};

// One change of the sequence: what it does to the files as mtools sees
// them, or the error it is refused with (the image then unchanged).
struct Step {
    std::string what;
    Change change;
    int error;  // 0 when the change is made
    std::function<void(ImageTree*)> model;
};

TEST_F(FatWriterTest, EveryChangeLeavesACleanImageThatTheToolsReadAsWritten) {
    std::string big = host(300000, 1), bigger = host(400000, 2), small = host(1000, 3);
    std::string text = host(700, 4), sector = host(512, 5), empty = host(0, 6);
    std::vector<Step> steps = {
        {"a new file", store("\\", "NEW.TXT", text), 0,
         [&](ImageTree* t) { (*t)["\\NEW.TXT"] = pattern_bytes(700, 4); }},
        {"an empty file", store("\\", "EMPTY", empty), 0,
         [&](ImageTree* t) { (*t)["\\EMPTY"] = ""; }},
        {"a file of one sector, named in lower case", store("\\", "sector.bin", sector), 0,
         [&](ImageTree* t) { (*t)["\\SECTOR.BIN"] = pattern_bytes(512, 5); }},
        {"a large file", store("\\", "BIG.BIN", big), 0,
         [&](ImageTree* t) { (*t)["\\BIG.BIN"] = pattern_bytes(300000, 1); }},
        {"replaced by a larger one", store("\\", "BIG.BIN", bigger), 0,
         [&](ImageTree* t) { (*t)["\\BIG.BIN"] = pattern_bytes(400000, 2); }},
        {"replaced by a smaller one", store("\\", "BIG.BIN", small), 0,
         [&](ImageTree* t) { (*t)["\\BIG.BIN"] = pattern_bytes(1000, 3); }},
        {"replaced by an empty one", store("\\", "NEW.TXT", empty), 0,
         [&](ImageTree* t) { (*t)["\\NEW.TXT"] = ""; }},
        {"removed", remove("\\NEW.TXT"), 0, [&](ImageTree* t) { t->erase("\\NEW.TXT"); }},
        {"removed again", remove("\\NEW.TXT"), dos_file_not_found, nullptr},
        {"renamed", rename_to("\\SECTOR.BIN", "RENAMED.BIN"), 0,
         [&](ImageTree* t) {
             (*t)["\\RENAMED.BIN"] = (*t)["\\SECTOR.BIN"];
             t->erase("\\SECTOR.BIN");
         }},
        {"renamed onto a name taken", rename_to("\\RENAMED.BIN", "BIG.BIN"), dos_file_exists,
         nullptr},
        {"renamed to a name that is no 8.3 name", rename_to("\\RENAMED.BIN", "TOO LONG.NAME"),
         dos_access_denied, nullptr},
        {"a new folder", make_folder("\\SUB"), 0, [&](ImageTree* t) { (*t)["\\SUB\\"] = "<DIR>"; }},
        {"a folder of that name again", make_folder("\\SUB"), dos_access_denied, nullptr},
        {"a folder in the folder", make_folder("\\SUB\\DEEP"), 0,
         [&](ImageTree* t) { (*t)["\\SUB\\DEEP\\"] = "<DIR>"; }},
        {"a file in the folder in the folder", store("\\SUB\\DEEP", "IN.TXT", text), 0,
         [&](ImageTree* t) { (*t)["\\SUB\\DEEP\\IN.TXT"] = pattern_bytes(700, 4); }},
        {"a file in a folder that is not there", store("\\NONE", "IN.TXT", text),
         dos_path_not_found, nullptr},
        {"a file over a folder", store("\\", "SUB", text), dos_access_denied, nullptr},
        {"a folder removed as a file", remove("\\SUB"), dos_access_denied, nullptr},
        {"read-only and hidden", set_attributes("\\RENAMED.BIN", 0x21 | 0x02), 0, nullptr},
        {"a read-only file removed", remove("\\RENAMED.BIN"), dos_access_denied, nullptr},
        {"a read-only file replaced", store("\\", "RENAMED.BIN", text), dos_access_denied, nullptr},
        {"writable again", set_attributes("\\RENAMED.BIN", 0x20), 0, nullptr},
    };
    // Enough files in SUB that it grows by a cluster (16 slots each), twice.
    for (int i = 0; i < 40; ++i) {
        std::string name = "S" + std::to_string(i) + ".TXT";
        std::string source = host(static_cast<std::size_t>(30 * i), static_cast<unsigned>(100 + i));
        steps.push_back({"a file in a subdirectory that grows: " + name,
                         store("\\SUB", name, source), 0, [=](ImageTree* t) {
                             (*t)["\\SUB\\" + name] = pattern_bytes(
                                 static_cast<std::size_t>(30 * i), static_cast<unsigned>(100 + i));
                         }});
    }
    steps.push_back({"a folder in the grown subdirectory", make_folder("\\SUB\\LAST"), 0,
                     [](ImageTree* t) { (*t)["\\SUB\\LAST\\"] = "<DIR>"; }});
    std::vector<Step> folders_removed = {
        {"a file in the last folder", store("\\SUB\\LAST", "IN.TXT", text), 0,
         [&](ImageTree* t) { (*t)["\\SUB\\LAST\\IN.TXT"] = pattern_bytes(700, 4); }},
        {"a folder that holds a file removed", remove_folder("\\SUB\\LAST"), dos_access_denied,
         nullptr},
        {"a folder that holds a folder removed", remove_folder("\\SUB"), dos_access_denied,
         nullptr},
        {"a file removed as a folder", remove_folder("\\BIG.BIN"), dos_path_not_found, nullptr},
        {"a folder that is not there removed", remove_folder("\\NONE"), dos_path_not_found,
         nullptr},
        {"the root removed", remove_folder("\\"), dos_path_not_found, nullptr},
        {"the file of the folder removed", remove("\\SUB\\LAST\\IN.TXT"), 0,
         [](ImageTree* t) { t->erase("\\SUB\\LAST\\IN.TXT"); }},
        {"the folder made read-only", set_attributes("\\SUB\\LAST", 0x01), 0, nullptr},
        {"a read-only folder removed", remove_folder("\\SUB\\LAST"), dos_access_denied, nullptr},
        {"the folder writable again", set_attributes("\\SUB\\LAST", 0x00), 0, nullptr},
        {"an emptied folder removed", remove_folder("\\SUB\\LAST"), 0,
         [](ImageTree* t) { t->erase("\\SUB\\LAST\\"); }},
    };
    steps.insert(steps.end(), folders_removed.begin(), folders_removed.end());

    ImageTree expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::string before = read_file(image);
        std::string message;
        int rc = apply(image, step.change, &message);
        EXPECT_EQ(rc, step.error) << message;
        if (step.error != 0) {
            EXPECT_FALSE(message.empty());
            EXPECT_TRUE(read_file(image) == before) << "a refused change wrote";
            continue;
        }
        if (step.model)
            step.model(&expected);
        std::string report;
        ASSERT_TRUE(fsck_clean(image, &report)) << report;
        ImageTree found = image_files(image);
        EXPECT_TRUE(found == expected) << found.size() << " entries against " << expected.size();
        // Every cluster in use is reached, in every folder: none is given back.
        std::string sound = read_file(image);
        std::uint32_t reclaimed = 1;
        EXPECT_EQ(apply(image, reclaim(&reclaimed), &message), 0) << message;
        EXPECT_EQ(reclaimed, 0u);
        EXPECT_TRUE(read_file(image) == sound) << "the reclaim wrote to a sound image";
    }
    EXPECT_NE(mattrib_letters(image, "\\BIG.BIN").find('A'), std::string::npos);
    std::string listing;
    ASSERT_EQ(mtools({"mdir", "-b", "-i", image, "::SUB/DEEP"}, &listing), 0);
    EXPECT_EQ(listing, "::/SUB/DEEP/IN.TXT\n");
}

TEST_F(FatWriterTest, AttributesAreSetAsMattribReadsThem) {
    std::string message;
    ASSERT_EQ(apply(image, store("\\", "A.TXT", host(10, 1)), &message), 0) << message;
    ASSERT_EQ(apply(image, make_folder("\\DIR"), &message), 0) << message;
    ASSERT_EQ(apply(image, set_attributes("\\A.TXT", 0x01 | 0x02 | 0x04), &message), 0);
    std::string letters = mattrib_letters(image, "\\A.TXT");
    for (char letter : {'S', 'H', 'R'})
        EXPECT_NE(letters.find(letter), std::string::npos) << letters;
    EXPECT_EQ(letters.find('A'), std::string::npos) << letters;
    // The folder bit stays whatever is asked.
    ASSERT_EQ(apply(image, set_attributes("\\DIR", 0x02), &message), 0) << message;
    EXPECT_TRUE(image_files(image).count("\\DIR\\"));
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(FatWriterTest, AFullDiskAndAFullRootRefuseWithNothingChanged) {
    std::string message;
    std::uint32_t free_count = free_clusters();
    // A file of exactly the free space fits; then not a byte more.
    ASSERT_EQ(apply(image, store("\\", "ALL.BIN", host(free_count * 512u, 1)), &message), 0)
        << message;
    EXPECT_EQ(free_clusters(), 0u);
    std::string before = read_file(image);
    EXPECT_EQ(apply(image, store("\\", "ONE.BIN", host(1, 2)), &message), dos_insufficient_space);
    EXPECT_EQ(message, "Insufficient disk space");
    EXPECT_EQ(apply(image, make_folder("\\SUB"), &message), dos_insufficient_space);
    // Even a smaller replacement: its bytes would have to go where the old ones are.
    EXPECT_EQ(apply(image, store("\\", "ALL.BIN", host(1, 3)), &message), dos_insufficient_space);
    EXPECT_TRUE(read_file(image) == before);
    // An empty file takes no cluster, only a slot.
    EXPECT_EQ(apply(image, store("\\", "EMPTY.TXT", host(0, 4)), &message), 0) << message;
    EXPECT_TRUE(fsck_clean(image));
    EXPECT_TRUE(image_files(image)["\\ALL.BIN"] == pattern_bytes(free_count * 512u, 1));

    // The root of a diskette holds 224 entries and cannot grow.
    make_test_diskette(image);
    for (int i = 0; i < 224; ++i) {
        ASSERT_EQ(apply(image, store("\\", "F" + std::to_string(i), host(0, 5)), &message), 0)
            << i << ": " << message;
    }
    before = read_file(image);
    EXPECT_EQ(apply(image, store("\\", "NEW", host(10, 6)), &message), dos_insufficient_space);
    EXPECT_EQ(apply(image, make_folder("\\NEWDIR"), &message), dos_insufficient_space);
    EXPECT_TRUE(read_file(image) == before);
    // A file that is there is still replaced: it needs no new slot.
    EXPECT_EQ(apply(image, store("\\", "F7", host(3000, 7)), &message), 0) << message;
    EXPECT_TRUE(fsck_clean(image));
    EXPECT_TRUE(image_files(image)["\\F7"] == pattern_bytes(3000, 7));
}

TEST_F(FatWriterTest, LongNamesMadeElsewhereGoWithTheirEntry) {
    // mtools gives these long-name slots; removing or renaming the entry
    // must not leave them behind as orphans.
    for (const char* name : {"Quarterly Report.text", "Another long one.data"}) {
        std::string path = folder.root() + "/" + name;
        write_host_file(path, pattern_bytes(3000, 1));
        ASSERT_EQ(mtools({"mcopy", "-i", image, path, std::string("::") + name}), 0);
    }
    std::string message;
    ASSERT_EQ(apply(image, remove("\\QUARTE~1.TEX"), &message), 0) << message;
    std::string report;
    EXPECT_TRUE(fsck_clean(image, &report)) << report;
    ASSERT_EQ(apply(image, rename_to("\\ANOTHE~1.DAT", "SHORT.DAT"), &message), 0) << message;
    EXPECT_TRUE(fsck_clean(image, &report)) << report;
    std::string listing;
    ASSERT_EQ(mtools({"mdir", "-b", "-i", image, "::"}, &listing), 0);
    EXPECT_EQ(listing, "::/SHORT.DAT\n");
    // No live long-name slot is left.
    for (const std::string& slot : raw_root_slots(image)) {
        if (slot[0] == 0)
            break;
        EXPECT_TRUE(slot[11] != 0x0F || static_cast<unsigned char>(slot[0]) == 0xE5);
    }
}

TEST_F(FatWriterTest, AFragmentedFileIsWrittenAndReadInItsPieces) {
    std::string message;
    // Files of ten clusters, every other one removed: gaps of ten clusters.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(apply(image, store("\\", "F" + std::to_string(i), host(5120, 1)), &message), 0);
    for (int i = 0; i < 20; i += 2)
        ASSERT_EQ(apply(image, remove("\\F" + std::to_string(i)), &message), 0);
    // Fill the rest, so that a file of 45 clusters has only gaps to go to.
    std::uint32_t free_count = free_clusters();
    ASSERT_EQ(apply(image, store("\\", "REST", host((free_count - 100) * 512u, 2)), &message), 0);
    ASSERT_EQ(apply(image, store("\\", "PIECES.BIN", host(45 * 512 - 7, 3)), &message), 0)
        << message;
    FatImage opened;
    ASSERT_EQ(fat_open(image, &opened, &message), dos_ok);
    FatDirEntry entry;
    ASSERT_EQ(fat_find_entry(opened, "\\PIECES.BIN", &entry, &message), dos_ok);
    std::vector<std::uint32_t> chain;
    ASSERT_TRUE(fat_follow_chain(opened, entry.first_cluster, &chain));
    int runs = 1;
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (chain[i] != chain[i - 1] + 1)
            ++runs;
    EXPECT_EQ(runs, 5);

    std::string out_path = folder.root() + "/out";
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(fat_copy_file_out(opened, entry, out, &message), dos_ok) << message;
    close(out);
    EXPECT_TRUE(read_file(out_path) == pattern_bytes(45 * 512 - 7, 3));
    EXPECT_TRUE(image_files(image)["\\PIECES.BIN"] == pattern_bytes(45 * 512 - 7, 3));
    EXPECT_TRUE(fsck_clean(image));
}

TEST_F(FatWriterTest, Fat32IsRefusedAndNeverWritten) {
    std::string big = folder.root() + "/big.img";
    write_host_file(big, "");
    ASSERT_EQ(truncate(big.c_str(), 40 * 1024 * 1024), 0);
    ASSERT_EQ(mtools({"mformat", "-i", big, "-F", "-h", "64", "-s", "32", "-t", "40", "::"}), 0);
    std::string before = read_file(big);
    std::string message;
    EXPECT_EQ(apply(big, store("\\", "A.TXT", host(10, 1)), &message), dos_write_protected);
    EXPECT_NE(message.find("FAT32"), std::string::npos) << message;
    EXPECT_EQ(apply(big, make_folder("\\SUB"), &message), dos_write_protected);
    EXPECT_TRUE(read_file(big) == before);
}

// A damaged image's lost clusters may hold what CHKDSK would save, or be
// another file's: the reclaim leaves such an image as it is. Each row has a
// lost cluster (2000) beside the damage.
TEST_F(FatWriterTest, AnImageWhoseEntriesCannotAllBeFollowedKeepsItsLostClusters) {
    struct Row {
        const char* what;
        std::function<void(std::string*)> damage;
    } rows[] = {
        {"a chain that runs into a free cluster",
         [](std::string* b) { set_fat12_entry(b, 3, 1500); }},
        {"two files that share a cluster", [](std::string* b) { set_fat12_entry(b, 3, 5); }},
        {"a file with bytes but no first cluster",
         [](std::string* b) {
             std::size_t slot = 19 * 512 + fat_slot_bytes;  // B.TXT, the second entry
             (*b)[slot + fat_slot_cluster_low_at] = 0;
             (*b)[slot + fat_slot_cluster_low_at + 1] = 0;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make_test_diskette(image);
        std::string message;
        ASSERT_EQ(apply(image, store("\\", "A.TXT", host(2 * 512, 1)), &message), 0);  // 2, 3
        ASSERT_EQ(apply(image, store("\\", "B.TXT", host(2 * 512, 2)), &message), 0);  // 4, 5
        std::string bytes = read_file(image);
        set_fat12_entry(&bytes, 2000, 0xFFF);
        row.damage(&bytes);
        write_host_file(image, bytes);
        std::uint32_t reclaimed = 1;
        EXPECT_EQ(apply(image, reclaim(&reclaimed), &message), 0) << message;
        EXPECT_EQ(reclaimed, 0u);
        EXPECT_TRUE(read_file(image) == bytes) << "the reclaim changed a damaged image";
    }
}

// mtools refuses an image in which any cluster but the one just before it
// points at the last data cluster (2848 on a diskette). Each row leaves free
// only clusters of which a plain pick would link the last one from
// elsewhere; plain mdir must read the image after the change.
TEST_F(FatWriterTest, TheLastClusterIsLinkedFromItsNeighbourAloneSoPlainMdirReadsTheImage) {
    const std::uint32_t last = 2848;
    auto put = [](FatWriterTest* t, const std::string& dir, const std::string& name,
                  std::uint32_t clusters, unsigned seed) {
        std::string message;
        ASSERT_EQ(apply(t->image, store(dir, name, t->host(clusters * 512u, seed)), &message), 0)
            << message;
    };
    // SUB in cluster 2, its one cluster full, and the root's files taking all
    // but the clusters from `free_from` on.
    auto full_subdirectory_and = [&](std::uint32_t free_from) {
        return [=](FatWriterTest* t) {
            std::string message;
            ASSERT_EQ(apply(t->image, make_folder("\\SUB"), &message), 0) << message;
            for (int i = 0; i < 14; ++i)  // with . and .., the 16 slots of its cluster
                put(t, "\\SUB", "E" + std::to_string(i), 0, 1);
            put(t, "\\", "BIG", free_from - 3, 2);
        };
    };
    struct Row {
        const char* what;
        std::function<void(FatWriterTest*)> before;
        Change change;
        std::string made;  // the file or folder the change makes, or "" when it is refused
        std::string bytes;
    } rows[] = {
        {"a file in pieces, the last cluster among them",
         [&](FatWriterTest* t) {
             put(t, "\\", "A", 10, 1);         // clusters 2 to 11
             put(t, "\\", "B", last - 12, 2);  // 12 to 2847
             std::string message;
             ASSERT_EQ(apply(t->image, remove("\\A"), &message), 0) << message;
         },
         store("\\", "PIECES", host(11 * 512, 3)), "\\PIECES", pattern_bytes(11 * 512, 3)},
        {"a file in a full subdirectory, two clusters left", full_subdirectory_and(last - 1),
         store("\\SUB", "GROWS", host(512, 4)), "\\SUB\\GROWS", pattern_bytes(512, 4)},
        {"a folder in a full subdirectory, two clusters left", full_subdirectory_and(last - 1),
         make_folder("\\SUB\\NEWDIR"), "\\SUB\\NEWDIR\\", "<DIR>"},
        {"an empty file in a full subdirectory, the last cluster alone left",
         full_subdirectory_and(last), store("\\SUB", "EMPTY", host(0, 5)), "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        make_test_diskette(image);
        row.before(this);
        std::string before = read_file(image);
        std::string message;
        int rc = apply(image, row.change, &message);
        std::string listing;
        EXPECT_TRUE(mdir_reads_plainly(image, &listing)) << listing;
        std::string report;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
        if (row.made.empty()) {
            // The one cluster a diskette leaves unused: linked from the
            // subdirectory, it would be refused.
            EXPECT_EQ(rc, dos_insufficient_space) << message;
            EXPECT_TRUE(read_file(image) == before) << "a refused change wrote";
            continue;
        }
        ASSERT_EQ(rc, 0) << message;
        EXPECT_TRUE(image_files(image)[row.made] == row.bytes);
        FatImage opened;
        ASSERT_EQ(fat_open(image, &opened, &message), dos_ok) << message;
        for (std::uint32_t n = 2; n < last - 1; ++n)
            EXPECT_NE(opened.fat[n], last) << "cluster " << n << " points at the last one";
    }
}

// A device that counts the writes made to it and, when stop_after is not
// 0, ends the process right after that write, as a kill at that moment would.
struct StoppingDevice {
    int writes_made = 0;
    int stop_after = 0;
    FatDeviceFaults faults;
    explicit StoppingDevice(int stop) : stop_after(stop) {
        faults.written = [this](std::uint64_t, std::size_t) {
            ++writes_made;
            if (stop_after != 0 && writes_made == stop_after)
                _exit(0);
        };
    }
};

// The number of writes the change makes, made on a copy of the image; the
// files the copy then holds.
int count_writes(const std::string& image, const Change& change, ImageTree* after) {
    std::string copy = image + ".count";
    write_host_file(copy, read_file(image));
    StoppingDevice counting(0);
    std::string message;
    int rc = apply(copy, change, &message, &counting.faults);
    EXPECT_EQ(rc, 0) << message;
    *after = image_files(copy);
    unlink(copy.c_str());
    return counting.writes_made;
}

// 0 when the child stopped as asked.
int run_stopped(const std::string& image, const Change& change, int n) {
    pid_t child = fork();
    if (child == 0) {
        StoppingDevice stopping(n);
        std::string message;
        apply(image, change, &message, &stopping.faults);
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Interruption {
    const char* what;
    std::function<void(FatWriterTest*, const std::string&)> before;  // makes the old state
    std::function<Change(FatWriterTest*)> change;
};

TEST_F(FatWriterTest, AChangeStoppedAfterAnyWriteLeavesTheOldStateOrTheNewOne) {
    auto put = [](FatWriterTest* t, const std::string& dir, const std::string& name,
                  std::size_t size, unsigned seed) {
        std::string message;
        ASSERT_EQ(apply(t->image, store(dir, name, t->host(size, seed)), &message), 0) << message;
    };
    auto long_named = [](FatWriterTest* t, const std::string& name) {
        std::string path = t->folder.root() + "/" + name;
        write_host_file(path, pattern_bytes(4000, 9));
        ASSERT_EQ(mtools({"mcopy", "-i", t->image, path, "::" + name}), 0);
    };
    auto full_subdirectory = [&](FatWriterTest* t, const std::string&) {
        std::string message;
        ASSERT_EQ(apply(t->image, make_folder("\\SUB"), &message), 0);
        for (int i = 0; i < 14; ++i)  // with . and .., the 16 slots of its cluster
            put(t, "\\SUB", "S" + std::to_string(i), 100, static_cast<unsigned>(i));
    };
    auto nothing = [](FatWriterTest*, const std::string&) {};
    auto old_files = [&](FatWriterTest* t, const std::string&) {
        put(t, "\\", "KEEP.TXT", 2000, 1);
        put(t, "\\", "OLD.BIN", 30000, 2);
    };
    Interruption rows[] = {
        {"a new file", old_files,
         [](FatWriterTest* t) { return store("\\", "NEW.BIN", t->host(70000, 3)); }},
        {"a replacement, larger", old_files,
         [](FatWriterTest* t) { return store("\\", "OLD.BIN", t->host(90000, 4)); }},
        {"a replacement, smaller", old_files,
         [](FatWriterTest* t) { return store("\\", "OLD.BIN", t->host(600, 5)); }},
        {"a removal", old_files, [](FatWriterTest*) { return remove("\\OLD.BIN"); }},
        {"a removal of a long-named file",
         [&](FatWriterTest* t, const std::string&) { long_named(t, "A long name of a file.text"); },
         [](FatWriterTest*) { return remove("\\ALONGN~1.TEX"); }},
        {"a rename of a long-named file",
         [&](FatWriterTest* t, const std::string&) { long_named(t, "A long name of a file.text"); },
         [](FatWriterTest*) { return rename_to("\\ALONGN~1.TEX", "SHORT.TXT"); }},
        {"a new folder", old_files, [](FatWriterTest*) { return make_folder("\\NEWDIR"); }},
        {"a removal of a folder",
         [&](FatWriterTest* t, const std::string& image) {
             old_files(t, image);
             std::string message;
             ASSERT_EQ(apply(t->image, make_folder("\\OLDDIR"), &message), 0) << message;
         },
         [](FatWriterTest*) { return remove_folder("\\OLDDIR"); }},
        {"a new file in a full subdirectory", full_subdirectory,
         [](FatWriterTest* t) { return store("\\SUB", "GROWS.BIN", t->host(5000, 6)); }},
        {"a new folder in a full subdirectory", full_subdirectory,
         [](FatWriterTest*) { return make_folder("\\SUB\\GROWS"); }},
        {"attributes", old_files, [](FatWriterTest*) { return set_attributes("\\OLD.BIN", 0x01); }},
        {"a file in pieces",
         [&](FatWriterTest* t, const std::string&) {
             for (int i = 0; i < 6; ++i) put(t, "\\", "F" + std::to_string(i), 5120, 1);
             std::string message;
             for (int i = 0; i < 6; i += 2)
                 apply(t->image, remove("\\F" + std::to_string(i)), &message);
             put(t, "\\", "REST", (t->free_clusters() - 30) * 512u, 2);
         },
         [](FatWriterTest* t) { return store("\\", "PIECES", t->host(30 * 512, 7)); }},
        {"an empty file", nothing,
         [](FatWriterTest* t) { return store("\\", "EMPTY", t->host(0, 8)); }},
    };
    for (const Interruption& row : rows) {
        SCOPED_TRACE(row.what);
        make_test_diskette(image);
        row.before(this, image);
        std::string old_bytes = read_file(image);
        ImageTree old_state = image_files(image);
        Change change = row.change(this);
        ImageTree new_state;
        int writes = count_writes(image, change, &new_state);
        EXPECT_GE(writes, 1);
        for (int n = 1; n <= writes; ++n) {
            SCOPED_TRACE("stopped after write " + std::to_string(n) + " of " +
                         std::to_string(writes));
            write_host_file(image, old_bytes);
            ASSERT_EQ(run_stopped(image, change, n), 0);
            std::string report;
            EXPECT_TRUE(fsck_clean_but_lost_clusters(image, &report)) << report;
            ImageTree found = image_files(image);
            EXPECT_TRUE(found == old_state || found == new_state)
                << "a state that is neither the old one nor the new one";
            // The next change gives the lost clusters back before its own:
            // clean again, with the same files.
            std::string next = image + ".next";
            write_host_file(next, read_file(image));
            std::uint32_t reclaimed = 0;
            std::string message;
            EXPECT_EQ(apply(next, reclaim(&reclaimed), &message), 0) << message;
            EXPECT_TRUE(fsck_clean(next, &report)) << report;
            EXPECT_TRUE(image_files(next) == found);
            // What CHKDSK /F mends leaves the same files, and the lost
            // clusters saved as files of their own.
            std::string output;
            run_fat_tool({"fsck.fat", "-a", image}, &output);
            EXPECT_TRUE(fsck_clean(image, &report)) << report;
            ImageTree mended = image_files(image);
            for (auto it = mended.begin(); it != mended.end();)
                it = it->first.rfind("\\FSCK", 0) == 0 ? mended.erase(it) : std::next(it);
            EXPECT_TRUE(mended == found) << output;
        }
    }
}

// An ending signal that comes during a change: at once while the data is
// written (nothing refers to it yet), only after the metadata once that is
// being written. The handler that removes temporary files still runs.
TEST_F(FatWriterTest, EndingSignalsWaitForTheMetadataButNotForTheData) {
    struct Row {
        const char* what;
        int signal_number;
        bool in_metadata;
    } rows[] = {
        {"Ctrl-C during the data", SIGINT, false},
        {"Ctrl-C during the metadata", SIGINT, true},
        {"SIGTERM during the data", SIGTERM, false},
        {"SIGTERM during the metadata", SIGTERM, true},
        {"SIGHUP during the metadata", SIGHUP, true},
        {"SIGQUIT during the metadata", SIGQUIT, true},
    };
    std::string source = host(200000, 1);
    std::string blank = read_file(image);
    static std::uint64_t data_offset;
    {
        FatImage opened;
        std::string message;
        ASSERT_EQ(fat_open(image, &opened, &message), dos_ok);
        data_offset = opened.geometry.data_offset;
    }
    static int signal_to_send;
    static bool send_in_metadata;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        write_host_file(image, blank);
        std::string temporary = folder.root() + "/temporary";
        write_host_file(temporary, "x");
        signal_to_send = row.signal_number;
        send_in_metadata = row.in_metadata;
        pid_t child = fork();
        if (child == 0) {
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            // As a command started from a shell has them (a test run in the
            // background may have Ctrl-C ignored).
            for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
            register_temporary_path(temporary);
            remove_temporary_paths_on_signals();
            FatDeviceFaults signalling;
            signalling.written = [](std::uint64_t offset, std::size_t) {
                bool metadata = offset < data_offset;
                if (metadata == send_in_metadata)
                    kill(getpid(), signal_to_send);
            };
            std::string ignored;
            apply(image, store("\\", "BIG.BIN", source), &ignored, &signalling);
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended by itself with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), row.signal_number);
        EXPECT_FALSE(file_exists(temporary)) << "the handler did not run";
        std::string report;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
        ImageTree found = image_files(image);
        if (row.in_metadata) {
            EXPECT_TRUE(found["\\BIG.BIN"] == pattern_bytes(200000, 1));
        } else {
            EXPECT_TRUE(found.empty());
        }
    }
}

}  // namespace
