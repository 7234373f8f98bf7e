// Waiting for a host program that this process started.
#include "hostdos/host_process.h"

#include <sys/wait.h>

#include <cerrno>

int wait_for_exit_status(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
