// Copying the bytes of one open host file into another: the whole of it
// through a buffer, or a range of it straight from the file's pages in the
// kernel where the host allows (no copy through this process).
#pragma once

#include <cstdint>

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
// Sends the rest of `in`, from its offset to its end as it is then, to
// `out` the same way. 0, or the errno of the failure, as above.
int send_file_to_end(int in, int out, bool* write_failed);
