// REN and RENAME: the files a name or pattern matches given a new name in
// their folder, a pattern's '?' and '*' taken from each old name
// (REN *.TXT *.BAK). A new name that is taken, a file that is not there, a
// name DOS cannot hold and a folder all get DOS's one answer, "Duplicate
// file name or file not found". A diskette's record renames the lines.
#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "hostdos/names/wildcard.h"

namespace {

// What DOS says of every rename it could not make for want of the file or
// of a free name; other failures (a write-protected or busy diskette, a
// record that cannot follow) say their own.
bool is_name_failure(int rc) {
    return rc == dos_file_exists || rc == dos_file_not_found || rc == dos_path_not_found ||
           rc == dos_access_denied;
}

// The new name of a file as DOS forms it: the pattern's wildcards filled
// from the old name, each field cut to its 8 or 3 characters.
std::string new_name_of(const std::string& pattern, const std::string& old_name) {
    std::string name = dos_upper_text(apply_name_template(pattern, old_name));
    return has_wildcard(name) ? name : template_name(make_name_template(name));
}

}  // namespace

int ren_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "", 2, 2) != 0)
        return 1;
    const std::string& new_text = args.names[1];
    // The new name is a name alone: it stays in the file's folder.
    if (new_text.find_first_of(":\\") != std::string::npos) {
        report_failure(session, std::string(msg::invalid_parameter) + " - " + new_text);
        return 1;
    }
    FileSet set;
    std::string message;
    int rc = expand_file_set(session, args.names[0], SetRule::Files, &set, &message);
    if (rc != 0) {
        report_failure(session, message);
        return 1;
    }
    // A folder or drive named alone is no file to rename, though the set
    // stands it for the files in it.
    if (set.pattern == "*.*" && !has_wildcard(args.names[0]))
        set.entries.clear();
    bool failed = set.entries.empty();
    for (const DosEntry& entry : set.entries) {
        std::string new_name = new_name_of(new_text, entry.dos_name);
        if (new_name == entry.dos_name) {
            failed = true;
            continue;
        }
        rc = set.volume->rename_entry(join_dos_path(set.dir, entry.dos_name), new_name, &message);
        if (rc == 0)
            continue;
        if (!is_name_failure(rc)) {
            report_failure(session, message);
            return 1;
        }
        failed = true;
    }
    if (failed) {
        report_failure(session, msg::duplicate_name);
        return 1;
    }
    return 0;
}
