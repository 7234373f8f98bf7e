// A member's bytes read for libzip through a source callback that hashes
// them (see hashed_member.h). libzip opens the source when the archive is
// closed, reads it to its end, and closes it; should it open it again, the
// hash starts afresh, so that the digest is always that of one whole read.
#include "commands/hashed_member.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

zip_int64_t fail(HashedMember* member, int zip_error) {
    member->zip_error = zip_error;
    member->system_error = errno;
    return -1;
}

void close_file(HashedMember* member) {
    if (member->fd >= 0)
        close(member->fd);
    member->fd = -1;
}

zip_int64_t member_callback(void* userdata, void* data, zip_uint64_t length,
                            zip_source_cmd_t command) {
    auto* member = static_cast<HashedMember*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            close_file(member);
            member->fd = open(member->path.c_str(), O_RDONLY | O_CLOEXEC);
            if (member->fd < 0)
                return fail(member, ZIP_ER_OPEN);
            member->start = source_state_of(member->fd);
            member->changed = false;
            member->hash = Sha256();
            member->counted = 0;
            member->at_end = false;
            return 0;
        case ZIP_SOURCE_READ: {
            ssize_t n;
            do n = read(member->fd, data, length);
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return fail(member, ZIP_ER_READ);
            // At its end, a file rewritten while it was read fails the
            // archive rather than go into it as a mix of its old and new bytes.
            if (n == 0 && source_changed_since(member->start, member->fd, member->path)) {
                member->changed = true;
                errno = 0;
                return fail(member, ZIP_ER_CHANGED);
            }
            if (n == 0)
                member->at_end = true;
            sha256_update(&member->hash, data, static_cast<std::size_t>(n));
            member->counted += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            if (member->at_end) {
                member->sha256 = sha256_final_hex(&member->hash);
                member->bytes_read = member->counted;
            }
            close_file(member);
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t))
                return fail(member, ZIP_ER_INVAL);
            auto* st = static_cast<zip_stat_t*>(data);
            st->size = static_cast<zip_uint64_t>(member->size);
            st->mtime = static_cast<time_t>(member->mtime);
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {
            if (length < 2 * sizeof(int))
                return -1;
            int* error = static_cast<int*>(data);
            error[0] = member->zip_error;
            error[1] = member->system_error;
            return 2 * sizeof(int);
        }
        case ZIP_SOURCE_FREE:
            close_file(member);
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            errno = 0;
            return fail(member, ZIP_ER_OPNOTSUPP);
    }
}

}  // namespace

zip_source_t* hashed_member_source(const ZipLibrary& z, zip_t* zip, HashedMember* member) {
    return z.source_function(zip, member_callback, member);
}
