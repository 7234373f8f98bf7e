// The folders of a destination that XCOPY and PKZIP make when they are not
// there yet (a destination that ends in a backslash, such as A:SUB\DEEP\),
// outermost first, and take away again, innermost first, when the file they
// were made for is not stored after all, so that a failed copy leaves
// nothing of itself on the diskette.
#pragma once

#include <string>
#include <vector>

#include "hostdos/volumes/volume.h"

struct MadeFolders {
    Volume* volume = nullptr;
    std::vector<std::string> made;  // DOS paths, in the order they were made
};

// Makes each folder of dir ("\SUB\DEEP", a folder of volume) that is not
// there, adding them to *made. 0, or non-zero with DOS's message after the
// folders this call made are removed again: dos_insufficient_space
// ("Insufficient disk space") when no cluster or slot is left for one,
// dos_access_denied ("Unable to create directory") when a file has the
// name, or the volume's own refusal (a write-protected or busy drive).
int make_missing_folders(Volume* volume, const std::string& dir, MadeFolders* made,
                         std::string* message);
// Removes the folders made, innermost first; one that holds something now
// stays.
void remove_made_folders(MadeFolders* made);
