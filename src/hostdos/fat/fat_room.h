// The room a new file has on a FAT volume where it is to go: the free
// clusters of the volume less what making its place takes first. Its folder
// needs a slot for the entry, and a folder whose slots are all taken grows
// by a cluster first (the fixed root of FAT12 and FAT16 cannot); folders of
// its path that are not there yet take a cluster each to be made, and the
// first of them a slot in the folder that holds it.
#pragma once

#include <cstdint>
#include <string>

#include "hostdos/fat/fat_image.h"

// The free clusters a new file in folder dir ("\" or "\SUB\DEEP") could
// have: 0 when its place cannot be made (a full root; a part of the path
// that names a file, or no 8.3 name, where a folder is to be made). 0, or a
// DOS error with a message when a folder of the path cannot be read.
int fat_room_for_new_file(const FatImage& image, const std::string& dir, std::uint32_t* clusters,
                          std::string* message);
