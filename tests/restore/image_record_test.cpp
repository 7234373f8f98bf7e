// The record beside a diskette image as the image volume keeps it, when a
// change is killed outright (SIGKILL, which no hold of the ending signals
// defers) after one of its writes to the image: the next change of the
// diskette, under its lock, makes the record say what the diskette holds.
// What the diskette holds is read with mtools.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>

#include "hostdos/fat/fat_device.h"
#include "hostdos/fat/fat_writer.h"
#include "hostdos/host/sha256.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/volumes/image_volume.h"
#include "image_test_support.h"

namespace {

using Change = std::function<int(Volume*, const std::string& folder)>;

// The writes made so far, and the one after which the process is killed.
int writes_made = 0;
int kill_after = 0;
FatDeviceFaults counting_device() {
    FatDeviceFaults faults;
    faults.written = [](std::uint64_t, std::size_t) {
        if (++writes_made == kill_after)
            raise(SIGKILL);
    };
    return faults;
}

Change stored(const std::string& name, std::size_t size, unsigned seed) {
    return [=](Volume* volume, const std::string& folder) {
        std::string source = folder + "/" + name + ".source";
        write_host_file(source, pattern_bytes(size, seed));
        StoreRecord record;
        record.start = folder;
        record.host_path = source;
        std::string message;
        return volume->store_file("\\", name, name, source, 0, record, &message);
    };
}

Change removed(const std::string& name) {
    return [=](Volume* volume, const std::string&) {
        std::string message;
        return volume->remove_file("\\" + name, &message);
    };
}

Change repaired() {
    return [](Volume* volume, const std::string&) {
        std::string report;
        return volume->check_file_system(true, &report);
    };
}

// The writes a change makes to the image, counted on a copy of it.
int writes_of(const std::string& image, const Change& change, const std::string& folder) {
    std::string copy = folder + "/count.img";
    write_host_file(copy, read_file(image));
    writes_made = 0;
    kill_after = 0;
    FatDeviceFaults counting = counting_device();
    change(make_image_volume(copy, &counting).get(), folder);
    unlink(copy.c_str());
    unlink((copy + ".TXT").c_str());
    unlink((copy + ".txt").c_str());
    return writes_made;
}

// Runs the change in a child killed right after its n-th write; true when
// the kill came.
bool killed_after_write(const std::string& image, const Change& change, int n,
                        const std::string& folder) {
    pid_t child = fork();
    if (child == 0) {
        writes_made = 0;
        kill_after = n;
        FatDeviceFaults counting = counting_device();
        change(make_image_volume(image, &counting).get(), folder);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

DisketteRecord record_of(const std::string& image) {
    DisketteRecord record;
    std::vector<RecordProblem> problems;
    std::string message;
    EnvironmentLookup none = [](const std::string&, std::string*) { return false; };
    RecordStatus status =
        load_diskette_record(diskette_record_path(image, 0, none), &record, &problems, &message);
    EXPECT_EQ(status, RecordStatus::read) << message;
    return record;
}

// "NAME SIZE SHA256" of every file the record names, and of every file on
// the diskette.
std::set<std::string> contents_in(const DisketteRecord& record) {
    std::set<std::string> contents;
    for (const RecordedFile& line : record.files)
        contents.insert(line.name + " " + std::to_string(line.size) + " " + line.sha256);
    return contents;
}

std::set<std::string> contents_on(const ImageTree& files) {
    std::set<std::string> contents;
    for (const auto& [path, bytes] : files)
        contents.insert(path.substr(1) + " " + std::to_string(bytes.size()) + " " +
                        sha256_hex(bytes.data(), bytes.size()));
    return contents;
}

}  // namespace

TEST(ImageRecord, TheChangeAfterAKillMakesRecordAndDisketteAgree) {
    struct Row {
        const char* what;
        Change killed;
        int before_last;  // the write after which it is killed, counted back from its last
        Change next;
        std::set<std::string> found;  // recorded as of unknown origin after next
    } rows[] = {
        {"ERASE killed once the entry is gone", removed("A.TXT"), 1, stored("C.TXT", 700, 3), {}},
        {"ERASE killed once the tables are written too",
         removed("A.TXT"),
         0,
         stored("C.TXT", 700, 3),
         {}},
        {"ERASE killed, then another ERASE", removed("A.TXT"), 1, removed("B.TXT"), {}},
        {"a new file killed once its entry is written",
         stored("N.TXT", 3000, 4),
         0,
         removed("B.TXT"),
         {"N.TXT"}},
        {"a new file killed, then a repair", stored("N.TXT", 3000, 4), 0, repaired(), {"N.TXT"}},
        {"a file replaced, killed once its entry points at the new bytes",
         stored("B.TXT", 9000, 5),
         1,
         stored("C.TXT", 700, 3),
         {"B.TXT"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder folder;
        std::string image = folder.root() + "/disk.img";
        make_test_diskette(image);
        for (const Change& change : {stored("A.TXT", 1000, 1), stored("B.TXT", 2000, 2)})
            ASSERT_EQ(change(make_image_volume(image).get(), folder.root()), 0);
        int write = writes_of(image, row.killed, folder.root()) - row.before_last;
        ASSERT_TRUE(killed_after_write(image, row.killed, write, folder.root()));
        ASSERT_NE(contents_in(record_of(image)), contents_on(image_files(image)))
            << "the kill left record and diskette agreeing: nothing to mend";

        EXPECT_EQ(row.next(make_image_volume(image).get(), folder.root()), 0);
        DisketteRecord record = record_of(image);
        EXPECT_EQ(contents_in(record), contents_on(image_files(image)));
        for (const RecordedFile& line : record.files) {
            SCOPED_TRACE(line.name);
            EXPECT_EQ(line.origin_unknown, row.found.count(line.name) == 1);
            EXPECT_EQ(line.host_path.empty(), line.origin_unknown);
        }
    }
}
