// A FAT file system (FAT12, FAT16, FAT32) in an image file or on a block
// device, opened and read straight from it: the boot sector's figures, the
// allocation table, directories, and a file's bytes sent run by run of
// clusters to a host descriptor; fast enough to be called after every copy
// and many times a second. Then the pieces the writer (fat_writer.h) builds
// on: cluster chains and offsets, slot names, paths split into parts. An
// open image holds a lock on the image file for as long as it is open:
// shared for reading (or for the boot sector alone), exclusive when it is
// opened for a change, so that no reading ever sees a change half made and
// no two changes meet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/fat/fat_device.h"

// The figures of the boot sector, and where each region starts.
struct FatGeometry {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t root_entries = 0;  // 0 on FAT32, whose root is a cluster chain
    std::uint32_t total_sectors = 0;
    std::uint32_t fat_sectors = 0;
    std::uint32_t root_cluster = 0;   // FAT32 only
    std::uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
    unsigned char media = 0;          // the media byte: 0xF0 for a 1.44 MB diskette
    std::uint32_t sectors_per_track = 0;
    std::uint32_t heads = 0;
    int fat_bits = 0;              // 12, 16 or 32
    std::uint64_t fat_offset = 0;  // byte offsets in the image
    std::uint64_t root_offset = 0;
    std::uint64_t data_offset = 0;
    std::uint32_t serial = 0;  // 0 when the boot sector has none
    std::string boot_label;    // the boot sector's label, blanks trimmed
    std::uint64_t cluster_bytes() const {
        return static_cast<std::uint64_t>(sectors_per_cluster) * bytes_per_sector;
    }
};

// One used slot of a directory (long-name slots are left out).
struct FatDirEntry {
    std::string name;        // "NAME.EXT", "NAME", "." or ".."; a label as 8.3 too
    std::string label_text;  // for a volume label: its 11 characters, blanks trimmed
    unsigned char attribute = 0;
    std::uint32_t first_cluster = 0;
    std::uint32_t size = 0;
    std::uint16_t time = 0;  // DOS packed time and date of the last write
    std::uint16_t date = 0;
};

struct FatDirectory {
    std::vector<FatDirEntry> entries;  // in slot order
    int free_slots = 0;                // slots a new entry could take
    bool is_root = false;
    bool can_grow = false;  // a subdirectory (or FAT32 root) grows by a cluster
};

// An open image: its device, geometry and allocation table.
struct FatImage {
    FatDevice device;  // every read and write of the image goes through it
    std::string path;
    FatGeometry geometry;
    std::vector<std::uint32_t> fat;        // entry per cluster, 0 = free
    std::vector<unsigned char> fat_table;  // the first allocation table as stored
    bool for_change = false;               // open read-write, under the exclusive lock
};

// Opens an image under a shared lock and reads its boot sector and
// allocation table. Returns 0, or a DOS error with a message: dos_not_ready
// when the image is missing, dos_drive_busy when another program held it
// for a change all the time the lock was waited for (lock_wait_ms),
// dos_general_failure when it cannot be read or holds no FAT file system (it is no FAT diskette)
// ("Invalid media type").
int fat_open(const std::string& path, FatImage* image, std::string* message);
// The same, read-write under the exclusive lock, for a change; also
// dos_write_protected when the image may not be written.
int fat_open_for_change(const std::string& path, FatImage* image, std::string* message);
// The same under the shared lock for the boot sector's figures alone (the
// serial number, say): the allocation table is left unread and empty.
int fat_open_boot_sector(const std::string& path, FatImage* image, std::string* message);
// The same as fat_open, for a read-back: on a block device (a real drive)
// every read goes to the diskette itself, never to the host's cache of
// what was last written to it, so that a sector that does not hold what was
// written shows (a read of a bad one fails with "Data error reading drive").
int fat_open_for_read_back(const std::string& path, FatImage* image, std::string* message);

// What DOS says of a read of `length` bytes at offset that failed, errno
// as fat_device_read left it: "Data error reading drive" for a sector that
// cannot be read, else a general failure of an image cut short.
std::string fat_read_failure(const FatImage& image, std::uint64_t offset, std::size_t length);

// Reads the boot sector and the allocation table of an open image again, as
// another program (fsck.fat) left them, its lock held all the while.
int fat_reread(FatImage* image, std::string* message);

// Parses a boot sector; false when it is not one of a FAT file system whose
// regions fit in image_bytes.
bool fat_parse_boot_sector(const unsigned char* sector, std::uint64_t image_bytes,
                           FatGeometry* geometry);

std::uint32_t fat_free_clusters(const FatImage& image);

// Reads a directory given in DOS form ("\" or "\SUB\DEEPER").
int fat_read_directory(const FatImage& image, const std::string& dir, FatDirectory* out,
                       std::string* message);
// Reads the directory whose first cluster is given (0: the root).
int fat_read_directory_at(const FatImage& image, std::uint32_t first_cluster, FatDirectory* out,
                          std::string* message);
// Finds the entry a path names ("\SUB\FILE.TXT"); dos_file_not_found or
// dos_path_not_found when there is none.
int fat_find_entry(const FatImage& image, const std::string& path, FatDirEntry* entry,
                   std::string* message);
// Writes a file's bytes to a host descriptor, each run of consecutive
// clusters in one piece, straight from the image (fat_send_file); a failed
// write says so as a write fault on a temporary file.
int fat_copy_file_out(const FatImage& image, const FatDirEntry& entry, int out_fd,
                      std::string* message);
// Sends a file's bytes to a host descriptor (a file, a pipe, the null
// device) run by run of consecutive clusters, each in one transfer from the
// image's pages (no buffer in this process where the host allows). On a
// failure *write_failed tells whether the output failed.
int fat_send_file(const FatImage& image, const FatDirEntry& entry, int out_fd, bool* write_failed,
                  std::string* message);
// The clusters a file's chain holds now (0 for an empty file).
std::uint32_t fat_chain_length(const FatImage& image, std::uint32_t first_cluster);

// DOS packed date and time (local time) as seconds since the epoch; 0 for none.
std::int64_t fat_time_to_epoch(std::uint16_t date, std::uint16_t time);

// The pieces a writer builds on.
//
// The clusters of a chain in order; false when the chain leaves the data
// area, loops, or meets a free or bad cluster before its end.
bool fat_follow_chain(const FatImage& image, std::uint32_t first,
                      std::vector<std::uint32_t>* chain);
// Where a data cluster starts in the image.
std::uint64_t fat_cluster_offset(const FatGeometry& geometry, std::uint32_t cluster);
// The name field of a 32-byte directory slot as DOS shows it: "BASE.EXT" or "BASE".
std::string fat_slot_name(const unsigned char* slot);
// DOS names compared as DOS does: a-z the same as A-Z.
bool fat_same_name(const std::string& a, const std::string& b);
// A path in DOS form split into its parts ("\SUB\A.TXT" -> SUB, A.TXT).
std::vector<std::string> fat_split_path(const std::string& path);
