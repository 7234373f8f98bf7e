// Pacing of repeated free-space readings: armed by the reading, spent by the
// next clearing of the screen, called off by a command. See polling_pace.h.
#include "platform/posix/polling_pace.h"

#include <time.h>

#include <cstdint>

#include "platform/posix/console.h"

namespace {

constexpr std::int64_t polling_interval_ms = 100;

struct Pace {
    bool reading_taken = false;
    int drive = 0;
    bool command_since = false;  // a command has run since the last reading
    bool armed = false;          // the last reading repeated the one before it
    std::int64_t at_ms = 0;      // when the last reading was taken
};

Pace pace;

std::int64_t now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The figures are not compared: a host disk that other processes write to
// changes between any two readings, and the loop must not spin on it.
void note_free_space_reading(int drive) {
    pace.armed = pace.reading_taken && pace.drive == drive && !pace.command_since;
    pace.reading_taken = true;
    pace.drive = drive;
    pace.command_since = false;
    pace.at_ms = now_ms();
}

void note_command_run() {
    pace.command_since = true;
    pace.armed = false;
}

void pace_before_redraw() {
    if (!pace.armed)
        return;
    pace.armed = false;
    std::int64_t left = polling_interval_ms - (now_ms() - pace.at_ms);
    if (left > 0)
        wait_for_key(static_cast<int>(left));
}
