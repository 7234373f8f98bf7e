// The diskettes this run filled: each diskette that a file was copied to,
// by its serial, with its name and the files and bytes of this run's that
// are on it now, for the menu and the summary at the end of the run.
#pragma once

#include <cstdint>

struct CatalogEntry;
struct RunDiskette;

// The entry was copied to the diskette of its serial (the one in the drive).
void note_copied_to_diskette(const CatalogEntry* entry);
// The entry's copy is gone from the diskette of its serial.
void note_taken_off_diskette(const CatalogEntry* entry);
// How many diskettes hold files this run copied.
int diskettes_filled();
// The diskette of that serial as the run knows it; null when it copied
// nothing there (or it is past those kept).
const RunDiskette* run_diskette(std::uint32_t serial);
