// Pacing of repeated free-space readings: armed by the reading, spent by the
// next clearing of the screen. See polling_pace.h.
#include "platform/posix/polling_pace.h"

#include <time.h>

#include "platform/posix/terminal.h"

namespace {

constexpr std::int64_t polling_interval_ms = 100;

struct Reading {
    bool taken = false;
    int drive = 0;
    std::uint64_t commands_run = 0;
    std::int64_t at_ms = 0;
};

Reading last_reading;
// Whether the last reading repeated the one before it.
bool repeated = false;

std::int64_t now_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

// The figures are not compared: a host disk that other processes write to
// changes between any two readings, and the loop must not spin on it.
void note_free_space_reading(int drive, std::uint64_t commands_run) {
    repeated = last_reading.taken && last_reading.drive == drive &&
               last_reading.commands_run == commands_run;
    last_reading.taken = true;
    last_reading.drive = drive;
    last_reading.commands_run = commands_run;
    last_reading.at_ms = now_ms();
}

void pace_before_redraw(std::uint64_t commands_run) {
    if (!repeated || last_reading.commands_run != commands_run)
        return;
    repeated = false;
    std::int64_t left = polling_interval_ms - (now_ms() - last_reading.at_ms);
    if (left > 0)
        wait_for_key(static_cast<int>(left));
}
