// DOTHEWORK X: /U: makes the diskette in a drive ready for a fresh start.
// On a changer the diskette is filed away, its record with it, and a new
// blank one put in; on a diskette image, after a Y, the image is formatted
// afresh and its record cleared; a host folder cannot be prepared as a
// diskette, and it says so.
#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/messages.h"
#include "commands/terminal_input.h"
#include "hostdos/volumes/image_volume.h"
#include "hostdos/world/dos_world.h"

int dothework_command(Session& session, const CommandArgs& args) {
    // Its one name is a drive: a second one is an invalid parameter, as a
    // name that is no drive is.
    if (check_arguments(session, args, "/U", 1, any_number_of_names) != 0)
        return 1;
    int drive = designated_drive(args.names[0]);
    if (args.names.size() > 1 || drive == 0) {
        report_failure(session, std::string(msg::invalid_parameter) + " - " + args.names.back());
        return 1;
    }
    std::string name = dos_upper_text(args.names[0]);
    Volume* volume = session.world->drive_exists(drive) ? session.world->volume(drive) : nullptr;
    if (volume == nullptr) {
        report_failure(session, msg::invalid_drive);
        return 1;
    }
    std::string message;
    switch (volume->kind()) {
        case VolumeKind::HostFolder:
            report_failure(session, format("DOTHEWORK %s: %s is the host folder %s",
                                           msg::no_host_folder_format, name.c_str(),
                                           volume->host_description().c_str()));
            return 1;
        case VolumeKind::Changer: {
            std::string inserted;
            if (changer_insert_blank(volume, &inserted, &message) != 0) {
                report_failure(session, message);
                return 1;
            }
            print_line(format("Diskette %s is now in drive %s", inserted.c_str(), name.c_str()));
            return 0;
        }
        case VolumeKind::Image:
            print_line(format("All data on the diskette in drive %s will be lost!", name.c_str()));
            if (!ask_yes_no(msg::are_you_sure))
                return 1;
            if (format_image(volume, &message) != 0) {
                report_failure(session, message);
                return 1;
            }
            print_line("Format complete");
            if (!message.empty())
                print_line(message);
            return 0;
    }
    return 1;
}
