// The record a host folder keeps at its top of the files copied into it (a
// USB stick, a staging folder), as a diskette image keeps one beside it: the
// same lines, so that dfill-restore gives the long names and the tree back
// from it. A change of the folder holds the folder's exclusive lock (flock
// on the folder itself) from the loading of its record to its saving, so
// that two commands never part the folder and its record. The record names
// the folder's serial, made from its path when the record is first written,
// by which the folder is known wherever it is mounted later.
#pragma once

#include <cstdint>
#include <string>

#include "hostdos/records/diskette_record.h"

struct FolderRecordChange {
    std::string path;  // empty: the folder keeps no record
    int lock_fd = -1;
    DisketteRecord record;
    DisketteRecord loaded;  // as it was read, before the change
    FolderRecordChange() = default;
    FolderRecordChange(const FolderRecordChange&) = delete;
    FolderRecordChange& operator=(const FolderRecordChange&) = delete;
    ~FolderRecordChange();
};

// The folder's serial number: its record's, or one made from its root.
std::uint32_t folder_serial(const std::string& root);

// Opens a change of the folder at root: its lock taken and its record
// loaded whole (a fresh one when there is none). Non-zero with a message in
// DOS's words when another program holds the folder all the time waited
// (dos_drive_busy), or when the record must be left as it is (damaged) or
// cannot be written (dos_general_failure): the folder is then left as it is.
int begin_folder_change(const std::string& root, FolderRecordChange* change, std::string* message);
// Saves the record after the change; the lock goes with the change.
bool end_folder_change(const FolderRecordChange& change, std::string* message);
