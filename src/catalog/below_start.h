// Where a catalogued file lies below the folder the run started in: the
// part of its folder after the start folder, which names it in an archive
// and, under /T, on the diskette.
#pragma once

// The entry's folder below the start folder, without a leading backslash:
// "SUB\DEEP" for C:\WORK\SUB\DEEP when the run started in C:\WORK, empty
// for a file of the start folder. A folder outside the start folder is
// given whole. A pointer into dir_path.
const char* folder_below_start(const char* dir_path);
