// Every diskette size DOS formats, from 160K to 2.88M: made blank in DOS's
// own layout, filled by the FAT writer to its last root slot and its last
// cluster (a folder that grows past its first cluster among them), and then
// read back by fsck.fat and mtools rather than by the code under test; the
// free space the volume reports at each step; a changer and DOTHEWORK's
// format making the size the drive's setting asks for.
#include "hostdos/fat/diskette_formats.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "hostdos/fat/fat_writer.h"
#include "hostdos/fat/mtools_run.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/volumes/image_volume.h"
#include "image_test_support.h"
#include "process_run.h"

namespace {

const std::int64_t a_time = 1000000000;

std::uint64_t size_of_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

VolumeSpace space_of(Volume* volume) {
    VolumeSpace space;
    std::string message;
    EXPECT_EQ(volume->free_space(&space, &message), 0) << message;
    return space;
}

// Stores the bytes as dir\name on the open image; its DOS error.
int store_bytes(FatImage* image, const std::string& scratch, const std::string& dir,
                const std::string& name, const std::string& bytes) {
    std::string host = scratch + "/source";
    write_host_file(host, bytes);
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    std::string message;
    int rc = fat_store_file(image, dir, name, fd, bytes.size(), a_time, &message);
    close(fd);
    return rc;
}

// "F007.BIN" for F and 7.
std::string numbered(char letter, std::size_t number) {
    std::string digits = std::to_string(number);
    return letter + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits + ".BIN";
}

// Every file of the image copied out by mcopy, by its path there
// ("SUB/G000.BIN"), with its bytes.
std::map<std::string, std::string> files_copied_out(const std::string& image,
                                                    const std::string& folder) {
    ProcessOptions options;
    options.env = {{"MTOOLSRC", "/dev/null"}};
    options.capture_errors = true;
    ProcessResult copied = run_process({"mcopy", "-s", "-i", image, "::*", folder + "/"}, options);
    EXPECT_EQ(copied.status, 0) << copied.output;
    std::map<std::string, std::string> files;
    ProcessResult found = run_process({"find", folder, "-type", "f", "-printf", "%P\\n"}, options);
    std::size_t at = 0;
    while (at < found.output.size()) {
        std::size_t end = found.output.find('\n', at);
        std::string name = found.output.substr(at, end - at);
        files[name] = read_file(folder + "/" + name);
        at = end + 1;
    }
    return files;
}

TEST(DisketteFormats, EachSizeIsLaidOutAsDosDoesAndFillsToItsLastClusterAndSlot) {
    for (const DisketteFormat& format : diskette_formats()) {
        SCOPED_TRACE(format.name);
        ScratchFolder temp;
        std::string image = temp.root() + "/disk.img";
        std::string message;
        ASSERT_EQ(make_blank_diskette(image, 0x1234ABCD, &message, format), 0) << message;
        EXPECT_EQ(size_of_file(image), static_cast<std::uint64_t>(format.kilobytes) * 1024);
        std::string report;
        EXPECT_TRUE(fsck_clean(image, &report)) << report;

        auto volume = make_image_volume(image);
        VolumeSpace blank = space_of(volume.get());
        EXPECT_EQ(blank.total_clusters, format.clusters);
        EXPECT_EQ(blank.available_clusters, format.clusters);
        EXPECT_EQ(blank.sectors_per_cluster, format.sectors_per_cluster);
        EXPECT_EQ(blank.bytes_per_sector, 512u);
        const std::size_t cluster = 512 * format.sectors_per_cluster;

        std::map<std::string, std::string> expected;
        {
            FatImage fat;
            ASSERT_EQ(fat_open_for_change(image, &fat, &message), dos_ok) << message;
            // Every root slot but the last holds a file of a size around a
            // cluster; the last one, a folder.
            for (std::uint32_t i = 0; i + 1 < format.root_entries; ++i) {
                std::string name = numbered('F', i);
                std::string bytes = pattern_bytes(1 + (i * 97) % (2 * cluster), i);
                ASSERT_EQ(store_bytes(&fat, temp.root(), "\\", name, bytes), dos_ok) << name;
                expected[name] = bytes;
            }
            ASSERT_EQ(fat_make_directory(&fat, "\\SUB", a_time, &message), dos_ok) << message;
            EXPECT_EQ(store_bytes(&fat, temp.root(), "\\", "NOSLOT.BIN", "x"),
                      dos_insufficient_space);
            // The folder grows past its first cluster.
            std::size_t slots = cluster / 32;
            for (std::size_t i = 0; i < slots + 3; ++i) {
                std::string name = numbered('G', i);
                std::string bytes = pattern_bytes(100 + i, 1000 + static_cast<unsigned>(i));
                ASSERT_EQ(store_bytes(&fat, temp.root(), "\\SUB", name, bytes), dos_ok) << name;
                expected["SUB/" + name] = bytes;
            }
            // And the rest of the clusters go to one file, to the last byte.
            std::uint32_t left = fat_free_clusters(fat);
            ASSERT_GT(left, 0u);
            std::string last = pattern_bytes(left * cluster, 7);
            ASSERT_EQ(store_bytes(&fat, temp.root(), "\\SUB", "LAST.BIN", last), dos_ok);
            expected["SUB/LAST.BIN"] = last;
            EXPECT_EQ(fat_free_clusters(fat), 0u);
            EXPECT_EQ(store_bytes(&fat, temp.root(), "\\SUB", "FULL.BIN", "x"),
                      dos_insufficient_space);
        }
        EXPECT_EQ(space_of(volume.get()).available_clusters, 0u);
        EXPECT_TRUE(fsck_clean(image, &report)) << report;
        std::string listing;
        EXPECT_TRUE(mdir_reads_plainly(image, &listing)) << listing;
        std::string out = temp.root() + "/out";
        mkdir(out.c_str(), 0777);
        EXPECT_EQ(files_copied_out(image, out), expected);
    }
}

TEST(DisketteFormats, ASettingNamesTheSizesAsPeopleWriteThem) {
    struct Row {
        const char* text;
        const char* format;  // null: none
    } rows[] = {
        {"720K", "720K"},   {"720k", "720K"},   {"1.44M", "1.44M"},  {"1.44m", "1.44M"},
        {"1440K", "1.44M"}, {"2880k", "2.88M"}, {"160K", "160K"},    {"1.2M", "1.2M"},
        {"1.4M", nullptr},  {"720", nullptr},   {"1.44MB", nullptr}, {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const DisketteFormat* found = find_diskette_format(row.text);
        if (!row.format) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_STREQ(found->name, row.format);
    }
    EXPECT_STREQ(default_diskette_format().name, "1.44M");
}

TEST(DisketteFormats, AChangerMakesItsBlanksInItsSize) {
    ScratchFolder temp;
    const DisketteFormat& format = *find_diskette_format("720K");
    auto changer = make_changer_volume(temp.root() + "/A", format);
    EXPECT_EQ(space_of(changer.get()).free_bytes(), 713 * 1024);
    EXPECT_EQ(size_of_file(temp.root() + "/A/DISK001.IMG"), 737280u);
    std::string inserted, message;
    ASSERT_EQ(changer_insert_blank(changer.get(), &inserted, &message), 0) << message;
    EXPECT_EQ(size_of_file(temp.root() + "/A/DISK002.IMG"), 737280u);
    EXPECT_TRUE(fsck_clean(temp.root() + "/A/DISK002.IMG"));
}

TEST(DisketteFormats, AFormatMakesTheImageTheSizeOfItsDrive) {
    ScratchFolder temp;
    std::string image = temp.root() + "/disk.img";
    make_test_diskette(image);
    auto volume = make_image_volume(image, nullptr, *find_diskette_format("360K"));
    std::uint32_t before = 0;
    ASSERT_EQ(volume->media_id(&before), 0);
    std::string message;
    ASSERT_EQ(format_image(volume.get(), &message), 0) << message;
    EXPECT_EQ(size_of_file(image), 368640u);
    VolumeSpace space = space_of(volume.get());
    EXPECT_EQ(space.total_clusters, 354u);
    EXPECT_EQ(space.cluster_bytes(), 1024);
    std::uint32_t after = 0;
    ASSERT_EQ(volume->media_id(&after), 0);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fsck_clean(image));
}

}  // namespace
