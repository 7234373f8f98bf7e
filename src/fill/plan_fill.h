// The plan of a run: the diskettes it would fill and the files on each,
// chosen as the fill loop chooses them, diskette after blank diskette, but
// against diskettes counted in plan_model.h instead of read from the drive,
// so that nothing is written and no command runs.
#pragma once

#include <vector>

#include "platform/dos.h"

struct CatalogEntry;

// The files of each diskette, in the order the fill would copy them.
struct Plan {
    std::vector<std::vector<const CatalogEntry*>> diskettes;
};

// Plans the files left onto blank diskettes of that layout until none is
// left or a blank diskette takes none of those left: each time the largest
// file left that is smaller than the free space, passed over for that
// diskette when its name is taken there or, under /Z, its archive would not
// fit whole. Each file planned is marked Copied (the plan ends the run);
// those on no diskette stay NotCopied. Notes the blank's bytes and a
// cluster's bytes in blank_bytes and cluster_bytes, as a reading of the
// drive does.
Plan plan_diskettes(const BlankDiskette& blank);
