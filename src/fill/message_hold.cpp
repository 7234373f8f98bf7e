// The hold of a message, left out under /A.
#include "fill/message_hold.h"

#include "platform/console.h"
#include "state/program_state.h"

void hold_message() {
    if (program_state.unattended)
        return;
    flush_keys();
    pause_for_key();
}
