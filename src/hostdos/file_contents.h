// Copying the bytes of one open host file into another.
#pragma once

// Reads `in` to its end and writes everything to `out`, through interruptions
// by signals and short writes. 0, or the errno of the failure (ENOSPC when a
// write stores nothing).
int copy_file_contents(int in, int out);
