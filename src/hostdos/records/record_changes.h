// The changes that storing and removing files make to a diskette's record:
// made to the record in memory, and the record file loaded for them, so that
// a record that cannot take a change is known before the diskette changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/records/diskette_record.h"

// A file stored on the diskette under `name` ("SUB\R.TXT" or "SUB/R.TXT"):
// its lines take the name. A plain file (lines with an empty member) replaces
// every line of the name; an archive's member lines replace only the lines of
// the name with the same members (and a plain line of the name, since it is
// an archive now), keeping its other members.
void record_stored(DisketteRecord* record, const std::string& name,
                   const std::vector<RecordedFile>& lines);
// A file (or a folder, and everything in it) removed from the diskette.
void record_removed(DisketteRecord* record, const std::string& name);
// A file (or a folder, and everything in it) renamed on the diskette: its
// lines take the new name in their place, and lines left under the new name
// by an earlier change (there is no file of it on the diskette) go.
void record_renamed(DisketteRecord* record, const std::string& name, const std::string& new_name);
// The diskette formatted: no file left.
void record_cleared(DisketteRecord* record, std::uint32_t serial);

// The record file at record_path (as diskette_record_path gives it; empty
// means the diskette keeps none) loaded whole for a change, by a caller that
// holds the image's exclusive lock and wants to know before it changes the
// diskette that the record will take the change: a fresh record of `serial`
// when there is none, or false with why when it must be left as it is (it
// cannot be read whole, or belongs to another diskette than `serial`). The
// caller then makes the change with record_stored or record_removed and
// saves it with save_diskette_record_change.
bool load_record_for_change(const std::string& record_path, std::uint32_t serial,
                            DisketteRecord* record, std::string* message);
// Empties the record file after a format that gave the diskette new_serial
// (the same, when kept). The files a damaged record lists are gone with the
// format, so its damage does not stop the clearing; another diskette's
// record does, and is left as it is.
bool update_record_cleared(const std::string& record_path, std::uint32_t old_serial,
                           std::uint32_t new_serial, std::string* message);
