// The record's text: its lines read and written, and the escapes by which
// any host name reads back exactly.
//
// The format, one line each, fields separated by tabs:
//
//   # dfill diskette record ...          comments (the first one names the format)
//   serial  D15C-0001                    the diskette's volume serial number, once
//   stack   STACK NUMBER                 the stack it belongs to and its number
//                                        there, once, after the serial; none for a
//                                        diskette of no stack
//   start   /home/ann/photos             the host folder a run started in; applies
//                                        to the file lines below it
//   file    NAME MEMBER SIZE MTIME TIME SHA256 HOST_PATH
//   file    NAME MEMBER SIZE MTIME TIME SHA256 HOST_PATH PIECE COUNT OFFSET WHOLE_SIZE WHOLE_SHA256
//   found   NAME MEMBER SIZE MTIME TIME SHA256 HOST_PATH
//
// NAME is the name on the diskette (8.3, "SUB/R.TXT" in a folder), MEMBER the
// member inside the archive NAME ("SUB1/R.TXT", empty for a plain file), SIZE
// its bytes, MTIME its modification time in seconds since the epoch and TIME
// the same in UTC for people, SHA256 its digest, HOST_PATH where it came from:
// relative to the start folder when below it, else absolute, and empty for a
// file that came from no host file (copied from another diskette). A file
// line with five fields more is a piece of a file too large for one
// diskette (recorded_file.h): piece PIECE of COUNT, its first byte at OFFSET
// in the whole, which holds WHOLE_SIZE bytes of digest WHOLE_SHA256 ("-" on
// every piece but the first); its MTIME and HOST_PATH are the whole's, its
// SIZE and SHA256 its own; MEMBER is empty. A line without them is a whole
// file, as records written before pieces were known hold. A found
// line is a file that a change of the diskette found on it without a line of
// its own (a command was killed before it wrote one, or another program put
// the file there): where it came from is not known, so its MEMBER and
// HOST_PATH are empty and no start line applies to it. In every field,
// \\ \t \n \r and \xHH stand for bytes, so that any host name reads back
// exactly: control bytes, bytes that are not UTF-8, and blanks at either end
// of a name are written that way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostdos/records/diskette_record.h"

// Reads a record's text. Every line that can be read goes into *record; each
// one that cannot is left out and named in *problems. True when there were none.
bool parse_diskette_record(const std::string& text, DisketteRecord* record,
                           std::vector<RecordProblem>* problems);
// The record's text, which parse_diskette_record reads back to the same
// record (the `line` fields aside).
std::string format_diskette_record(const DisketteRecord& record);
// The lines of files[from] onwards as format_diskette_record writes them
// after the lines before, so that they can be appended to its text.
std::string format_record_lines(const std::vector<RecordedFile>& files, std::size_t from);
// True when text starts as a record does: the first line names the format.
bool looks_like_diskette_record(const std::string& text);
// Empty when the line can be written as it is; else why not (a relative host
// path, a digest that is not 64 hex digits, ...).
std::string check_recorded_file(const RecordedFile& file);

// A field as the record writes it, and back; false for an escape that is not one.
std::string record_escape(const std::string& bytes);
bool record_unescape(const std::string& field, std::string* bytes);
// Host bytes as a message shows them to a person: as they are, blanks and
// backslashes too, but for what a terminal would not show as it is or would
// act on (control bytes, bytes that are not UTF-8), written as the record
// writes them (\t, \xHH).
std::string message_text(const std::string& bytes);
// "D15C-0001", as DIR shows a serial.
std::string format_serial(std::uint32_t serial);

// The name as the record keeps it: '/' between folders, no leading one.
std::string record_name(const std::string& dos_or_record_name);
// Names compare as DOS compares them, case aside.
bool same_record_name(std::string_view a, std::string_view b);
