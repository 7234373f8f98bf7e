// The free-space reading of the destination, shown on the first row.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Clears the screen, shows the free bytes on the drive that the text's first
// character names, and returns them; 0 when the query fails. Without /T a
// full root directory reads 0; under /T the drive's free clusters count
// whatever its root holds. A reading notes what a blank diskette there
// holds (blank_bytes, cluster_bytes).
std::int64_t query_free_space(const char* destination);
// Notes what a blank diskette in the drive holds (blank_bytes,
// cluster_bytes) from its figures, or for a plan from the layout of the
// drive's blank diskettes, reading none; nothing is shown. 0, or non-zero
// when the query fails (nothing is noted then).
int read_blank_diskette(const char* destination);
// Notes blank_bytes and cluster_bytes from the layout of the drive's blank
// diskettes, as a reading of a blank one would.
void note_blank_layout(const BlankDiskette& blank);
// The bytes a new file could have in the folder a copy goes into (A:, the
// drive's current folder, or A:SUB\DEEP\): less what making the folders
// still missing takes, 0 when they cannot be made, the root is full or the
// query fails. Nothing is shown.
std::int64_t query_folder_room(const char* folder);
// After query_free_space gave 0: 1 and why the query failed, as the
// platform tells it (lines ended by "\n"); 0 when it did not fail (the
// diskette is full) or nothing is known of it.
int free_space_failure(const char* destination, char (&text)[drive_failure_capacity]);
