// The medium of a FAT file system, read and written through one place (see
// fat_device.h). A read-back on a block device sets its descriptor for
// direct transfers (O_DIRECT), which go to the device and never to the
// host's cache of it; such transfers take whole sectors at sector offsets
// into aligned memory, so a read is widened to the sectors around it. Where
// the device takes no direct transfers, its cache is dropped instead, so
// that the next reads fill it from the device.
#include "hostdos/fat/fat_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include "hostdos/host/file_contents.h"

namespace {

// The most bytes moved in one direct transfer, and the alignment of the
// memory it goes to (a page: what any device asks at most).
const std::size_t direct_piece_most = std::size_t(1) << 20;
const std::size_t direct_memory_alignment = 4096;

std::uint64_t medium_size(int fd, const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return static_cast<std::uint64_t>(st.st_size);
#ifdef BLKGETSIZE64
    std::uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &bytes) == 0)
        return bytes;
#endif
    (void)fd;
    return 0;
}

bool read_is_bad(const FatDevice& device, std::uint64_t offset, std::uint64_t length) {
    return device.faults && device.faults->unreadable &&
           device.faults->unreadable(offset, static_cast<std::size_t>(length));
}

struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<unsigned char, FreeMemory>;

AlignedBytes aligned_bytes(std::size_t length) {
    std::size_t rounded =
        (length + direct_memory_alignment - 1) / direct_memory_alignment * direct_memory_alignment;
    return AlignedBytes(
        static_cast<unsigned char*>(std::aligned_alloc(direct_memory_alignment, rounded)));
}

// A read by direct transfers: the whole sectors that hold the bytes asked,
// a piece at a time, each piece's share of them copied out.
bool read_direct(const FatDevice& device, std::uint64_t offset, void* buffer, std::size_t length) {
    const std::uint64_t block = device.direct_block;
    std::uint64_t from = offset / block * block;
    std::uint64_t to = (offset + length + block - 1) / block * block;
    std::size_t piece_most =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - from, direct_piece_most));
    AlignedBytes piece = aligned_bytes(piece_most);
    if (!piece) {
        errno = ENOMEM;
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    while (from < to) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, piece_most));
        std::size_t got = 0;
        while (got < want) {
            ssize_t n =
                pread(device.fd, piece.get() + got, want - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                errno = 0;
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        std::uint64_t first = std::max(from, offset);
        std::uint64_t last = std::min(from + want, offset + length);
        std::memcpy(out + (first - offset), piece.get() + (first - from),
                    static_cast<std::size_t>(last - first));
        from += want;
    }
    return true;
}

// A send through this process, for a device read by direct transfers.
int send_by_reads(const FatDevice& device, std::uint64_t offset, std::uint64_t length, int out,
                  bool* write_failed) {
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, direct_piece_most)));
    while (length > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
        if (!fat_device_read(device, offset, buffer.data(), want))
            return errno != 0 ? errno : EIO;
        if (!write_all(out, buffer.data(), want)) {
            *write_failed = true;
            return errno;
        }
        offset += want;
        length -= want;
    }
    return 0;
}

}  // namespace

FatDevice::~FatDevice() {
    if (fd >= 0)
        close(fd);
}

int fat_device_open(const std::string& path, bool for_change, FatDevice* device) {
    if (device->fd >= 0)
        close(device->fd);
    device->block_device = false;
    device->size = 0;
    device->around_cache = false;
    device->direct_block = 0;
    // Non-blocking, so that a FIFO named as an image cannot hang the open.
    device->fd = open(path.c_str(), (for_change ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (device->fd < 0)
        return errno;
    return fat_device_restat(device);
}

int fat_device_restat(FatDevice* device) {
    struct stat st;
    if (fstat(device->fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return ENODEV;
    device->block_device = S_ISBLK(st.st_mode);
    device->size = medium_size(device->fd, st);
    return 0;
}

void fat_device_read_around_cache(FatDevice* device) {
    if (!device->block_device || device->around_cache)
        return;
    device->around_cache = true;
#if defined(O_DIRECT) && defined(BLKSSZGET)
    int sector = 0;
    int flags = fcntl(device->fd, F_GETFL);
    if (ioctl(device->fd, BLKSSZGET, &sector) == 0 && sector > 0 && flags >= 0 &&
        fcntl(device->fd, F_SETFL, flags | O_DIRECT) == 0) {
        device->direct_block = static_cast<std::size_t>(sector);
        return;
    }
#endif
#ifdef BLKFLSBUF
    if (ioctl(device->fd, BLKFLSBUF, 0) == 0)
        return;
#endif
    posix_fadvise(device->fd, 0, 0, POSIX_FADV_DONTNEED);
}

bool fat_device_read(const FatDevice& device, std::uint64_t offset, void* buffer,
                     std::size_t length) {
    if (read_is_bad(device, offset, length)) {
        errno = EIO;
        return false;
    }
    if (device.direct_block != 0)
        return read_direct(device, offset, buffer, length);
    errno = 0;
    return read_at(device.fd, offset, buffer, length);
}

bool fat_device_write(FatDevice* device, std::uint64_t offset, const void* data,
                      std::size_t length) {
    if (!write_at(device->fd, offset, data, length))
        return false;
    if (device->faults && device->faults->written)
        device->faults->written(offset, length);
    return true;
}

bool fat_device_flush(FatDevice* device) {
    return !device->block_device || fdatasync(device->fd) == 0;
}

int fat_device_send(const FatDevice& device, std::uint64_t offset, std::uint64_t length, int out_fd,
                    bool* write_failed) {
    *write_failed = false;
    if (read_is_bad(device, offset, length))
        return EIO;
    if (device.direct_block != 0)
        return send_by_reads(device, offset, length, out_fd, write_failed);
    return send_file_range(device.fd, offset, length, out_fd, write_failed);
}
