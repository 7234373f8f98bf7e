// DIR: the listing of a folder or pattern in DOS's layout, a page at a time
// with /P (by the terminal's height), five names to a row with /W.
#include <cstdio>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "commands/terminal_input.h"
#include "hostdos/names/dos_attributes.h"

namespace {

// Counts printed lines and pauses when a screenful has gone by.
struct Pager {
    bool enabled = false;
    int rows = 25;
    int lines = 0;
};

void page_line(Pager& pager, const std::string& text) {
    print_line(text);
    if (!pager.enabled)
        return;
    if (++pager.lines >= pager.rows - 1) {
        press_any_key();
        pager.lines = 0;
    }
}

void print_header(Pager& pager, const FileSet& set) {
    std::string label;
    std::uint32_t serial = 0;
    char letter = static_cast<char>('A' + set.drive - 1);
    page_line(pager, "");
    if (set.volume->label(&label, &serial) == 0 && !label.empty())
        page_line(pager, format(" Volume in drive %c is %s", letter, label.c_str()));
    else
        page_line(pager, format(" Volume in drive %c has no label", letter));
    if (serial != 0)
        page_line(pager, " Volume Serial Number is " + serial_text(serial));
    page_line(pager, " Directory of " + drive_path_text(set.drive, set.dir, ""));
    page_line(pager, "");
}

std::string long_line(const DosEntry& entry) {
    std::string size = (entry.attribute & dos_attr_directory)
                           ? std::string(" <DIR>    ")
                           : format("%10lld", static_cast<long long>(entry.size));
    return dos_name_columns(entry.dos_name) + size + " " + dos_date_text(entry.mtime) + "  " +
           dos_time_text(entry.mtime);
}

std::string wide_cell(const DosEntry& entry) {
    if (entry.attribute & dos_attr_directory)
        return "[" + entry.dos_name + "]";
    return entry.dos_name;
}

}  // namespace

int dir_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/P /W", 0, 1) != 0)
        return 1;
    Pager pager;
    pager.enabled = has_switch(args, "/P");
    bool wide = has_switch(args, "/W");
    if (pager.enabled)
        pager.rows = terminal_rows();
    FileSet set;
    std::string message;
    if (expand_file_set(session, args.names.empty() ? "" : args.names[0], SetRule::DirListing, &set,
                        &message) != 0) {
        report_failure(session, message);
        return 1;
    }
    print_header(pager, set);
    // An empty folder is a report, not a failure: it is not held for a key.
    if (set.entries.empty()) {
        print_line(msg::file_not_found);
        return 1;
    }
    int files = 0;
    long long bytes = 0;
    std::string row;
    int cells = 0;
    for (const DosEntry& entry : set.entries) {
        if (!(entry.attribute & dos_attr_directory)) {
            ++files;
            bytes += entry.size;
        }
        if (!wide) {
            page_line(pager, long_line(entry));
            continue;
        }
        row += format("%-16s", wide_cell(entry).c_str());
        if (++cells == 5) {
            page_line(pager, row.substr(0, row.find_last_not_of(' ') + 1));
            row.clear();
            cells = 0;
        }
    }
    if (cells > 0)
        page_line(pager, row.substr(0, row.find_last_not_of(' ') + 1));
    // A folder shows the drive's free clusters, as DOS does; the root shows
    // none once it is full, since no new file could be stored there.
    VolumeSpace space;
    long long free_bytes = 0;
    bool root = set.dir.find_first_not_of('\\') == std::string::npos;
    int rc = root ? set.volume->free_space(&space, &message)
                  : set.volume->free_space_for(std::string(), &space, &message);
    if (rc == 0)
        free_bytes = space.free_bytes();
    page_line(pager, format("%9d file(s)%15lld bytes", files, bytes));
    page_line(pager, format("%17s%15lld bytes free", "", free_bytes));
    return 0;
}
