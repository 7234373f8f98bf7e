// Filling the diskette in the destination drive, largest file first.
#pragma once

// How a fill ended.
enum FillEnd : int {
    NothingLeft = 1,      // every file is copied or skipped
    NothingMoreFits = 2,  // the diskette is full, or no file left fits what it has
    StoppedByKey = 3,     // a key typed ahead (or Ctrl-C during a command)
    DriveUnreadable = 4,  // the drive cannot be read: why was said
    OnlyTooLarge = 5,     // only files larger than a blank diskette are left
};

// Copies files until none is left, none fits the free space that the drive
// reports, a key is waiting, or the drive reports no free space; a drive
// that cannot be read says why and holds it until a key is pressed. When
// files are left that no longer fit, it says so and reads the free space
// again until a key is pressed (a fuller diskette may be put in meanwhile)
// when the keys come from the console and the run is attended; otherwise it
// ends at once. Under /Z a file is chosen only when the archive it goes into
// fits whole. Under /T the free space is the drive's, whatever slots its
// root has left, and a file is chosen only when the folder it goes into
// has room for it (the root for a file of the start folder). A copied file is marked Copied with
// the serial of the diskette it went to; a file whose copy failed, that does not fit with its
// archive, or whose name is taken on the diskette is not chosen again in
// this call. The commands it runs hold no failure for want of room for a
// key (under /A none at all). A key that stops it is left waiting.
FillEnd fill_diskette();
