// What the run knows of the diskette in the destination drive: its serial
// number (get media ID), the archives this run made on it, and which of the
// files copied to it are still there after a command that may have removed
// some (an erase, a format, a repair, the user's shell).
#pragma once

#include <cstdint>

struct CatalogEntry;
struct CopyTarget;

// Reads the serial of the diskette in the drive the destination names: 0
// and the serial, or non-zero when it cannot be read.
int read_diskette_serial(const char* destination, std::uint32_t* serial);
// Takes note of the diskette in the drive before a choice of the fill loop:
// when it is another one than before, what was known of the one before
// (its archives, the files passed over for it) no longer holds.
void note_diskette_in_drive();
// 1 when this run made the archive the target names (its base name, and
// under /T its folder) on the diskette in the drive.
int archive_made_here(const CopyTarget& target);
// Notes that this run made (or added to) the archive the target names on
// the diskette in the drive, by the entry put in it.
void note_archive_made(const CatalogEntry* entry, const CopyTarget& target);
// Every file PassedOver in the fill under way is NotCopied again.
void take_back_passed_over();
// After a command that may have changed the diskette whose serial was
// before: when that diskette is still in the drive, every Copied file of it
// whose copy is no longer found there is NotCopied again, to be copied
// anew. Another diskette in the drive means the one before was put away
// whole, and nothing changes.
void put_back_lost_files(std::uint32_t before);
// Runs a command that may take files off the diskette in the drive (a
// check that repairs, an erase, a format, the user's shell): the files it
// took are listed as not copied again, to be copied anew. The command's
// errorlevel, -1 when nothing ran.
int run_watching_diskette(const char* line);
// Files the diskette in the drive away and puts a blank one in, as the
// menu's f does (dothework X: /u). 0 when another diskette is in the drive
// afterwards.
int put_in_blank_diskette();
