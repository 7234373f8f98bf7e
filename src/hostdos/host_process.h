// Waiting for a host program that this process started.
#pragma once

#include <sys/types.h>

// Waits for the child to end (through interruptions by signals): its exit
// status, 128 + N when signal N ended it, or -1 when it cannot be waited for.
int wait_for_exit_status(pid_t child);
