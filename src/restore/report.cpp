// The messages, the progress line and the counts of dfill-restore (see report.h).
#include "restore/report.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "hostdos/records/record_text.h"

namespace {

void clear_progress(Report* report) {
    if (!report->progress_drawn)
        return;
    std::fputs("\r\033[K", stderr);
    report->progress_drawn = false;
}

void draw_progress(Report* report) {
    std::fprintf(stderr, "\r\033[Kdiskette %d of %d, %ld files, %" PRId64 " bytes",
                 report->diskette, report->diskettes, report->files_done, report->bytes_done);
    std::fflush(stderr);
    report->progress_drawn = true;
    report->last_drawn = std::chrono::steady_clock::now();
}

}  // namespace

void report_start(Report* report) {
    report->terminal = isatty(STDERR_FILENO) == 1;
}

void report_warning(Report* report, const std::string& text) {
    clear_progress(report);
    std::fflush(stdout);
    std::fprintf(stderr, "dfill-restore: %s\n", message_text(text).c_str());
}

namespace {

void print_line(Report* report, const std::string& line) {
    clear_progress(report);
    std::fflush(stderr);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

void report_line(Report* report, const std::string& text) {
    print_line(report, message_text(text));
}

void report_fields(Report* report, const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : "\t") + record_escape(fields[i]);
    print_line(report, line);
}

void report_progress(Report* report, int diskette, long files, std::int64_t bytes) {
    report->diskette = diskette;
    report->files_done += files;
    report->bytes_done += bytes;
    if (!report->terminal)
        return;
    auto now = std::chrono::steady_clock::now();
    if (report->progress_drawn && now - report->last_drawn < std::chrono::milliseconds(100))
        return;
    draw_progress(report);
}

void report_end(Report* report) {
    clear_progress(report);
    std::fflush(stderr);
}

bool report_all_intact(const Report& report) {
    return report.missing == 0 && report.failed == 0 && report.left == 0 && report.refused == 0 &&
           report.not_written == 0 && report.problems == 0 && report.unplaced == 0 &&
           report.foreign_records == 0 && report.not_given == 0;
}
