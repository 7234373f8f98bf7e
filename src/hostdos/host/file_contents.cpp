// Reading and writing the bytes of open host files whole, and copying one
// into another.
#include "hostdos/host/file_contents.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#ifdef __linux__
#include <sys/sendfile.h>
#endif

bool read_at(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_at(int fd, std::uint64_t offset, const void* data, std::size_t length) {
    const auto* from = static_cast<const unsigned char*>(data);
    while (length > 0) {
        ssize_t n = pwrite(fd, from, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        from += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t length) {
    const auto* from = static_cast<const unsigned char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, from, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        from += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

int copy_file_contents(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno ? errno : EIO;
        if (got == 0)
            return 0;
        if (!write_all(out, buffer, static_cast<std::size_t>(got)))
            return errno;
    }
}

namespace {

// Errors that only the writing side gives.
bool is_write_error(int error) {
    return error == ENOSPC || error == EFBIG || error == EPIPE ||
#ifdef EDQUOT
           error == EDQUOT ||
#endif
           error == EROFS;
}

int send_through_buffer(int in, std::uint64_t offset, std::uint64_t length, int out,
                        bool* write_failed) {
    std::vector<char> buffer(static_cast<std::size_t>(length < (1 << 17) ? length : (1 << 17)));
    while (length > 0) {
        std::size_t want =
            length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        ssize_t got = pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) {
            *write_failed = true;
            return errno;
        }
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return 0;
}

}  // namespace

int send_file_range(int in, std::uint64_t offset, std::uint64_t length, int out,
                    bool* write_failed) {
    *write_failed = false;
#ifdef __linux__
    bool sent_some = false;
    while (length > 0) {
        off_t at = static_cast<off_t>(offset);
        std::size_t want = length < (1u << 30) ? static_cast<std::size_t>(length) : (1u << 30);
        ssize_t n = sendfile(out, in, &at, want);
        if (n < 0 && errno == EINTR)
            continue;
        // Descriptors that sendfile does not join (an output opened for
        // appending, an old kernel's terminal) go through a buffer.
        if (n < 0 && !sent_some && (errno == EINVAL || errno == ENOSYS))
            break;
        if (n < 0) {
            *write_failed = is_write_error(errno);
            return errno;
        }
        if (n == 0)
            return EIO;
        sent_some = true;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::uint64_t>(n);
    }
    if (length == 0)
        return 0;
#endif
    return send_through_buffer(in, offset, length, out, write_failed);
}

int send_file_range_hashed(int in, std::uint64_t offset, std::uint64_t length, int out,
                           Sha256* digest, bool* write_failed) {
    *write_failed = false;
    if (lseek(in, static_cast<off_t>(offset), SEEK_SET) < 0)
        return errno;
    std::vector<char> buffer(static_cast<std::size_t>(length < (1 << 17) ? length : (1 << 17)));
    while (length > 0) {
        std::size_t want =
            length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        ssize_t got = read(in, buffer.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        sha256_update(digest, buffer.data(), static_cast<std::size_t>(got));
        if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) {
            *write_failed = true;
            return errno;
        }
        length -= static_cast<std::uint64_t>(got);
    }
    return 0;
}

int send_file_to_end(int in, int out, bool* write_failed) {
    *write_failed = false;
#ifdef __linux__
    bool sent_some = false;
    for (;;) {
        ssize_t n = sendfile(out, in, nullptr, 1u << 30);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !sent_some && (errno == EINVAL || errno == ENOSYS))
            break;
        if (n < 0) {
            *write_failed = is_write_error(errno);
            return errno;
        }
        if (n == 0)
            return 0;
        sent_some = true;
    }
#endif
    int error = copy_file_contents(in, out);
    *write_failed = error != 0 && is_write_error(error);
    return error;
}
