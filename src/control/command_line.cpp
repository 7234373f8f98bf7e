// Reading the command line. The source pattern and the destination are
// always words 1 and 2; every word after them is an option, or refused
// with a message that names it, in DOS's words.
#include "control/command_line.h"

#include <cstring>

#include "control/exit_status.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

constexpr std::size_t option_text_capacity = 128;

void upper_case(char* text) {
    for (char* p = text; *p != '\0'; ++p)
        *p = static_cast<char>(to_upper(static_cast<unsigned char>(*p)));
}

int same_word(const char* word, const char* upper_word) {
    for (; *word != '\0' && *upper_word != '\0'; ++word, ++upper_word)
        if (to_upper(static_cast<unsigned char>(*word)) != *upper_word)
            return 0;
    return *word == '\0' && *upper_word == '\0';
}

// Upper-cases arguments 1 and on in place. 0 when they are longer together
// than a DOS command line can be.
int upper_case_arguments(int argument_count, char** arguments) {
    std::size_t used = 0;
    for (int i = 1; i < argument_count; ++i) {
        upper_case(arguments[i]);
        used += std::strlen(arguments[i]);
    }
    return used < option_text_capacity;
}

// The options as read, before any of them is acted on.
struct Options {
    int subdirs = 0;
    int pkzip = 0;
    int unattended = 0;
    int trees = 0;
    int pieces = 0;
    int resume = 0;
    int plan = 0;
};

int* switch_flag(Options& options, char letter) {
    switch (letter) {
        case 'S':
            return &options.subdirs;
        case 'Z':
            return &options.pkzip;
        case 'A':
            return &options.unattended;
        case 'T':
            return &options.trees;
        case 'L':
            return &options.pieces;
        case 'R':
            return &options.resume;
        default:
            return nullptr;
    }
}

// Reads one word after the destination into options. 1 when it is one or
// more switches glued together (/S/Z) or --plan; otherwise 0, the word
// refused: "Invalid switch - /X" names the switch it does not know (a word
// that begins with a slash or a hyphen is meant as one), "Too many
// parameters - WORD" anything else.
int read_option_word(const char* word, Options& options) {
    if (std::strcmp(word, "--PLAN") == 0) {
        options.plan = 1;
        return 1;
    }
    if (word[0] == '-') {
        print_text("Invalid switch - %s\n", word);
        return 0;
    }
    if (word[0] != '/') {
        print_text("Too many parameters - %s\n", word);
        return 0;
    }
    for (const char* p = word; *p != '\0';) {
        const char* next = std::strchr(p + 1, '/');
        std::size_t length = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
        int* flag = length == 2 ? switch_flag(options, p[1]) : nullptr;
        if (flag == nullptr) {
            char bad[option_text_capacity];
            std::size_t kept = length < sizeof bad ? length : sizeof bad - 1;
            std::memcpy(bad, p, kept);
            bad[kept] = '\0';
            print_text("Invalid switch - %s\n", bad);
            return 0;
        }
        *flag = 1;
        p += length;
    }
    return 1;
}

int find_pkzip() {
    char found[dos_path_capacity];
    return search_program("PKZIP.COM", found) == 0 || search_program("PKZIP.EXE", found) == 0;
}

// Copies an argument into its field; a longer one is refused, never cut.
int copy_argument(char (&field)[argument_capacity], const char* argument, const char* what) {
    if (format_text(field, "%s", argument) == 0)
        return 1;
    print_text("The %s is longer than %d characters: %s\n", what,
               static_cast<int>(argument_capacity - 1), argument);
    return 0;
}

// The pattern is searched for below every catalogued folder and each file
// is recorded under that folder; a drive or folder part of its own would
// have the search look elsewhere, and the copies then take other files or
// none while the catalogue marks them copied.
int is_name_pattern(const char* pattern) {
    return std::strchr(pattern, '\\') == nullptr && std::strchr(pattern, ':') == nullptr;
}

// The destination is pasted into every command line and joined directly to
// the names of the copies ("%s%s"), so it must be a drive letter and a colon
// alone. Without its colon it names a file or folder of the current folder:
// the copies would land among the source files, and the erase entry would
// run "erase A*.*" there. Anything behind the colon (A:/S, A:\BACKUP) would
// make every copy and read-back name another file, while each file counts
// as copied.
int is_drive_designation(const char* dest) {
    return dest[0] != '\0' && dest[1] == ':' && dest[2] == '\0';
}

// Whether the copies would land among the files being copied: the
// destination drive's current folder is the start folder (or, with /S, lies
// below it), whatever drives the two are seen through. The copies would
// then replace source files, and be catalogued themselves.
int copies_onto_source() {
    char drive[3] = {program_state.dest[0], ':', '\0'};
    char destination[dos_path_capacity];
    char source[dos_path_capacity];
    if (get_true_name(drive, destination) != 0)
        return 0;
    if (get_true_name(program_state.start_dir, source) != 0)
        format_text(source, "%s", program_state.start_dir);
    std::size_t length = std::strlen(source);
    if (std::strcmp(destination, source) == 0)
        return 1;
    if (!program_state.include_subdirs || std::strncmp(destination, source, length) != 0)
        return 0;
    return source[length - 1] == '\\' || destination[length] == '\\';
}

void apply_options(const Options& options) {
    program_state.include_subdirs = options.subdirs;
    program_state.use_pkzip = options.pkzip;
    program_state.unattended = options.unattended;
    program_state.keep_trees = options.trees;
    program_state.in_pieces = options.pieces;
    program_state.resume_stack = options.resume;
    program_state.plan_only = options.plan;
}

// The destination named by dest: 0 when the run can use it, else why not
// is said and the exit status given.
int check_destination() {
    if (!drive_exists(program_state.dest)) {
        print_text("Unable to locate destination drive %s\n", program_state.dest);
        return ExitNoDestination;
    }
    if (!is_drive_designation(program_state.dest)) {
        print_text("The destination must be a drive letter and a colon, as in a: (not %s)\n",
                   program_state.dest);
        return ExitNoDestination;
    }
    // A stack is a changer's: no other drive keeps the diskettes filed away.
    int kind = drive_holds_folder;
    int drive = static_cast<unsigned char>(program_state.dest[0]) - 64;
    if (program_state.resume_stack &&
        (get_drive_kind(drive, &kind) != 0 || kind != drive_holds_changer)) {
        print_text("%s holds no diskette changer, so there is no stack to resume (/R)\n",
                   program_state.dest);
        return ExitNoDestination;
    }
    return 0;
}

}  // namespace

int information_asked(int argument_count, char** arguments) {
    for (int i = 1; i < argument_count; ++i) {
        if (same_word(arguments[i], "--HELP") || same_word(arguments[i], "-H"))
            return UsageAsked;
        if (same_word(arguments[i], "--VERSION"))
            return VersionAsked;
    }
    return NoInformation;
}

int parse_command_line(int argument_count, char** arguments) {
    if (!upper_case_arguments(argument_count, arguments)) {
        print_text("The command line is longer than %d characters\n",
                   static_cast<int>(option_text_capacity - 1));
        return ExitRefused;
    }
    Options options;
    for (int i = 3; i < argument_count; ++i)
        if (!read_option_word(arguments[i], options))
            return ExitRefused;
    if (options.pkzip && !find_pkzip()) {
        print_text("Cannot find PKZIP.COM or PKZIP.EXE\n");
        return ExitRefused;
    }
    apply_options(options);
    if (!copy_argument(program_state.source_spec, arguments[1], "source file specification") ||
        !copy_argument(program_state.dest, arguments[2], "destination"))
        return ExitRefused;
    if (int refused = check_destination())
        return refused;
    if (!is_name_pattern(program_state.source_spec)) {
        print_text(
            "The source file specification must be a file name pattern in the current folder: %s\n",
            program_state.source_spec);
        return ExitRefused;
    }
    if (copies_onto_source()) {
        print_text("Cannot perform a cyclic copy to destination drive %s\n", program_state.dest);
        return ExitNoDestination;
    }
    return 0;
}

int drive_exists(const char* drive) {
    int wanted = static_cast<unsigned char>(drive[0]) - 64;
    int saved = get_current_drive();
    select_drive(wanted);
    int selected = get_current_drive();
    select_drive(saved);
    return selected == wanted;
}
