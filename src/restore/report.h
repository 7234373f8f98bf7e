// What dfill-restore says, in one place: warnings on standard error, each
// naming the file or diskette it concerns; the progress line, drawn only when
// standard error is a terminal and cleared before anything else is written
// there; and the counts that the closing summary and the exit status come from.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct Report {
    bool terminal = false;  // standard error is a terminal: progress is shown
    bool progress_drawn = false;
    std::chrono::steady_clock::time_point last_drawn;
    int diskette = 0;  // the one being read, from 1
    int diskettes = 0;
    long files_done = 0;
    std::int64_t bytes_done = 0;

    long restored = 0;  // written into TARGET and checked
    long already = 0;   // already in TARGET with the recorded contents
    long unplaced = 0;  // restored or already there, but below TARGET/unrecorded/,
                        // since their places in the tree are not known
    long missing = 0;   // on no diskette at hand
    long failed = 0;    // read, but not as recorded
    long left = 0;      // something else already in TARGET, left as it is
    long refused = 0;   // a path that would leave TARGET or pass a link
    long not_written = 0;
    long problems = 0;         // records and images that could not be read
    long foreign_records = 0;  // records of other diskettes than their images, not used
    long not_given = 0;        // diskettes of the stacks given that were not given
};

void report_start(Report* report);
// "dfill-restore: TEXT" on standard error. Host paths go in as they are:
// what a terminal would not show as it is is escaped here (message_text).
void report_warning(Report* report, const std::string& text);
// A line of the report proper on standard output, escaped so too.
void report_line(Report* report, const std::string& text);
// A line of fields for a script on standard output, separated by tabs, each
// written as the record writes a field (record_escape).
void report_fields(Report* report, const std::vector<std::string>& fields);
// One more file done (bytes restored): the progress line, at most ten times a second.
void report_progress(Report* report, int diskette, long files, std::int64_t bytes);
// Clears the progress line.
void report_end(Report* report);
// True when every recorded file is in TARGET as recorded, in its place in the
// tree, every record was read, and every diskette of their stacks was given.
bool report_all_intact(const Report& report);
