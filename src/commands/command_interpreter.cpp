// COMMAND.COM: the line parser (redirection.h takes > and >> out first),
// the internal command table, the program search, batch files and the
// interactive prompt.
#include "commands/command_interpreter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "commands/commands.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "commands/redirection.h"
#include "hostdos/host/host_process.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/volumes/host_folder_probe.h"
#include "hostdos/world/dos_world.h"

namespace {

struct InternalCommand {
    const char* name;
    CommandFunction run;
};

const InternalCommand internal_commands[] = {
    {"DIR", dir_command},    {"COPY", copy_command},   {"ERASE", erase_command},
    {"DEL", erase_command},  {"CD", cd_command},       {"CHDIR", cd_command},
    {"TYPE", type_command},  {"CLS", cls_command},     {"ECHO", echo_command},
    {"SET", set_command},    {"VER", ver_command},     {"EXIT", exit_command},
    {"REM", rem_command},    {"PAUSE", pause_command}, {"REN", ren_command},
    {"RENAME", ren_command}, {"MD", md_command},       {"MKDIR", md_command},
    {"RD", rd_command},      {"RMDIR", rd_command},
};

// Nested interpreters and batch files deeper than this are refused, so that
// a batch file that calls itself ends.
constexpr int max_depth = 16;

CommandFunction find_internal(const std::string& upper_word) {
    for (const InternalCommand& command : internal_commands) {
        if (upper_word == command.name)
            return command.run;
    }
    return nullptr;
}

bool ends_command_word(char c) {
    return c == ' ' || c == '\t' || c == '/' || c == ',' || c == ';' || c == '=' || c == '+';
}

// A program found by the search.
struct FoundProgram {
    int drive = 0;
    std::string dir;
    DosEntry entry;
    CommandFunction bundled = nullptr;
};

// The names a command word may stand for: NAME.COM, NAME.EXE, NAME.BAT, or
// the word itself when it has one of those extensions.
std::vector<std::string> candidate_names(const std::string& upper_word) {
    std::vector<std::string> names;
    if (upper_word.empty() || has_wildcard(upper_word))
        return names;
    std::size_t dot = upper_word.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = upper_word.substr(dot + 1);
        if (ext == "COM" || ext == "EXE" || ext == "BAT")
            names.push_back(upper_word);
        return names;
    }
    for (const char* ext : {".COM", ".EXE", ".BAT"}) names.push_back(upper_word + ext);
    return names;
}

// DOS reads at most eight characters of a name's base.
std::string as_short_name(const std::string& name) {
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    if (base.size() <= 8)
        return name;
    return base.substr(0, 8) + (dot == std::string::npos ? "" : name.substr(dot));
}

// On a host folder a name without '~' can only be a host name kept as it is,
// so one pass over the folder's names (no stat, no short names, no listing
// kept) tells that none of the candidates is there. False when the folder
// may hold one. The folders of the DOS PATH are searched this way, and a
// large current folder; a small one is asked of the volume, which keeps its
// listing for the rest of the command (XCOPY of a file in the current
// folder, as the system runs it).
bool surely_absent(Volume* volume, const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.find('~') != std::string::npos)
            return false;
    }
    std::string folder = volume->host_path(dir);
    if (folder.empty())
        return false;
    DIR* handle = opendir(folder.c_str());
    if (handle == nullptr)
        return true;
    bool absent = true;
    while (absent) {
        dirent* item = readdir(handle);
        if (item == nullptr)
            break;
        for (const std::string& name : names) {
            if (upper_cases_to(item->d_name, name))
                absent = false;
        }
    }
    closedir(handle);
    return absent;
}

// Whether a folder is a host folder small enough that its listing is kept.
bool small_host_folder(Volume* volume, const std::string& dir) {
    std::string folder = volume->host_path(dir);
    struct stat info;
    return !folder.empty() && stat(folder.c_str(), &info) == 0 && !large_folder(info);
}

bool is_batch_name(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".BAT") == 0;
}

// A DOS executable image opens with "MZ" (or "ZM"); the host cannot start one.
bool is_dos_image(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char magic[2] = {0, 0};
    ssize_t got = read(fd, magic, sizeof magic);
    close(fd);
    return got == 2 &&
           ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
}

// A .COM or .EXE found on a volume stands for a host program only when the
// host can start it: a regular host file the user may execute that is not a
// DOS image. Anything else (a real DOS PKZIP.EXE kept among the files, a
// program inside a diskette image) is passed over, so the search goes on to
// the bundled command of the same name. Batch files are read by the
// interpreter and always count.
bool host_can_run(Volume* volume, const std::string& dir, const DosEntry& entry) {
    if (is_batch_name(entry.dos_name))
        return true;
    std::string folder = volume->host_path(dir);
    if (folder.empty())
        return false;
    std::string path = folder + "/" + entry.host_name;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0 &&
           !is_dos_image(path);
}

bool search_folder(Session& session, int drive, const std::string& dir,
                   const std::vector<std::string>& names, bool current, FoundProgram* found) {
    if (drive == 26 && (dir == "\\" || dir.empty())) {
        for (const std::string& name : names) {
            if (CommandFunction bundled = find_bundled_command(name)) {
                found->drive = drive;
                found->dir = "\\";
                found->entry.dos_name = name;
                found->bundled = bundled;
                return true;
            }
        }
    }
    Volume* volume = session.world->volume(drive);
    if (volume == nullptr)
        return false;
    std::vector<std::string> short_names;
    for (const std::string& name : names) short_names.push_back(as_short_name(name));
    if ((!current || !small_host_folder(volume, dir)) && surely_absent(volume, dir, short_names))
        return false;
    for (const std::string& name : short_names) {
        DosEntry entry;
        if (volume->stat_entry(join_dos_path(dir, name), &entry) == 0 &&
            !(entry.attribute & dos_attr_directory) && host_can_run(volume, dir, entry)) {
            found->drive = drive;
            found->dir = dir;
            found->entry = entry;
            return true;
        }
    }
    return false;
}

// A folder given in DOS form ("Z:\", "C:\USR\BIN") as a drive and a folder
// inside its volume; false when it does not resolve.
bool folder_of(Session& session, const std::string& text, int* drive, std::string* dir) {
    ResolvedPath path;
    if (session.world->resolve(text, &path) != 0)
        return false;
    *drive = path.drive;
    *dir = join_dos_path(path.dir, path.name);
    return true;
}

bool find_program(Session& session, const std::string& word, FoundProgram* found) {
    DosWorld& world = *session.world;
    std::string upper = dos_upper_text(word);
    std::size_t cut = upper.find_last_of("\\:");
    if (cut != std::string::npos) {
        ResolvedPath path;
        if (world.resolve(upper, &path) != 0)
            return false;
        return search_folder(session, path.drive, path.dir, candidate_names(path.name), true,
                             found);
    }
    std::vector<std::string> names = candidate_names(upper);
    if (names.empty())
        return false;
    int drive = world.current_drive();
    if (search_folder(session, drive, world.current_directory(drive), names, true, found))
        return true;
    std::string folder;
    for (std::size_t i = 0; world.dos_path_entry(i, &folder); ++i) {
        std::string dir;
        if (folder_of(session, folder, &drive, &dir) &&
            search_folder(session, drive, dir, names, false, found))
            return true;
    }
    return false;
}

std::string substitute_parameters(const std::string& line, const std::vector<std::string>& params) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%' && i + 1 < line.size()) {
            char next = line[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '0' && next <= '9') {
                std::size_t index = static_cast<std::size_t>(next - '0');
                if (index < params.size())
                    out += params[index];
                ++i;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

int run_batch_file(Session& session, const FoundProgram& program, const std::string& tail) {
    Volume* volume = session.world->volume(program.drive);
    HostFile file;
    std::string message;
    std::string path = join_dos_path(program.dir, program.entry.dos_name);
    if (volume->open_for_reading(path, &file, &message) != 0) {
        report_failure(session, message);
        return 1;
    }
    FILE* input = std::fopen(file.path.c_str(), "rb");
    if (input == nullptr) {
        report_failure(session, msg::access_denied);
        return 1;
    }
    std::vector<std::string> params = split_blanks(tail);
    params.insert(params.begin(),
                  drive_path_text(program.drive, program.dir, program.entry.dos_name));
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(input)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r' && c != 0x1a) {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(input);
    int status = 0;
    for (const std::string& raw : lines) {
        std::string text = substitute_parameters(raw, params);
        std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == ':')
            continue;
        if (session.echo && text[start] != '@')
            print_line(prompt_text(session) + text);
        status = run_command_line(session, text);
        if (session.exit_requested)
            break;
    }
    return status;
}

int run_external(Session& session, const std::string& word, const std::string& tail) {
    FoundProgram program;
    if (find_program(session, word, &program)) {
        if (program.bundled != nullptr)
            return program.bundled(session, make_args(tail));
        const std::string& name = program.entry.dos_name;
        if (is_batch_name(name))
            return run_batch_file(session, program, tail);
        Volume* volume = session.world->volume(program.drive);
        std::string folder = volume->host_path(program.dir);
        HostFile copy;
        std::string path, message;
        if (!folder.empty()) {
            path = folder + "/" + program.entry.host_name;
        } else if (volume->open_for_reading(join_dos_path(program.dir, name), &copy, &message) ==
                   0) {
            path = copy.path;
        }
        std::vector<std::string> argv = split_blanks(tail);
        argv.insert(argv.begin(), path);
        int status = path.empty() ? -1 : run_host_program({path, argv});
        if (status >= 0)
            return status;
    } else if (std::string host = find_host_program(word); !host.empty()) {
        std::vector<std::string> argv = split_blanks(tail);
        argv.insert(argv.begin(), word);
        int status = run_host_program({host, argv});
        if (status >= 0)
            return status;
    }
    report_failure(session, msg::bad_command);
    return 1;
}

// A word that runs into a path or a dot with no blank ("CD..", "DIR\",
// "ECHO.") still names the internal command it begins with.
std::size_t internal_prefix(const std::string& upper_word) {
    for (const char* name : {"CD", "CHDIR", "DIR", "ECHO", "TYPE", "MD", "MKDIR", "RD", "RMDIR"}) {
        std::size_t n = std::char_traits<char>::length(name);
        if (upper_word.size() > n && upper_word.compare(0, n, name) == 0 &&
            (upper_word[n] == '.' || upper_word[n] == '\\'))
            return n;
    }
    return 0;
}

}  // namespace

std::string prompt_text(Session& session) {
    DosWorld& world = *session.world;
    return world.current_directory_text(world.current_drive()) + ">";
}

int run_command_line(Session& session, const std::string& raw) {
    std::string typed = raw;
    while (!typed.empty() && (typed.back() == '\n' || typed.back() == '\r')) typed.pop_back();
    std::string line;
    Redirection redirection;
    if (!take_redirection(typed, &line, &redirection)) {
        report_failure(session, msg::syntax_error);
        return 1;
    }
    if (redirection.given)
        return run_redirected(session, line, redirection);
    std::size_t start = line.find_first_not_of(" \t@");
    if (start == std::string::npos)
        return 0;
    std::size_t end = start;
    while (end < line.size() && !ends_command_word(line[end])) ++end;
    std::string word = line.substr(start, end - start);
    std::string upper = dos_upper_text(word);
    if (std::size_t n = internal_prefix(upper)) {
        end = start + n;
        word = line.substr(start, n);
        upper = dos_upper_text(word);
    }
    std::string tail = line.substr(end);
    if (word.empty()) {
        report_failure(session, msg::bad_command);
        return 1;
    }
    if (int drive = designated_drive(word);
        drive != 0 && tail.find_first_not_of(" \t") == std::string::npos) {
        if (session.world->select_drive(drive) != 0) {
            report_failure(session, msg::invalid_drive);
            return 1;
        }
        return 0;
    }
    if (CommandFunction internal = find_internal(upper))
        return internal(session, make_args(tail));
    if (session.depth >= max_depth) {
        report_failure(session, "Too many nested commands");
        return 1;
    }
    ++session.depth;
    int status = run_external(session, word, tail);
    --session.depth;
    return status;
}

static int interactive_prompt(Session& session) {
    int status = 0;
    std::string line;
    while (!session.exit_requested) {
        std::fputs(("\n" + prompt_text(session)).c_str(), stdout);
        std::fflush(stdout);
        line.clear();
        int c;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
        if (c == EOF && line.empty()) {
            std::fputc('\n', stdout);
            break;
        }
        status = run_command_line(session, line);
        if (c == EOF)
            break;
    }
    session.exit_requested = false;
    session.failed = false;
    return status;
}

int command_interpreter(Session& session, const CommandArgs& args) {
    std::size_t pos = 0;
    while (pos < args.tail.size()) {
        pos = args.tail.find_first_not_of(" \t", pos);
        if (pos == std::string::npos || args.tail[pos] != '/')
            break;
        char option = args.tail.size() > pos + 1 ? args.tail[pos + 1] : '\0';
        if (option == 'c' || option == 'C') {
            int status = run_command_line(session, args.tail.substr(pos + 2));
            session.exit_requested = false;
            return status;
        }
        pos = args.tail.find_first_of(" \t/", pos + 1);
    }
    return interactive_prompt(session);
}
