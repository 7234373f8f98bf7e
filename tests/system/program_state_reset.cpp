// The reset of ProgramState for tests and benchmarks.
#include "program_state_reset.h"

#include <cstring>

#include "catalog/catalog.h"
#include "state/program_state.h"

void reset_program_state() {
    release_catalog();
    std::memset(&program_state, 0, sizeof program_state);
}
