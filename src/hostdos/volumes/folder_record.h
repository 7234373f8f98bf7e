// The record a host folder keeps at its top of the files copied into it (a
// USB stick, a staging folder), as a diskette image keeps one beside it: the
// same lines, so that dfill-restore gives the long names and the tree back
// from it. A change of the folder holds the folder's exclusive lock (flock
// on the folder itself) from the reading of its record to its saving, so
// that two commands never part the folder and its record. Such a record
// grows with every file a run stores, so a new file's lines are appended to
// it without its being read whole; any other change loads it whole first.
// The record names the folder's serial, made from its path when the record
// is first written, by which the folder is known wherever it is mounted
// later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/records/diskette_record.h"
#include "hostdos/records/record_file.h"

struct FolderRecordChange {
    std::string path;  // empty: the folder keeps no record
    int lock_fd = -1;
    std::uint32_t serial = 0;
    // Loaded whole, for a change that rewrites it; else a new file's lines
    // are appended at its end as read.
    bool whole = false;
    DisketteRecord record;
    DisketteRecord loaded;  // as it was read, before the change
    RecordEnd end;
    std::vector<RecordedFile> appended;
    FolderRecordChange() = default;
    FolderRecordChange(const FolderRecordChange&) = delete;
    FolderRecordChange& operator=(const FolderRecordChange&) = delete;
    ~FolderRecordChange();
};

// The folder's serial number: its record's, or one made from its root.
std::uint32_t folder_serial(const std::string& root);

// Opens a change of the folder at root: its lock taken. Non-zero with a
// message in DOS's words when another program holds the folder all the
// time waited (dos_drive_busy), or when its record cannot be written.
int begin_folder_change(const std::string& root, FolderRecordChange* change, std::string* message);
// Loads the record whole for the change (a fresh one when there is none):
// dos_general_failure with why when it must be left as it is (damaged),
// and the change is then not to be made.
int load_folder_record(FolderRecordChange* change, std::string* message);
// Readies the record for a file stored under a name no file of the folder
// has: its lines appended when no line names it, else loaded whole.
int ready_for_new_file(FolderRecordChange* change, const std::string& name, std::string* message);
// The lines of a file stored as path ("\SUB\R.TXT"), in place of those of
// its name (none, when replaces is false).
void folder_record_store(FolderRecordChange* change, const std::string& path, bool replaces,
                         const std::vector<RecordedFile>& lines);
// Saves the record after the change; the lock goes with the change.
bool end_folder_change(const FolderRecordChange& change, std::string* message);
