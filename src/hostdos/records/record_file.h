// The record's file on disk: read whole, written atomically (or a new file's
// lines appended in one write), and set aside when it no longer describes
// the diskette of its image.
#pragma once

#include <string>
#include <vector>

#include "hostdos/records/diskette_record.h"

enum class RecordStatus {
    read,        // read whole
    missing,     // there is none: an empty record
    unreadable,  // cannot be read; *message says why
    damaged,     // read, but some lines are left out; *problems names them
};

RecordStatus load_diskette_record(const std::string& path, DisketteRecord* record,
                                  std::vector<RecordProblem>* problems, std::string* message);
// The serial number a record names, read from its first lines alone (a
// host folder's is known by its record's); false when there is no record
// there, or none that names one.
bool read_record_serial(const std::string& path, std::uint32_t* serial);
// Writes the record atomically: into a new file in the same folder (made when
// missing), flushed to the disk when `flush` says so, then renamed over the
// old one. A line that check_recorded_file refuses refuses the whole record,
// and the old one stays. An empty path (a diskette that keeps no record)
// writes nothing.
bool save_diskette_record(const std::string& path, const DisketteRecord& record,
                          std::string* message, bool flush = true);
// Saves `after` over the record file that holds `before`. When after only
// adds lines at the end of before (a new file stored) and the file holds
// before as format_diskette_record writes it, those lines are appended to
// it in one write, which costs a fraction of a new file renamed into place
// (on ext4 the rename also starts the new file's write-back); otherwise,
// and should the append fail, as save_diskette_record does.
bool save_diskette_record_change(const std::string& path, const DisketteRecord& before,
                                 const DisketteRecord& after, std::string* message,
                                 bool flush = true);

// What a record's end is, as read for lines to be appended to it: its size,
// and the start folder in force there (empty for none).
struct RecordEnd {
    std::uint64_t size = 0;
    std::string start;
};
// Whether a new file's lines can be appended to the record at path as it
// is, without reading it into lines, for a folder whose record grows with
// every file stored: it is there, names serial, ends with a whole line, its
// lines are of the kinds a record has with their fields, and none names
// `name` (so that none is to go). *end then says where it ends.
bool record_takes_appended_file(const std::string& path, std::uint32_t serial,
                                const std::string& name, RecordEnd* end);
// Appends the lines of a new file to the record whose end is as read, in
// one write, after a start line when theirs is not the one in force there.
// False with why when a line cannot be written or the write fails (the
// record then as it was).
bool append_file_lines(const std::string& path, const RecordEnd& end,
                       const std::vector<RecordedFile>& lines, std::string* message,
                       bool flush = true);

// Moves a record that no longer describes the diskette of its image out of
// the way, to RECORD.old-YYYYMMDDTHHMMSS (UTC; "-2", "-3" ... added when
// that is taken), so that its lines never describe a new diskette that takes
// the image's name. *aside names where it went; empty when there was no
// record to move. False with why when it is there but cannot be moved.
bool set_record_aside(const std::string& record_path, std::string* aside, std::string* message);
// True for the name of a record set aside so ("DISK003.TXT.old-20261222T101500").
bool is_record_set_aside(const std::string& name);
