// COPY: files or a pattern to a folder, a drive, another name, or NUL (the
// files read through and discarded, as a check that they can be read); and
// files joined end to end into one (COPY /B REPORT.001+REPORT.002 REPORT.PDF),
// as pieces of a file too large for one diskette are put together again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/file_transfer.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"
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

// The words that are no switch, with the sources that '+' joins ("A+B",
// "A + B", "A +B") as one operand.
std::vector<std::string> copy_operands(const std::vector<std::string>& names) {
    std::vector<std::string> operands;
    bool glued = false;
    for (const std::string& name : names) {
        if (!operands.empty() && (glued || name[0] == '+'))
            operands.back() += name;
        else
            operands.push_back(name);
        glued = name.back() == '+';
    }
    return operands;
}

std::vector<std::string> joined_parts(const std::string& operand) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= operand.size()) {
        std::size_t plus = operand.find('+', at);
        if (plus == std::string::npos)
            plus = operand.size();
        if (plus > at)
            parts.push_back(operand.substr(at, plus - at));
        at = plus + 1;
    }
    return parts;
}

// A file that the joined bytes are gathered in before they are stored, so
// that nothing is stored unless every part was read whole, and a target
// that is one of the parts is read before it is replaced.
struct JoinedFile {
    TemporaryFile file;
    int fd = -1;
    ~JoinedFile() {
        if (fd >= 0)
            close(fd);
    }
};

// Appends the bytes of one part, a file of the set, held unchanged while
// they are read.
int append_part(const FileSet& set, const DosEntry& entry, JoinedFile* joined,
                std::string* message) {
    HostFile file;
    int rc = set.volume->open_for_reading(join_dos_path(set.dir, entry.dos_name), &file, message);
    if (rc != 0)
        return rc;
    int in = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *message = msg::access_denied;
        return dos_access_denied;
    }
    SourceState start = source_state_of(in);
    int error = copy_file_contents(in, joined->fd);
    bool changed = !error && source_changed_since(start, in, file.path);
    close(in);
    if (changed) {
        *message = msg::file_changed;
        return dos_general_failure;
    }
    if (error != 0) {
        *message = error == ENOSPC || error == EFBIG
                       ? std::string(msg::insufficient_space) + " for a temporary file"
                       : std::string(msg::read_error) + " " +
                             drive_path_text(set.drive, set.dir, entry.dos_name);
        return dos_general_failure;
    }
    return 0;
}

// The joined file's target: the destination given (a folder or drive takes
// the first part's name), or with none the first part itself, which the
// others are appended to. Non-zero with the message when it cannot be used.
int join_target(Session& session, const std::string& dest_text, const FileSet& first,
                FileTarget* target, std::string* message) {
    DosWorld& world = *session.world;
    const DosEntry& entry = first.entries.front();
    target->start = command_start_folder(session);
    if (dest_text.empty()) {
        target->volume = first.volume;
        target->drive = first.drive;
        target->dir = first.dir;
        target->name = entry.dos_name;
        target->host_name = entry.host_name;
        return 0;
    }
    ResolvedPath path;
    int rc = world.resolve(dest_text, &path);
    std::string file_name;
    if (place_target(world, rc, path, target, &file_name, message) != 0)
        return 1;
    if (file_name.empty()) {
        target->name = entry.dos_name;
        target->host_name = entry.host_name;
        return 0;
    }
    target->name =
        has_wildcard(file_name) ? apply_name_template(file_name, entry.dos_name) : file_name;
    target->host_name = has_wildcard(file_name) ? target->name : last_part_as_typed(dest_text);
    return 0;
}

// COPY A+B [TARGET]: the parts, each a file or a pattern (its files in
// directory order), joined byte for byte into one file, with or without
// /B (DOS would stop each part at its first Ctrl-Z without it, a text join
// no file here needs). Stored whole or not at all, with the time of the
// join, as DOS gives it; to NUL, every part read through.
int copy_joined(Session& session, const std::vector<std::string>& part_texts,
                const std::string& dest_text) {
    std::vector<FileSet> parts;
    std::string message;
    for (const std::string& text : part_texts) {
        FileSet set;
        if (expand_file_set(session, text, SetRule::NamedFiles, &set, &message) != 0 ||
            set.entries.empty()) {
            report_failure(session, !message.empty()
                                        ? message
                                        : std::string(msg::file_not_found) + " - " + text);
            print_count(0);
            return 1;
        }
        parts.push_back(std::move(set));
    }
    bool to_null = !dest_text.empty() && names_null_device(dest_text);
    FileTarget target;
    if (!to_null && join_target(session, dest_text, parts.front(), &target, &message) != 0) {
        report_failure(session, message);
        print_count(0);
        return 1;
    }
    JoinedFile joined;
    if (!to_null) {
        joined.fd =
            make_temporary_file(temporary_folder() + "/dfill-join-XXXXXX", &joined.file.path);
        if (joined.fd < 0) {
            report_failure(session, "Cannot make a temporary file for the joined copy");
            print_count(0);
            return 1;
        }
    }
    for (const FileSet& set : parts) {
        for (const DosEntry& entry : set.entries) {
            print_line(drive_path_text(set.drive, set.dir, entry.dos_name));
            int rc = to_null ? read_file_through(set.volume, set.drive,
                                                 join_dos_path(set.dir, entry.dos_name), &message)
                             : append_part(set, entry, &joined, &message);
            if (rc != 0) {
                report_failure(session, message.empty() ? dos_error_message(rc) : message);
                print_count(0);
                return 1;
            }
        }
    }
    if (!to_null) {
        // A join has no one host file it came from: its record names none.
        StoreRecord record;
        record.start = target.start;
        int rc = target.volume->store_file(
            target.dir, target.name, target.host_name, joined.file.path,
            static_cast<std::int64_t>(std::time(nullptr)), record, &message);
        if (rc != 0) {
            report_failure(session, message.empty() ? dos_error_message(rc) : message);
            print_count(0);
            return 1;
        }
    }
    print_count(1);
    return 0;
}

}  // namespace

int copy_command(Session& session, const CommandArgs& args) {
    CommandArgs operands = args;
    operands.names = copy_operands(args.names);
    if (check_arguments(session, args, "/V /B /A /Y /-Y", 0, any_number_of_names) != 0 ||
        check_arguments(session, operands, nullptr, 1, 2) != 0)
        return 1;
    const std::string& source_text = operands.names[0];
    std::string dest_text = operands.names.size() > 1 ? operands.names[1] : std::string();
    if (source_text.find('+') != std::string::npos) {
        std::vector<std::string> parts = joined_parts(source_text);
        if (parts.empty() || dest_text.find('+') != std::string::npos) {
            report_failure(session, msg::syntax_error);
            print_count(0);
            return 1;
        }
        return copy_joined(session, parts, dest_text);
    }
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
