// ERASE and DEL: the files a pattern names; for a whole folder ("*.*", or a
// folder or drive alone) only after the user answers Y. With /S the files
// the pattern names in every folder below it too, and then each of those
// folders that is left empty is removed, innermost first, so that a
// diskette that holds a tree is bare again; a folder that still holds
// something (a hidden file, a file the pattern leaves) stays, and so does
// the drive's current folder and those above it.
#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "commands/terminal_input.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

namespace {

struct Erasure {
    Session& session;
    const FileSet& set;
    bool prompt_each;
    int status = 0;
    int found = 0;  // files the pattern named, in every folder looked at
};

// Erases the files of one folder (dir) that the set's rule took.
void erase_files(Erasure& e, const std::string& dir, const std::vector<DosEntry>& files) {
    std::string message;
    for (const DosEntry& entry : files) {
        ++e.found;
        if (e.prompt_each &&
            !ask_yes_no(
                (drive_path_text(e.set.drive, dir, entry.dos_name) + ",    Delete (Y/N)?").c_str()))
            continue;
        if (e.set.volume->remove_file(join_dos_path(dir, entry.dos_name), &message) != 0) {
            report_failure(e.session,
                           (message.empty() ? std::string(msg::access_denied) : message) + " - " +
                               entry.dos_name);
            e.status = 1;
        }
    }
}

bool is_plain_file(const DosEntry& entry) {
    return !(entry.attribute &
             (dos_attr_directory | dos_attr_volume_label | dos_attr_hidden | dos_attr_system));
}

bool is_subfolder(const DosEntry& entry) {
    return (entry.attribute & dos_attr_directory) && entry.dos_name != "." &&
           entry.dos_name != "..";
}

// Removes the folder when nothing is left in it, unless the drive's current
// folder lies in it.
void remove_if_empty(Erasure& e, const std::string& folder) {
    if (holds_current_directory(e.session.world->current_directory(e.set.drive), folder))
        return;
    std::vector<DosEntry> entries;
    if (e.set.volume->list_directory(folder, &entries) != 0)
        return;
    for (const DosEntry& entry : entries)
        if (entry.dos_name != "." && entry.dos_name != "..")
            return;
    std::string message;
    if (e.set.volume->remove_directory(folder, &message) != 0) {
        report_failure(e.session,
                       (message.empty() ? std::string(msg::unable_to_remove_directory) : message) +
                           " - " + drive_path_text(e.set.drive, folder, ""));
        e.status = 1;
    }
}

// The folders below dir, depth first: the files of each that the pattern
// names, then the folders below it, then the folder itself when nothing is
// left in it.
void erase_below(Erasure& e, const std::string& dir) {
    std::vector<DosEntry> entries;
    if (e.set.volume->list_directory(dir, &entries) != 0)
        return;
    for (const DosEntry& folder : entries) {
        if (!is_subfolder(folder))
            continue;
        std::string path = join_dos_path(dir, folder.dos_name);
        std::vector<DosEntry> inside;
        if (e.set.volume->list_directory(path, &inside) != 0)
            continue;
        std::vector<DosEntry> files;
        for (const DosEntry& entry : inside)
            if (is_plain_file(entry) && dos_name_matches(e.set.pattern, entry.dos_name))
                files.push_back(entry);
        erase_files(e, path, files);
        erase_below(e, path);
        remove_if_empty(e, path);
    }
}

}  // namespace

int erase_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/P /S", 1, 1) != 0)
        return 1;
    bool prompt_each = has_switch(args, "/P");
    bool subfolders = has_switch(args, "/S");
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
    Erasure erasure{session, set, prompt_each};
    erase_files(erasure, set.dir, set.entries);
    if (subfolders)
        erase_below(erasure, set.dir);
    // Nothing to erase is a report, not a failure: it is not held for a key.
    if (erasure.found == 0) {
        print_line(msg::file_not_found);
        return 1;
    }
    return erasure.status;
}
