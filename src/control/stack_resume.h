// Resuming a stack (/R): the catalogued files that a diskette of the
// changer's stack holds as they are now count as copied from the start,
// and the run goes on at the next blank diskette.
#pragma once

#include "state/program_state.h"

// Marks Copied every file left that the stack holds as it is now (the same
// host path, size and time, copied by a run started in this folder), with
// the serial of the diskette that holds it, and notes how many they are
// and on which diskettes. Nothing without /R.
void count_files_on_stack();
// "1204 files are already on DISK001-DISK031", on a line of its own, when
// /R found any; nothing otherwise.
void report_files_on_stack();
// The diskettes that hold them, "DISK001-DISK031", or "DISK004" for one.
using StackRange = char[2 * run_diskette_name_capacity];
const char* resumed_diskettes(StackRange& text);
// Under /R with files left to copy: the diskette in the drive when it is
// blank, else a blank one put in as the menu's f does. 0 when the run can
// go on; the exit status when no blank diskette could be put in (why is
// said).
int go_on_at_blank_diskette();
