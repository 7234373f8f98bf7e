// The record beside a diskette image: a plain-text file listing every file on
// the diskette with its size, time, SHA-256 and the host path it came from,
// so that the files can be found again and rebuilt into their tree. Here are
// its format (parsed and written), where it lives, and the changes that the
// commands storing and removing files make to it.
//
// The format, one line each, fields separated by tabs:
//
//   # dfill diskette record ...          comments (the first one names the format)
//   serial  D15C-0001                    the diskette's volume serial number, once
//   start   /home/ann/photos             the host folder a run started in; applies
//                                        to the file lines below it
//   file    NAME MEMBER SIZE MTIME TIME SHA256 HOST_PATH
//
// NAME is the name on the diskette (8.3, "SUB/R.TXT" in a folder), MEMBER the
// member inside the archive NAME ("SUB1/R.TXT", empty for a plain file), SIZE
// its bytes, MTIME its modification time in seconds since the epoch and TIME
// the same in UTC for people, SHA256 its digest, HOST_PATH where it came from:
// relative to the start folder when below it, else absolute, and empty for a
// file that came from no host file (copied from another diskette). In every field,
// \\ \t \n \r and \xHH stand for bytes, so that any host name reads back
// exactly: control bytes, bytes that are not UTF-8, and blanks at either end
// of a name are written that way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/host/environment.h"
#include "hostdos/records/recorded_file.h"

struct DisketteRecord {
    std::uint32_t serial = 0;
    std::vector<RecordedFile> files;  // in the record's order
};

// A line that could not be read, or (line 0) the record as a whole.
struct RecordProblem {
    int line = 0;
    std::string message;
};

// --- The text ---------------------------------------------------------------

// Reads a record's text. Every line that can be read goes into *record; each
// one that cannot is left out and named in *problems. True when there were none.
bool parse_diskette_record(const std::string& text, DisketteRecord* record,
                           std::vector<RecordProblem>* problems);
// The record's text, which parse_diskette_record reads back to the same
// record (the `line` fields aside).
std::string format_diskette_record(const DisketteRecord& record);
// True when text starts as a record does: the first line names the format.
bool looks_like_diskette_record(const std::string& text);
// Empty when the line can be written as it is; else why not (a relative host
// path, a digest that is not 64 hex digits, ...).
std::string check_recorded_file(const RecordedFile& file);

// A field as the record writes it, and back; false for an escape that is not one.
std::string record_escape(const std::string& bytes);
bool record_unescape(const std::string& field, std::string* bytes);
// "D15C-0001", as DIR shows a serial.
std::string format_serial(std::uint32_t serial);

// --- Changes ----------------------------------------------------------------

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
// The name as the record keeps it: '/' between folders, no leading one.
std::string record_name(const std::string& dos_or_record_name);
// Names compare as DOS compares them, case aside.
bool same_record_name(const std::string& a, const std::string& b);

// --- Files ------------------------------------------------------------------

enum class RecordStatus {
    read,        // read whole
    missing,     // there is none: an empty record
    unreadable,  // cannot be read; *message says why
    damaged,     // read, but some lines are left out; *problems names them
};

RecordStatus load_diskette_record(const std::string& path, DisketteRecord* record,
                                  std::vector<RecordProblem>* problems, std::string* message);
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

// Where a diskette image's record lives: DISKnnn.TXT beside a changer image
// DISKnnn.IMG; X.IMG.TXT beside any other image file X.IMG. A block device
// holds whichever diskette is in the drive, so its record is kept by the
// diskette's serial in the user's data folder ($XDG_DATA_HOME/dfill/records/
// D15C0001.TXT, else under ~/.local/share); empty (no record) for a diskette
// without a serial, or when there is no data folder.
std::string diskette_record_path(const std::string& image_path, std::uint32_t serial,
                                 const EnvironmentLookup& environment);
// The record of the diskette of that serial in the user's data folder, as a
// block device's is kept; empty for serial 0 or no data folder.
std::string diskette_record_by_serial(std::uint32_t serial, const EnvironmentLookup& environment);
// The image that a record file beside it belongs to (the reverse of the
// above for files in a folder); empty for a name that is no record's.
std::string diskette_image_for_record(const std::string& record_path);

// Moves a record that no longer describes the diskette of its image out of
// the way, to RECORD.old-YYYYMMDDTHHMMSS (UTC; "-2", "-3" ... added when
// that is taken), so that its lines never describe a new diskette that takes
// the image's name. *aside names where it went; empty when there was no
// record to move. False with why when it is there but cannot be moved.
bool set_record_aside(const std::string& record_path, std::string* aside, std::string* message);
// True for the name of a record set aside so ("DISK003.TXT.old-20261222T101500").
bool is_record_set_aside(const std::string& name);

// The changes above, made to the record file at record_path (as
// diskette_record_path gives it; empty means the diskette keeps none, and
// nothing is done). The caller holds the image's exclusive lock, so that the
// record changes in the same step as the diskette. Each refuses, leaving the
// record as it is, when it cannot be read whole or belongs to another
// diskette than `serial`; a missing record is started afresh.
// The first half of those changes, for a caller that wants to know before it
// changes the diskette that the record will take the change: the record at
// record_path loaded whole (a fresh one of `serial` when there is none), or
// false with why when it must be left as it is. Then record_stored (or
// record_removed) and save_diskette_record.
bool load_record_for_change(const std::string& record_path, std::uint32_t serial,
                            DisketteRecord* record, std::string* message);
bool update_record_stored(const std::string& record_path, std::uint32_t serial,
                          const std::string& name, const std::vector<RecordedFile>& lines,
                          std::string* message);
bool update_record_removed(const std::string& record_path, std::uint32_t serial,
                           const std::string& name, std::string* message);
// After a format that gave the diskette new_serial (the same, when kept).
bool update_record_cleared(const std::string& record_path, std::uint32_t old_serial,
                           std::uint32_t new_serial, std::string* message);
