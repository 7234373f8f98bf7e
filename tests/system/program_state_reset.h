// The reset of the one process-wide record for tests and benchmarks, so that
// each case starts from the state of a fresh process.
#pragma once

// Gives back every catalogue entry (and the size index) and zeroes the
// record.
void reset_program_state();
