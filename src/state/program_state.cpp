// The definition of the one process-wide record, zero at start.
#include "state/program_state.h"

ProgramState program_state;
