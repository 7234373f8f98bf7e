// The definition of the one process-wide record, and its reset for tests.
#include "control/program_state.h"

#include <cstring>

#include "catalog/catalog.h"

ProgramState program_state;

void reset_program_state() {
    release_catalog();
    std::memset(&program_state, 0, sizeof program_state);
}
