// The record beside a diskette image, kept true under the image's exclusive
// lock: loaded before a change, so that a record that cannot take the change
// refuses it before anything on the diskette is written, and made to say what
// the diskette holds should an earlier change have been cut short; changed
// and saved right after the change; and, around a repair, made to match what
// the repair left, by what the files it names held before and hold after.
#pragma once

#include <map>
#include <string>

#include "hostdos/fat/fat_image.h"
#include "hostdos/records/diskette_record.h"

struct ImageRecord {
    std::string path;  // empty: the diskette keeps no record
    DisketteRecord record;
    DisketteRecord loaded;  // as it was read, before the change
    // Flushed to the disk before it takes the old one's place, as the writer
    // flushes a real drive; an image file's own writes go through the page
    // cache unflushed, and so do its record's.
    bool flush = false;
    // Made to say what the diskette holds as the change opened it, so saved
    // even should the change itself leave it as it is.
    bool mended = false;
};

// The record of the diskette in an image open for a change, loaded whole
// (a fresh one when there is none): true, or false with why when it must be
// left as it is (damaged, another diskette's) or cannot be written.
bool begin_record_change(const FatImage& image, ImageRecord* record, std::string* message);
// Saves the record after the change.
bool end_record_change(const ImageRecord& record, std::string* message);

// Makes the record say what the diskette holds, for a change that has it
// open: a command killed outright (SIGKILL cannot be held off) may have
// changed the diskette and not its record. The lines of files no longer on
// it go, and so does a plain file's line when the file's size is not the one
// recorded; each file on it without a line gets a found line, of unknown
// origin, with its size, time and SHA-256 (but for one whose bytes cannot be
// read whole). Lines below a folder that cannot be read are kept. True when
// the record changed.
bool record_match_diskette(const FatImage& image, DisketteRecord* record);

// What the files that a record names hold now: each name on the diskette
// ("SUB/R.TXT") to its size and SHA-256, or to "" when the diskette holds
// no readable file of that name.
using RecordedContents = std::map<std::string, std::string>;
RecordedContents contents_of_recorded_files(const FatImage& image, const DisketteRecord& record);
// After a repair: drops the lines of files gone or changed between before
// and after, and of plain files that no longer hold what their line says.
// True when a line was dropped.
bool record_match_repair(DisketteRecord* record, const RecordedContents& before,
                         const RecordedContents& after);
