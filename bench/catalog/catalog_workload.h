// The list work of a whole run, as the system does it, for the catalogue
// benchmarks: the scan's additions in order of discovery, then diskette
// after diskette the menu's count, and for every pass of the fill loop the
// count, the pick against the free space left and the status change.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos.h"

// One file as the scan finds it: its folder and its search record.
struct FoundFile {
    char folder[32];
    FindRecord record;
};

// count files with log-normal sizes (around 20 KB, from 0 to a little over
// a diskette), spread over folders of 20 files each, always the same for
// the same count.
std::vector<FoundFile> make_found_files(int count);

struct RunFigures {
    double add_seconds = 0;   // add_file_entry for every file
    double fill_seconds = 0;  // counts, picks and status changes
    int catalogued = 0;
    int copied = 0;
    int diskettes = 0;
};

// Catalogues the files, then fills 1.44 MB diskettes until no file is left
// or none fits an empty one. The catalogue is left in place.
RunFigures run_list_work(const std::vector<FoundFile>& files);
