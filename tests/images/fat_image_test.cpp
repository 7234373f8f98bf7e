// The FAT reader on images mformat made and then damaged by hand: a boot
// sector that is no FAT one, and cluster chains that loop or leave the disk.
#include "hostdos/fat/fat_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "hostdos/names/dos_error.h"
#include "image_test_support.h"

namespace {

std::string blank_boot_sector() {
    ScratchFolder folder;
    std::string image = folder.root() + "/a.img";
    make_test_diskette(image);
    return read_file(image).substr(0, 512);
}

void put16(std::string* s, std::size_t at, unsigned v) {
    (*s)[at] = static_cast<char>(v & 0xFF);
    (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

TEST(FatBootSector, ReadsTheFiguresOfABlankDiskette) {
    std::string sector = blank_boot_sector();
    FatGeometry g;
    ASSERT_TRUE(
        fat_parse_boot_sector(reinterpret_cast<const unsigned char*>(sector.data()), 1474560, &g));
    EXPECT_EQ(g.bytes_per_sector, 512u);
    EXPECT_EQ(g.sectors_per_cluster, 1u);
    EXPECT_EQ(g.root_entries, 224u);
    EXPECT_EQ(g.cluster_count, 2847u);
    EXPECT_EQ(g.fat_bits, 12);
    EXPECT_EQ(g.root_offset, 19u * 512);
    EXPECT_EQ(g.data_offset, 33u * 512);
    EXPECT_EQ(g.serial, 0x12345678u);
}

TEST(FatBootSector, RefusesWhatIsNoFatBootSector) {
    struct Row {
        const char* what;
        std::size_t offset;  // 16-bit field changed
        unsigned value;
        std::uint64_t image_bytes;
    } rows[] = {
        {"sector size 0", 11, 0, 1474560},
        {"sector size 513", 11, 513, 1474560},
        {"3 sectors a cluster", 13, 0x0203, 1474560},  // low byte is the cluster size
        {"no reserved sector", 14, 0, 1474560},
        {"no FAT", 16, 0xE000, 1474560},  // FAT count 0, root entries' low byte kept
        {"root not whole sectors", 17, 225, 1474560},
        {"no sectors", 19, 0, 1474560},
        {"media byte 0x00", 21, 0x0900, 1474560},
        {"FAT too short for the clusters", 22, 1, 1474560},
        {"image shorter than the file system", 11, 512, 100000},
    };
    std::string good = blank_boot_sector();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string sector = good;
        put16(&sector, row.offset, row.value);
        FatGeometry g;
        EXPECT_FALSE(fat_parse_boot_sector(reinterpret_cast<const unsigned char*>(sector.data()),
                                           row.image_bytes, &g));
    }
    FatGeometry g;
    std::string zeros(512, '\0');
    EXPECT_FALSE(
        fat_parse_boot_sector(reinterpret_cast<const unsigned char*>(zeros.data()), 1474560, &g));
}

TEST(FatChains, BrokenChainsGiveAMessageNotAHang) {
    struct Row {
        const char* what;
        unsigned second_link;  // where the file's second cluster points
    } rows[] = {
        {"loops back to itself", 0},  // 0 is replaced by the cluster's own number
        {"leaves the data area", 0xF00},
        {"runs into a free cluster", 1},  // 1 is replaced by a free cluster
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchFolder folder;
        std::string image_path = folder.root() + "/a.img";
        std::string host = folder.root() + "/data";
        make_test_diskette(image_path);
        write_host_file(host, pattern_bytes(5000, 1));
        ASSERT_EQ(mtools({"mcopy", "-i", image_path, host, "::DATA.BIN"}), 0);

        FatImage before;
        std::string message;
        ASSERT_EQ(fat_open(image_path, &before, &message), dos_ok) << message;
        FatDirEntry entry;
        ASSERT_EQ(fat_find_entry(before, "\\DATA.BIN", &entry, &message), dos_ok) << message;
        unsigned first = entry.first_cluster;
        unsigned second = before.fat[first];
        unsigned link = row.second_link == 0   ? second
                        : row.second_link == 1 ? 2000
                                               : row.second_link;

        std::string bytes = read_file(image_path);
        set_fat12_entry(&bytes, second, link);
        write_host_file(image_path, bytes);

        FatImage image;
        ASSERT_EQ(fat_open(image_path, &image, &message), dos_ok) << message;
        int out = open("/dev/null", O_WRONLY);
        EXPECT_EQ(fat_copy_file_out(image, entry, out, &message), dos_general_failure);
        close(out);
        EXPECT_NE(message.find("General failure"), std::string::npos) << message;
    }
}

// A sector that cannot be read, as a diskette's bad one: the read-back of a
// file fails with DOS's "Data error reading drive", whether the sector is
// one of the file's own or of the directory that names it.
TEST(FatReadBack, ASectorThatCannotBeReadFailsIt) {
    ScratchFolder folder;
    std::string image_path = folder.root() + "/a.img";
    std::string host = folder.root() + "/data";
    make_test_diskette(image_path);
    write_host_file(host, pattern_bytes(5000, 1));
    ASSERT_EQ(mtools({"mcopy", "-i", image_path, host, "::DATA.BIN"}), 0);
    std::string message;
    FatImage sound;
    FatDirEntry entry;
    ASSERT_EQ(fat_open(image_path, &sound, &message), dos_ok) << message;
    ASSERT_EQ(fat_find_entry(sound, "\\DATA.BIN", &entry, &message), dos_ok) << message;
    struct Row {
        const char* what;
        std::uint64_t bad_sector;  // its offset
    } rows[] = {
        {"a sector of the file", fat_cluster_offset(sound.geometry, entry.first_cluster) + 3 * 512},
        {"a sector of the root directory", sound.geometry.root_offset},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FatDeviceFaults bad;
        bad.unreadable = [&](std::uint64_t offset, std::size_t length) {
            return offset < row.bad_sector + 512 && row.bad_sector < offset + length;
        };
        FatImage image;
        ASSERT_EQ(fat_open_for_read_back(image_path, &image, &message), dos_ok) << message;
        image.device.faults = &bad;
        FatDirEntry found;
        int rc = fat_find_entry(image, "\\DATA.BIN", &found, &message);
        int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        bool write_failed = false;
        if (rc == dos_ok)
            rc = fat_send_file(image, found, out, &write_failed, &message);
        close(out);
        EXPECT_EQ(rc, dos_general_failure);
        EXPECT_FALSE(write_failed);
        EXPECT_EQ(message, "Data error reading drive: " + image_path);
    }
}

TEST(FatTimes, PackedDateAndTimeReadAsLocalTime) {
    // 2001-02-03 04:05:06, as DOS packs it.
    std::uint16_t date = static_cast<std::uint16_t>(((2001 - 1980) << 9) | (2 << 5) | 3);
    std::uint16_t time = static_cast<std::uint16_t>((4 << 11) | (5 << 5) | 3);
    std::int64_t epoch = fat_time_to_epoch(date, time);
    time_t t = static_cast<time_t>(epoch);
    struct tm local;
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year, 101);
    EXPECT_EQ(local.tm_mon, 1);
    EXPECT_EQ(local.tm_mday, 3);
    EXPECT_EQ(local.tm_hour, 4);
    EXPECT_EQ(local.tm_min, 5);
    EXPECT_EQ(local.tm_sec, 6);
    EXPECT_EQ(fat_time_to_epoch(0, 0), 0);
}

}  // namespace
