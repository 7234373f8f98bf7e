// The interpreter's small internal commands: CD, TYPE, CLS, ECHO, SET, VER,
// EXIT, REM and PAUSE.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/file_transfer.h"
#include "commands/messages.h"
#include "commands/terminal_input.h"
#include "hostdos/world/dos_world.h"

extern char** environ;

int cd_command(Session& session, const CommandArgs& args) {
    DosWorld& world = *session.world;
    if (check_arguments(session, args, nullptr, 0, 1) != 0)
        return 1;
    if (args.names.empty()) {
        print_line(world.current_directory_text(world.current_drive()));
        return 0;
    }
    const std::string& target = args.names[0];
    if (target.size() == 2 && target[1] == ':') {
        int drive = designated_drive(target);
        if (drive == 0 || !world.drive_exists(drive)) {
            report_failure(session, msg::invalid_drive);
            return 1;
        }
        print_line(world.current_directory_text(drive));
        return 0;
    }
    if (world.change_directory(args.names[0]) != 0) {
        report_failure(session, msg::invalid_directory);
        return 1;
    }
    return 0;
}

int type_command(Session& session, const CommandArgs& args) {
    if (check_arguments(session, args, nullptr, 1, any_number_of_names) != 0)
        return 1;
    FileSet set;
    std::string message;
    if (has_wildcard(args.names[0])) {
        report_failure(session, "Invalid filename or file not found");
        return 1;
    }
    if (expand_file_set(session, args.names[0], SetRule::NamedFiles, &set, &message) != 0) {
        report_failure(session, message);
        return 1;
    }
    if (set.entries.size() != 1 || set.pattern == "*.*") {
        report_failure(session, std::string(msg::file_not_found) + " - " + args.names[0]);
        return 1;
    }
    HostFile file;
    if (set.volume->open_for_reading(join_dos_path(set.dir, set.entries[0].dos_name), &file,
                                     &message) != 0) {
        report_failure(session, message);
        return 1;
    }
    FILE* input = std::fopen(file.path.c_str(), "rb");
    if (input == nullptr) {
        report_failure(session, std::string(msg::access_denied) + " - " + args.names[0]);
        return 1;
    }
    // DOS text ends at the first Ctrl-Z.
    for (int c; (c = std::fgetc(input)) != EOF && c != 0x1a;) std::fputc(c, stdout);
    std::fclose(input);
    return 0;
}

int cls_command(Session&, const CommandArgs&) {
    clear_terminal_screen();
    return 0;
}

static std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

int echo_command(Session& session, const CommandArgs& args) {
    // "ECHO." prints an empty line; otherwise the one separator after the
    // word is dropped and the rest printed as typed.
    std::string text = args.tail;
    if (!text.empty() && text[0] == '.') {
        print_line(text.substr(1));
        return 0;
    }
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t'))
        text.erase(0, 1);
    std::string word = dos_upper_text(trimmed(text));
    if (word.empty())
        print_line(session.echo ? "ECHO is on" : "ECHO is off");
    else if (word == "ON")
        session.echo = true;
    else if (word == "OFF")
        session.echo = false;
    else
        print_line(text);
    return 0;
}

int set_command(Session& session, const CommandArgs& args) {
    std::size_t start = args.tail.find_first_not_of(" \t");
    if (start == std::string::npos) {
        for (char** entry = environ; *entry != nullptr; ++entry) print_line(*entry);
        return 0;
    }
    std::string text = args.tail.substr(start);
    std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        report_failure(session, msg::syntax_error);
        return 1;
    }
    std::string name = dos_upper_text(text.substr(0, equals));
    std::string value = text.substr(equals + 1);
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
    return 0;
}

int ver_command(Session&, const CommandArgs&) {
    print_line("");
    print_line("dfill DOS Version 5.00");
    print_line("");
    return 0;
}

int exit_command(Session& session, const CommandArgs&) {
    session.exit_requested = true;
    return 0;
}

int rem_command(Session&, const CommandArgs&) {
    return 0;
}

int pause_command(Session&, const CommandArgs&) {
    press_any_key();
    return 0;
}
