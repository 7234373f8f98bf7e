// The one way to the medium that holds a FAT file system, an image file or
// a block device (a real drive): the reader (fat_image.h) and the writer
// (fat_writer.h) make every read, write, flush and transfer of its bytes
// here, so that a test can stand a faulty device in for it (one that stops
// after some write, one whose sectors cannot be read). A device opened for
// a read-back reads a block device itself, around the host's cache of it,
// so that what it gives is what the diskette holds, not what was last
// written to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// A faulty device, for tests: what a read or a write meets. Null in the
// program.
struct FatDeviceFaults {
    // Called after each write that reached the device, with where it went
    // (a test ends the process there, as a kill at that moment would).
    std::function<void(std::uint64_t offset, std::size_t length)> written;
    // True when a read of these bytes is to fail as a bad sector does (EIO).
    std::function<bool(std::uint64_t offset, std::size_t length)> unreadable;
};

// An open image file or block device, closed with the record.
struct FatDevice {
    int fd = -1;
    bool block_device = false;
    std::uint64_t size = 0;  // its bytes, as the host reports them
    // Reads go to a block device itself: by direct transfers of whole
    // sectors of direct_block bytes, or (0) after its cache was dropped.
    bool around_cache = false;
    std::size_t direct_block = 0;
    const FatDeviceFaults* faults = nullptr;

    FatDevice() = default;
    FatDevice(const FatDevice&) = delete;
    FatDevice& operator=(const FatDevice&) = delete;
    ~FatDevice();
};

// Opens the image file or block device at path, read-write for a change,
// without waiting on a FIFO named as one. 0, or the errno of the failure;
// ENODEV when path is neither a file nor a block device. Any descriptor
// the device held before is closed first; its faults stay.
int fat_device_open(const std::string& path, bool for_change, FatDevice* device);
// Takes the figures of an open device again (its size), as they are now.
int fat_device_restat(FatDevice* device);
// From now on, on a block device, reads bypass the host's cache of it: for
// a read-back, which must see the diskette. Nothing changes for an image
// file, whose bytes the host's cache holds truly.
void fat_device_read_around_cache(FatDevice* device);

// Reads exactly `length` bytes at offset. False with errno set when the
// device ends first (0) or a read fails (EIO for a bad sector).
bool fat_device_read(const FatDevice& device, std::uint64_t offset, void* buffer,
                     std::size_t length);
// Writes every byte at offset. False with errno set.
bool fat_device_write(FatDevice* device, std::uint64_t offset, const void* data,
                      std::size_t length);
// On a block device, what was written reaches the medium before anything
// else is written (the device may reorder what it is given); an image file
// needs nothing, since every process reads it through the same cache, in
// the order of the writes. False with errno set.
bool fat_device_flush(FatDevice* device);
// Sends `length` bytes from offset to out_fd, in one transfer from the
// host's cache where it allows (no copy through this process). 0, or the
// errno of the failure, with *write_failed set when out_fd failed (EIO
// when the device ends early or a sector cannot be read).
int fat_device_send(const FatDevice& device, std::uint64_t offset, std::uint64_t length, int out_fd,
                    bool* write_failed);
