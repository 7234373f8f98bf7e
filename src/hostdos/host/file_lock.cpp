// Advisory locks with a time limit: flock without blocking, tried again
// after short, growing pauses until the limit, so that a process that holds
// a lock for long (a slow diskette) makes the others fail with a message
// instead of hanging.
#include "hostdos/host/file_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <ctime>

namespace {

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void pause_ms(long long ms) {
    struct timespec t;
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    nanosleep(&t, nullptr);
}

}  // namespace

bool lock_file(int fd, bool exclusive, int timeout_ms) {
    int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    long long deadline = now_ms() + timeout_ms;
    long long pause = 1;
    while (true) {
        if (flock(fd, operation) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        long long left = deadline - now_ms();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        pause_ms(left < pause ? left : pause);
        if (pause < 16)
            pause *= 2;
    }
}
