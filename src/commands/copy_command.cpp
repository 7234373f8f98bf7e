// COPY: files or a pattern to a folder, a drive, another name, or NUL (the
// files read through and discarded, as a check that they can be read).
#include <cstdio>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/file_transfer.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

namespace {

bool names_null_device(const std::string& text) {
    std::string upper = dos_upper_text(text);
    std::string last = last_part_as_typed(upper);
    return last == "NUL" || last == "NUL." ||
           (last.empty() && upper.size() > 4 && upper.compare(upper.size() - 4, 4, "NUL:") == 0);
}

void print_count(int copied) {
    print_line(format("%9d File(s) copied", copied));
}

}  // namespace

int copy_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/V /B /A /Y /-Y", 1, 2) != 0)
        return 1;
    const std::string& source_text = args.names[0];
    FileSet source;
    std::string message;
    if (expand_file_set(session, source_text, SetRule::NamedFiles, &source, &message) != 0) {
        report_failure(session, message);
        print_count(0);
        return 1;
    }
    if (source.entries.empty()) {
        report_failure(session, std::string(msg::file_not_found) + " - " + source_text);
        print_count(0);
        return 1;
    }
    bool several = has_wildcard(source.pattern) || source.entries.size() > 1;
    std::string dest_text = args.names.size() > 1 ? args.names[1] : std::string();
    bool to_null = !dest_text.empty() && names_null_device(dest_text);

    FileTarget target;
    std::string name_template;  // empty: each file keeps its name
    std::string host_name_as_typed;
    if (!to_null) {
        DosWorld& world = *session.world;
        std::string typed =
            dest_text.empty() ? world.current_directory_text(world.current_drive()) : dest_text;
        ResolvedPath path;
        int rc = world.resolve(typed, &path);
        target.volume = rc == 0 ? world.volume(path.drive) : nullptr;
        if (target.volume == nullptr) {
            report_failure(session, rc == dos_invalid_drive || rc == 0 ? msg::invalid_drive
                                                                       : msg::invalid_path);
            print_count(0);
            return 1;
        }
        target.drive = path.drive;
        target.dir = path.dir;
        target.start = command_start_folder(session);
        DosEntry entry;
        if (!path.name.empty() && !has_wildcard(path.name) &&
            target.volume->stat_entry(join_dos_path(path.dir, path.name), &entry) == 0 &&
            (entry.attribute & dos_attr_directory)) {
            target.dir = join_dos_path(path.dir, path.name);
        } else if (!path.name.empty()) {
            name_template = path.name;
            host_name_as_typed = has_wildcard(path.name) ? "" : last_part_as_typed(dest_text);
            if (several && !has_wildcard(path.name)) {
                report_failure(session, "Cannot copy several files onto one file - " + dest_text);
                print_count(0);
                return 1;
            }
        }
    }

    int copied = 0;
    for (const DosEntry& entry : source.entries) {
        if (several)
            print_line(drive_path_text(source.drive, source.dir, entry.dos_name));
        int rc;
        if (to_null) {
            rc = read_file_through(source.volume, source.drive,
                                   join_dos_path(source.dir, entry.dos_name), &message);
        } else {
            target.name = name_template.empty()
                              ? entry.dos_name
                              : apply_name_template(name_template, entry.dos_name);
            target.host_name = !host_name_as_typed.empty() ? host_name_as_typed
                               : name_template.empty()     ? entry.host_name
                                                           : target.name;
            rc = copy_one_file(source.volume, source.drive, source.dir, entry, target, &message);
        }
        if (rc != 0) {
            report_failure(session, message.empty() ? dos_error_message(rc) : message);
            print_count(copied);
            return 1;
        }
        ++copied;
    }
    print_count(copied);
    return 0;
}
