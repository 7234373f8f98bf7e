// What the scan left out: kept in ProgramState (a fixed number of texts and a
// total count) and listed once, after the scan.
#include "catalog/left_out.h"

#include <cstring>

#include "control/program_state.h"
#include "platform/console.h"

void note_left_out(const char* text) {
    int index = program_state.left_out_count++;
    if (index >= left_out_kept_capacity)
        return;
    char* slot = program_state.left_out[index];
    std::size_t length = std::strlen(text);
    // Every text noted is built within this capacity; a longer one would
    // only be cut for display.
    if (length >= left_out_text_capacity)
        length = left_out_text_capacity - 1;
    std::memcpy(slot, text, length);
    slot[length] = '\0';
}

void report_left_out() {
    int count = program_state.left_out_count;
    if (count == 0)
        return;
    int kept = count < left_out_kept_capacity ? count : left_out_kept_capacity;
    for (int i = 0; i < kept; ++i)
        print_text("Left out (path too long): %s\n", program_state.left_out[i]);
    if (count > kept)
        print_text("... and %d more\n", count - kept);
    flush_keys();
    pause_for_key();
}
