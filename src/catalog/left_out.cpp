// What the scan left out: kept in ProgramState (a fixed number of texts with
// their reasons, and a total count) and listed once, after the scan.
#include "catalog/left_out.h"

#include <cstring>

#include "platform/console.h"

namespace {

const char* reason_text(int reason) {
    switch (reason) {
        case Unreadable:
            return "cannot be read";
        case NoMemory:
            return "no memory";
        case FolderLink:
            return "link to a folder";
        case BrokenLink:
            return "broken link";
        case ChangerPart:
            return "diskette changer";
        default:
            return "path too long";
    }
}

}  // namespace

void note_left_out(const char* text, LeftOutReason reason) {
    int kept = program_state.left_out_count < left_out_kept_capacity ? program_state.left_out_count
                                                                     : left_out_kept_capacity;
    for (int i = 0; i < kept; ++i)
        if (std::strncmp(program_state.left_out[i], text, left_out_text_capacity - 1) == 0)
            return;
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
    program_state.left_out_reason[index] = reason;
}

int report_left_out() {
    int count = program_state.left_out_count;
    if (count == 0)
        return 0;
    int kept = count < left_out_kept_capacity ? count : left_out_kept_capacity;
    for (int i = 0; i < kept; ++i)
        print_text("Left out (%s): %s\n", reason_text(program_state.left_out_reason[i]),
                   program_state.left_out[i]);
    if (count > kept)
        print_text("... and %d more\n", count - kept);
    return count;
}
