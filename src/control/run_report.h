// What the run says of itself: before the first menu, what the scan left
// out and the files no diskette can take; at its end, a summary of the
// diskettes it filled, by name, the files and bytes copied and skipped, the
// files left and why, what the scan left out; and the exit status the files
// as they are call for.
#pragma once

#include <cstdint>

// Names what the scan left out and the files larger than a blank diskette,
// when there are any, on a cleared screen, and holds them until a key is
// pressed (not under /A).
void report_before_first_menu();
// Prints the summary, each part on lines of its own.
void print_run_summary();
// ExitDone when every catalogued file is copied or skipped and the scan
// left nothing out; ExitFilesLeft otherwise.
int exit_status_of_files();
// The end of a run that ends by itself with count files left: when all of
// them are larger than a blank diskette it says so, then the summary; the
// exit status of the files.
int end_of_run(int count);
// The start of each cycle of a run, the menu's or an unattended one's: the
// files left counted, the free space read and shown; before the first
// cycle, what the scan left out and the files too large named. When no file
// that a diskette can take is left, the run ends here. -1 to go on, else
// the exit status.
struct CycleStart {
    int count;                // files left
    std::int64_t free_bytes;  // on the destination
};
int start_cycle(int cycle, CycleStart* now);
