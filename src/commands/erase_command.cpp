// ERASE and DEL: the files a pattern names; for a whole folder ("*.*", or a
// folder or drive alone) only after the user answers Y.
#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "commands/terminal_input.h"

int erase_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/P", 1, 1) != 0)
        return 1;
    bool prompt_each = has_switch(args, "/P");
    FileSet set;
    std::string message;
    if (expand_file_set(session, args.names[0], SetRule::Files, &set, &message) != 0) {
        report_failure(session, message);
        return 1;
    }
    if (names_whole_folder(set.pattern) && !prompt_each) {
        print_line(msg::all_files_deleted);
        if (!ask_yes_no(msg::are_you_sure))
            return 0;
    }
    // Nothing to erase is a report, not a failure: it is not held for a key.
    if (set.entries.empty()) {
        print_line(msg::file_not_found);
        return 1;
    }
    int status = 0;
    for (const DosEntry& entry : set.entries) {
        std::string path = join_dos_path(set.dir, entry.dos_name);
        if (prompt_each &&
            !ask_yes_no((drive_path_text(set.drive, set.dir, entry.dos_name) + ",    Delete (Y/N)?")
                            .c_str()))
            continue;
        if (set.volume->remove_file(path, &message) != 0) {
            report_failure(session, (message.empty() ? std::string(msg::access_denied) : message) +
                                        " - " + entry.dos_name);
            status = 1;
        }
    }
    return status;
}
