// Filling the diskette in the destination drive, largest file first.
#pragma once

#include <cstdint>

struct CatalogEntry;

// Copies files until none is left, none fits the free space that the drive
// reports (then it reads the free space again until a key is pressed), a key
// is waiting, or the drive reports no free space; a drive that cannot be
// read says why and holds it until a key is pressed. A copied file is marked
// Copied with the serial of the diskette it went to; a file whose copy
// failed or whose name is taken on the diskette is not chosen again in this
// call. Always 1. A key that stops it is left waiting.
int fill_diskette();
