// XCOPY SOURCE [DESTINATION]: the files matching SOURCE copied to a drive
// (its current folder), a folder or a file name, each stored whole or not
// at all with its time kept. Exit codes as DOS's: 0 copied, 1 nothing found,
// 4 bad parameters or no room, 5 a write failed.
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

enum XcopyExit {
    xcopy_copied = 0,
    xcopy_none_found = 1,
    xcopy_bad_start = 4,
    xcopy_write_error = 5
};

void print_count(int copied) {
    print_line(format("%9d File(s) copied", copied));
}

// Where the files go: a folder, or one file name for a single source.
// Non-zero with the message when the destination is unusable.
int find_target(Session& session, const std::string& text, const FileSet& source,
                FileTarget* target, std::string* file_name, std::string* host_name,
                std::string* message) {
    DosWorld& world = *session.world;
    ResolvedPath path;
    std::string typed = text.empty() ? world.current_directory_text(world.current_drive()) : text;
    int rc = world.resolve(typed, &path);
    target->volume = rc == 0 ? world.volume(path.drive) : nullptr;
    if (target->volume == nullptr) {
        *message = rc == dos_invalid_drive || rc == 0 ? msg::invalid_drive : msg::invalid_path;
        return 1;
    }
    target->drive = path.drive;
    target->dir = path.dir;
    target->start = command_start_folder(session);
    if (path.name.empty())
        return 0;
    DosEntry entry;
    bool exists = target->volume->stat_entry(join_dos_path(path.dir, path.name), &entry) == 0;
    if (exists && (entry.attribute & dos_attr_directory)) {
        target->dir = join_dos_path(path.dir, path.name);
        return 0;
    }
    if (has_wildcard(path.name) || has_wildcard(source.pattern) || source.entries.size() != 1) {
        *message = msg::invalid_path;
        return 1;
    }
    *file_name = path.name;
    *host_name = last_part_as_typed(text);
    return 0;
}

}  // namespace

int xcopy_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/V /Y /-Y", 1, 2, msg::invalid_parameter_count) != 0)
        return xcopy_bad_start;
    const std::string& source_text = args.names[0];
    FileSet source;
    std::string message;
    if (expand_file_set(session, source_text, SetRule::NamedFiles, &source, &message) != 0) {
        report_failure(session, message);
        return xcopy_bad_start;
    }
    FileTarget target;
    std::string file_name, host_name;
    if (!source.entries.empty() &&
        find_target(session, args.names.size() > 1 ? args.names[1] : std::string(), source, &target,
                    &file_name, &host_name, &message) != 0) {
        report_failure(session, message);
        return xcopy_bad_start;
    }
    print_line(msg::reading_source);
    if (source.entries.empty()) {
        report_failure(session, std::string(msg::file_not_found) + " - " + source_text);
        print_count(0);
        return xcopy_none_found;
    }
    int copied = 0;
    for (const DosEntry& entry : source.entries) {
        print_line(drive_path_text(source.drive, source.dir, entry.dos_name));
        target.name = file_name.empty() ? entry.dos_name : file_name;
        target.host_name = file_name.empty() ? entry.host_name : host_name;
        int rc = copy_one_file(source.volume, source.drive, source.dir, entry, target, &message);
        if (rc != 0) {
            bool bad_start = rc == dos_file_exists || rc == dos_insufficient_space;
            if (rc == dos_insufficient_space)
                message = msg::insufficient_space;
            else if (message.empty())
                message = std::string(msg::file_creation_error) + " - " + target.name;
            report_failure(session, message);
            print_count(copied);
            return bad_start ? xcopy_bad_start : xcopy_write_error;
        }
        ++copied;
    }
    print_count(copied);
    return xcopy_copied;
}
