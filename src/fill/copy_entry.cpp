// The copy of one file. The system moves no byte itself: it builds the copy
// or archive command and the read-back command in command_line, shows each
// on its row, and hands it to the command interpreter. Outcomes are not
// examined; the commands' own output is the user's sign of a failure.
#include "fill/copy_entry.h"

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/normalize_path.h"
#include "control/program_state.h"
#include "platform/console.h"
#include "platform/dos.h"

namespace {

constexpr int command_row = 3;
constexpr int read_back_row = 8;

// The part of the name before its dot, or the whole name.
void split_base_name(const char* name) {
    std::size_t length = std::strcspn(name, ".");
    if (length >= split_name_capacity)
        length = split_name_capacity - 1;
    std::memcpy(program_state.split_name, name, length);
    program_state.split_name[length] = '\0';
}

void show_and_run(int row) {
    normalize_path(program_state.command_line);
    place_cursor(1, row);
    print_text("%-79s\n", program_state.command_line);
    run_command(program_state.command_line);
}

}  // namespace

int copy_entry(const char* destination, const CatalogEntry* entry) {
    const char* name = entry->find_record.name;
    if (program_state.use_pkzip && std::strstr(name, ".ZIP") == nullptr) {
        split_base_name(name);
        format_text(program_state.command_line, "pkzip -a %s%s.zip  %s\\%s ", destination,
                    program_state.split_name, entry->dir_path, name);
        format_text(program_state.target_name, "%s%s.ZIP", destination, program_state.split_name);
    } else {
        format_text(program_state.command_line, "xcopy %s\\%s  %s", entry->dir_path, name,
                    destination);
        format_text(program_state.target_name, "%s%s", destination, name);
    }
    show_and_run(command_row);
    if (key_waiting())
        return 0;
    format_text(program_state.command_line, "copy %s NUL", program_state.target_name);
    show_and_run(read_back_row);
    return 1;
}
