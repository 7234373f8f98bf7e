// MD (MKDIR) and RD (RMDIR): a folder made in a folder that is there, and an
// empty folder removed, with DOS's one message for each kind of refusal.
// Neither changes a diskette's record: a folder has no line of its own, and
// one that is removed holds nothing.
#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "hostdos/names/dos_paths.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/world/dos_world.h"

namespace {

// Whether a volume's refusal is one DOS puts in the command's own words:
// the folder or its name is at fault, not the drive (write-protected,
// busy, not ready), whose message is said as it is.
bool is_refusal_of_the_folder(int rc) {
    return rc == dos_access_denied || rc == dos_path_not_found || rc == dos_file_not_found ||
           rc == dos_file_exists || rc == dos_insufficient_space;
}

}  // namespace

int md_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "", 1, 1) != 0)
        return 1;
    // MD A:\NEW\ names the folder NEW.
    std::string text = args.names[0];
    while (text.size() > 1 && text.back() == '\\' && text[text.size() - 2] != ':') text.pop_back();
    ResolvedPath path;
    int rc = session.world->resolve_for_search(text, &path);
    if (rc == dos_invalid_drive) {
        report_failure(session, msg::invalid_drive);
        return 1;
    }
    Volume* volume = rc == 0 ? session.world->volume(path.drive) : nullptr;
    if (volume == nullptr || path.name.empty() || has_wildcard(path.name)) {
        report_failure(session, msg::unable_to_create_directory);
        return 1;
    }
    // DOS keeps 8 characters of a name and 3 of its extension.
    std::string name = template_name(make_name_template(path.name));
    std::string message;
    rc = volume->make_directory(join_dos_path(path.dir, name), &message);
    if (rc == 0)
        return 0;
    report_failure(
        session, is_refusal_of_the_folder(rc) ? msg::unable_to_create_directory : message.c_str());
    return 1;
}

int rd_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "", 1, 1) != 0)
        return 1;
    DosWorld& world = *session.world;
    ResolvedPath path;
    int rc = world.resolve(args.names[0], &path);
    if (rc == dos_invalid_drive) {
        report_failure(session, msg::invalid_drive);
        return 1;
    }
    Volume* volume = rc == 0 ? world.volume(path.drive) : nullptr;
    std::string name = has_wildcard(path.name) || path.name.empty()
                           ? path.name
                           : template_name(make_name_template(path.name));
    std::string folder = join_dos_path(path.dir, name);
    if (volume == nullptr || has_wildcard(name) || dos_path_parts(folder).empty()) {
        report_failure(session, msg::unable_to_remove_directory);
        return 1;
    }
    if (holds_current_directory(world.current_directory(path.drive), folder)) {
        report_failure(session, std::string(msg::remove_current_directory) + " - " +
                                    drive_path_text(path.drive, folder, ""));
        return 1;
    }
    std::string message;
    rc = volume->remove_directory(folder, &message);
    if (rc == 0)
        return 0;
    report_failure(
        session, is_refusal_of_the_folder(rc) ? msg::unable_to_remove_directory : message.c_str());
    return 1;
}
