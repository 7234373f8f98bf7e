// A shim for whole-run tests, preloaded (LD_PRELOAD) into the program and
// everything it starts: every pwrite to a diskette image (a file whose name
// ends in .IMG or .img) first sleeps SLOW_IMAGE_WRITE_MS milliseconds, as a
// slow diskette drive keeps a writer waiting, so that a test can interrupt a
// copy in the middle of its writes. Nothing else is changed.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_image(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 4)
        return false;
    target[n] = '\0';
    return strcasecmp(target + n - 4, ".img") == 0;
}

void slow_down(int fd) {
    const char* text = std::getenv("SLOW_IMAGE_WRITE_MS");
    long ms = text ? std::atol(text) : 0;
    if (ms <= 0 || !is_image(fd))
        return;
    int saved = errno;
    struct timespec pause = {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    errno = saved;
}

using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    static Pwrite next = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, "pwrite"));
    slow_down(fd);
    return next(fd, buffer, length, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t length, off_t offset) {
    static Pwrite next = reinterpret_cast<Pwrite>(dlsym(RTLD_NEXT, "pwrite64"));
    slow_down(fd);
    return next(fd, buffer, length, offset);
}
