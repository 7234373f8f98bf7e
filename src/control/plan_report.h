// The plan (--plan): the diskettes a run with the same arguments would
// fill and the files on each, shown without writing anything, its last
// line "N diskettes".
#pragma once

// Plans the files left onto blank diskettes of the destination and prints
// the plan. The exit status: ExitDone when every file catalogued is on a
// planned diskette (or on the stack, under /R), ExitFilesLeft when some
// are on none (too large for a blank diskette, or left out by the scan),
// ExitNoDestination when the drive has no blank diskette to plan for.
int run_plan();
