// The bytes of open host files: a range read or written whole, through
// interruptions by signals and short transfers; and the copy of one file
// into another, the whole of it through a buffer, or a range of it straight
// from the file's pages in the kernel where the host allows (no copy
// through this process).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostdos/host/sha256.h"

// Reads exactly `length` bytes of the file from `offset` on (its own offset
// is left alone). False when the file ends first or a read fails (errno
// then says why).
bool read_at(int fd, std::uint64_t offset, void* buffer, std::size_t length);
// Writes every byte at `offset` (the file's own offset is left alone).
// False with errno set when a write fails (ENOSPC when one stores nothing).
bool write_at(int fd, std::uint64_t offset, const void* data, std::size_t length);
// Writes every byte at the file's offset. False with errno set, as above.
bool write_all(int fd, const void* data, std::size_t length);

// Reads `in` to its end and writes everything to `out`, through interruptions
// by signals and short writes. 0, or the errno of the failure (ENOSPC when a
// write stores nothing).
int copy_file_contents(int in, int out);

// Sends `length` bytes of `in`, from `offset` on (its own offset is left
// alone), to `out` at its offset: by sendfile where it works for the two
// descriptors, else through a buffer. 0, or the errno of the failure, with
// *write_failed set when it was `out` that failed (EIO when `in` ends early).
int send_file_range(int in, std::uint64_t offset, std::uint64_t length, int out,
                    bool* write_failed);
// The same through a buffer, read from `in` at its own offset (moved to
// `offset` first, and past the range at the end), every byte sent taken
// into *digest on the way: for a copy whose SHA-256 is kept, with no second
// read.
int send_file_range_hashed(int in, std::uint64_t offset, std::uint64_t length, int out,
                           Sha256* digest, bool* write_failed);
// Sends the rest of `in`, from its offset to its end as it is then, to
// `out` the same way. 0, or the errno of the failure, as above.
int send_file_to_end(int in, int out, bool* write_failed);
