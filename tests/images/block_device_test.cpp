// A diskette in a real drive, stood in for by a loop device over an image
// file: the read-back after a copy must read what the diskette holds, not
// the host's cache of what was written to it. While any program holds a
// block device open, the host keeps its cache; the test holds it open, as
// a desktop's disk monitor does, and then changes the sectors under the
// device (in the file behind it), as a diskette that did not take a write
// would hold other bytes than those written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "hostdos/volumes/image_volume.h"
#include "image_test_support.h"
#include "process_run.h"

namespace {

// losetup is in the sbin folders, which a PATH may not hold.
ProcessOptions losetup_options() {
    ProcessOptions options;
    const char* path = getenv("PATH");
    options.env = {{"PATH", std::string(path ? path : "") + ":/usr/sbin:/sbin"}};
    options.capture_errors = true;
    return options;
}

// A loop device over a file, detached at the end.
class LoopDevice {
   public:
    explicit LoopDevice(const std::string& backing) {
        ProcessResult result = run_process({"losetup", "-f", "--show", backing}, losetup_options());
        why_ = result.output;
        if (result.status == 0 && result.output.rfind("/dev/", 0) == 0)
            device_ = result.output.substr(0, result.output.find('\n'));
    }
    ~LoopDevice() {
        if (!device_.empty())
            run_process({"losetup", "-d", device_}, losetup_options());
    }
    const std::string& device() const { return device_; }
    const std::string& why() const { return why_; }

   private:
    std::string device_;
    std::string why_;
};

// The data folder set for a test: a drive's record is kept below it, by the
// diskette's serial number.
struct DataFolder {
    bool had = getenv("XDG_DATA_HOME") != nullptr;
    std::string saved = had ? getenv("XDG_DATA_HOME") : "";
    explicit DataFolder(const std::string& folder) { setenv("XDG_DATA_HOME", folder.c_str(), 1); }
    ~DataFolder() {
        if (had)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
};

// The first cluster of the file on a 1.44 MB diskette that holds it alone.
const std::size_t first_data_offset = 33 * 512;
const std::size_t first_table_offset = 512;

TEST(ReadBackOnADrive, ReadsTheDisketteNotWhatWasWrittenToIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: a loop device needs root (losetup)";
    struct Row {
        const char* what;
        std::size_t offset;  // where the diskette holds other bytes than were written
        bool fails;          // the read-back fails, or reads the diskette's bytes
    } rows[] = {
        {"the file's first sector", first_data_offset, false},
        {"the first allocation table", first_table_offset, true},
    };
    ScratchFolder folder;
    DataFolder records(folder.root());
    std::string source = folder.root() + "/source";
    write_host_file(source, pattern_bytes(20000, 1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string backing = folder.root() + "/floppy.img";
        make_test_diskette(backing);
        LoopDevice loop(backing);
        if (loop.device().empty())
            GTEST_SKIP() << "skipped: no loop device can be made here: " << loop.why();
        int holder = open(loop.device().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        std::unique_ptr<Volume> volume = make_image_volume(loop.device());
        std::string message;
        ASSERT_EQ(volume->store_file("\\", "A.TXT", "A.TXT", source, 0, &message), 0) << message;

        // What the diskette holds now: that sector zeroed under the device.
        std::string on_diskette = read_file(backing);
        on_diskette.replace(row.offset, 512, 512, '\0');
        int fd = open(backing.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, on_diskette.data() + row.offset, 512, static_cast<off_t>(row.offset)),
                  512);
        close(fd);

        std::string out_path = folder.root() + "/read-back";
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        bool write_failed = false;
        int rc = volume->read_file("\\A.TXT", out, &write_failed, &message);
        close(out);
        close(holder);
        if (row.fails) {
            EXPECT_NE(rc, 0) << "the read-back read the cache of what was written";
            EXPECT_FALSE(message.empty());
        } else {
            ASSERT_EQ(rc, 0) << message;
            EXPECT_TRUE(read_file(out_path) == on_diskette.substr(first_data_offset, 20000))
                << "the read-back read the cache of what was written, not the diskette";
        }
    }
}

}  // namespace
