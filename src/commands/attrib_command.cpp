// ATTRIB [+R|-R] [+A|-A] [+S|-S] [+H|-H] [[drive:][path]name] [/S]: sets or
// clears the read-only, archive, system and hidden bits of the files a name
// or pattern matches (hidden and system files too), or, given no change,
// lists them in DOS's layout ("  A  SHR     A:\IO.SYS"). A folder is taken
// only when named alone; /S takes the files of every folder below as well.
// A change that a volume cannot keep is refused for that file and said
// once, and the others go on.
#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

namespace {

constexpr unsigned char settable =
    dos_attr_read_only | dos_attr_hidden | dos_attr_system | dos_attr_archive;

struct AttributeChange {
    unsigned char set = 0;
    unsigned char clear = 0;
};

unsigned char attribute_of_letter(char letter) {
    switch (dos_upper(letter)) {
        case 'R':
            return dos_attr_read_only;
        case 'A':
            return dos_attr_archive;
        case 'S':
            return dos_attr_system;
        case 'H':
            return dos_attr_hidden;
        default:
            return 0;
    }
}

// A word of signs and letters ("+R", "-a", "+R+H") added to the change;
// false when it is not one.
bool read_change(const std::string& word, AttributeChange* change) {
    if (word.size() < 2 || word.size() % 2 != 0)
        return false;
    AttributeChange read = *change;
    for (std::size_t i = 0; i < word.size(); i += 2) {
        unsigned char bit = attribute_of_letter(word[i + 1]);
        if (bit == 0 || (word[i] != '+' && word[i] != '-'))
            return false;
        (word[i] == '+' ? read.set : read.clear) |= bit;
    }
    *change = read;
    return true;
}

// The bits as DOS's ATTRIB lays them out, nine columns: the archive bit in
// the third, system, hidden and read-only in the sixth to eighth.
std::string attribute_letters(unsigned char attribute) {
    std::string letters(9, ' ');
    if (attribute & dos_attr_archive)
        letters[2] = 'A';
    if (attribute & dos_attr_system)
        letters[5] = 'S';
    if (attribute & dos_attr_hidden)
        letters[6] = 'H';
    if (attribute & dos_attr_read_only)
        letters[7] = 'R';
    return letters;
}

struct AttribRun {
    Session* session = nullptr;
    int drive = 0;
    Volume* volume = nullptr;
    std::string pattern;
    bool change_asked = false;
    AttributeChange change;
    bool subfolders = false;
    int found = 0;
    bool failed = false;
    bool stopped = false;
    std::string explained;  // the reason given once for refusals alike
};

void show_or_change(AttribRun* run, const std::string& dir, const DosEntry& entry) {
    ++run->found;
    std::string shown = drive_path_text(run->drive, dir, entry.dos_name);
    unsigned char now = entry.attribute & settable;
    if (!run->change_asked) {
        print_line(attribute_letters(now) + "    " + shown);
        return;
    }
    unsigned char wanted = static_cast<unsigned char>((now & ~run->change.clear) | run->change.set);
    if (wanted == now)
        return;
    std::string message;
    int rc = run->volume->set_attributes(join_dos_path(dir, entry.dos_name), wanted, &message);
    if (rc == 0)
        return;
    run->failed = true;
    if (rc != dos_access_denied) {
        report_failure(*run->session, message);
        run->stopped = true;
        return;
    }
    report_failure(*run->session, std::string(msg::access_denied) + " - " + shown);
    if (message != msg::access_denied && !message.empty() && message != run->explained) {
        print_line(message);
        run->explained = message;
    }
}

// The entries of dir that the run takes: files the pattern matches, and a
// folder only when named alone (exact); then, with /S, the same in each
// folder below.
void attrib_folder(AttribRun* run, const std::string& dir, bool exact) {
    std::vector<DosEntry> entries;
    std::string message;
    if (run->volume->list_directory(dir, &entries) != 0)
        return;
    for (const DosEntry& entry : entries) {
        if (run->stopped)
            return;
        bool folder = entry.attribute & dos_attr_directory;
        if ((entry.attribute & dos_attr_volume_label) || entry.dos_name == "." ||
            entry.dos_name == "..")
            continue;
        if (folder ? exact && entry.dos_name == run->pattern
                   : dos_name_matches(run->pattern, entry.dos_name))
            show_or_change(run, dir, entry);
    }
    if (!run->subfolders)
        return;
    for (const DosEntry& entry : entries) {
        if (run->stopped)
            return;
        if ((entry.attribute & dos_attr_directory) && entry.dos_name != "." &&
            entry.dos_name != "..")
            attrib_folder(run, join_dos_path(dir, entry.dos_name), false);
    }
}

}  // namespace

int attrib_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, "/S", 0, any_number_of_names) != 0)
        return 1;
    AttribRun run;
    run.session = &session;
    run.subfolders = has_switch(args, "/S");
    std::string spec;
    for (const std::string& word : args.names) {
        if (word[0] == '+' || word[0] == '-') {
            if (!read_change(word, &run.change)) {
                report_failure(session, std::string(msg::invalid_parameter) + " - " + word);
                return 1;
            }
            run.change_asked = true;
        } else if (spec.empty()) {
            spec = word;
        } else {
            report_failure(session, std::string(msg::too_many_parameters) + " - " + word);
            return 1;
        }
    }
    DosWorld& world = *session.world;
    ResolvedPath path;
    int rc = world.resolve(spec.empty() ? "*.*" : spec, &path);
    run.volume = rc == 0 ? world.volume(path.drive) : nullptr;
    if (run.volume == nullptr) {
        report_failure(session, rc == dos_invalid_drive || rc == 0 ? msg::invalid_drive
                                                                   : dos_error_message(rc));
        return 1;
    }
    run.drive = path.drive;
    run.pattern = path.name.empty() ? "*.*" : path.name;
    attrib_folder(&run, path.dir, !has_wildcard(run.pattern));
    if (run.found == 0) {
        report_failure(session,
                       std::string(msg::file_not_found) + " - " + (spec.empty() ? "*.*" : spec));
        return 1;
    }
    return run.failed ? 1 : 0;
}
