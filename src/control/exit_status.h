// The exit status of a run, as dfill(1) states it: what became of the files
// catalogued, or why the run could not start.
#pragma once

enum ExitStatus : int {
    // Every catalogued file was copied (or skipped by the user), or the
    // usage, help or version was shown, or the user quit.
    ExitDone = 0,
    // The run ended by itself with files not copied: too large, unreadable,
    // left out by the scan, changed, failed.
    ExitFilesLeft = 1,
    // The command line was refused.
    ExitRefused = 2,
    // The destination cannot be used.
    ExitNoDestination = 3,
    // The pattern matched no file.
    ExitNothingMatched = 4,
};
