// Reading the command line. Options are the two-character texts "/S" and
// "/Z" anywhere in the arguments joined without separators, so their place
// among the arguments does not matter; the source pattern and the
// destination are always arguments 1 and 2.
#include "control/command_line.h"

#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

constexpr std::size_t option_text_capacity = 128;

void upper_case(char* text) {
    for (char* p = text; *p != '\0'; ++p)
        *p = static_cast<char>(to_upper(static_cast<unsigned char>(*p)));
}

// Joins arguments 1 and on, upper-cased, into the option text. 0 when they
// are longer together than a DOS command line can be.
int join_arguments(int argument_count, char** arguments, char (&options)[option_text_capacity]) {
    std::size_t used = 0;
    options[0] = '\0';
    for (int i = 1; i < argument_count; ++i) {
        upper_case(arguments[i]);
        std::size_t length = std::strlen(arguments[i]);
        if (used + length >= option_text_capacity)
            return 0;
        std::memcpy(options + used, arguments[i], length + 1);
        used += length;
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

}  // namespace

int parse_command_line(int argument_count, char** arguments) {
    char options[option_text_capacity];
    if (!join_arguments(argument_count, arguments, options)) {
        print_text("The command line is longer than %d characters\n",
                   static_cast<int>(option_text_capacity - 1));
        return 0;
    }
    if (std::strstr(options, "/S") != nullptr)
        program_state.include_subdirs = 1;
    if (std::strstr(options, "/Z") != nullptr) {
        if (!find_pkzip()) {
            print_text("Cannot find PKZIP.COM or PKZIP.EXE\n");
            return 0;
        }
        program_state.use_pkzip = 1;
    }
    if (!copy_argument(program_state.source_spec, arguments[1], "source file specification") ||
        !copy_argument(program_state.dest, arguments[2], "destination"))
        return 0;
    if (!drive_exists(program_state.dest)) {
        print_text("Unable to locate destination drive %s\n", program_state.dest);
        return 0;
    }
    if (!is_drive_designation(program_state.dest)) {
        print_text("The destination must be a drive letter and a colon, as in a: (not %s)\n",
                   program_state.dest);
        return 0;
    }
    if (!is_name_pattern(program_state.source_spec)) {
        print_text(
            "The source file specification must be a file name pattern in the current folder: %s\n",
            program_state.source_spec);
        return 0;
    }
    if (copies_onto_source()) {
        print_text("Cannot perform a cyclic copy to destination drive %s\n", program_state.dest);
        return 0;
    }
    return 1;
}

int drive_exists(const char* drive) {
    int wanted = static_cast<unsigned char>(drive[0]) - 64;
    int saved = get_current_drive();
    select_drive(wanted);
    int selected = get_current_drive();
    select_drive(saved);
    return selected == wanted;
}
