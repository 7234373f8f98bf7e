// The unattended run. It asks nothing and holds nothing for a key, so it
// needs no terminal: its keys and its output may be files or pipes. It ends
// by itself once every file is copied or only files larger than a blank
// diskette are left; when a blank diskette takes none of the files left
// (they failed or changed), when the drive cannot be read, when dothework
// puts no other diskette in, and when a key is pressed at the console.
#include "control/unattended.h"

#include <cstdint>

#include "catalog/catalog.h"
#include "control/exit_status.h"
#include "control/run_report.h"
#include "fill/diskette.h"
#include "fill/fill_loop.h"
#include "fill/run_diskettes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

int drive_number() {
    return static_cast<unsigned char>(program_state.dest[0]) - 64;
}

bool on_a_changer() {
    int kind = drive_holds_folder;
    return get_drive_kind(drive_number(), &kind) == 0 && kind == drive_holds_changer;
}

// The line for a diskette just done: what this run has on it, and what is
// left.
void report_diskette_done(std::uint32_t serial) {
    char name[diskette_name_capacity];
    if (get_diskette_name(drive_number(), name) != 0)
        format_text(name, "%s", program_state.dest);
    const RunDiskette* done = run_diskette(serial);
    std::int64_t left_bytes = 0;
    int left = count_remaining(&left_bytes);
    int on_it = done ? done->files : 0;
    print_text("\n%s done: %d %s (%ld bytes) on it; %d %s (%ld bytes) left\n", name, on_it,
               on_it == 1 ? "file" : "files", done ? done->bytes : 0, left,
               left == 1 ? "file" : "files", left_bytes);
}

// The run's end with a reason of its own, on a line of its own before the
// summary (none when it was said already).
int stop_run(const char* why, int status) {
    if (why != nullptr)
        print_text("%s\n", why);
    print_run_summary();
    int files = exit_status_of_files();
    return status != ExitDone ? status : files;
}

}  // namespace

int run_unattended() {
    bool changer = on_a_changer();
    for (int fills = 0;; ++fills) {
        CycleStart now;
        int ended = start_cycle(fills, &now);
        if (ended >= 0)
            return ended;
        // A piece copied leaves its file among those left, but fewer bytes.
        int count = now.count;
        std::int64_t bytes = program_state.remaining_bytes;
        bool blank = now.free_bytes > 0 && now.free_bytes == program_state.blank_bytes;
        std::uint32_t serial = 0;
        read_diskette_serial(program_state.dest, &serial);
        FillEnd end = fill_diskette();
        if (end == DriveUnreadable)
            return stop_run(nullptr, ExitNoDestination);
        int left = count_remaining(&program_state.remaining_bytes);
        report_diskette_done(serial);
        if (left == 0 || end == OnlyTooLarge)
            return end_of_run(left);
        if (end == StoppedByKey)
            return stop_run("Stopped by a key", ExitDone);
        if (blank && left == count && program_state.remaining_bytes == bytes)
            return stop_run("None of the files left could be copied onto a blank diskette",
                            ExitDone);
        if (!changer)
            return stop_run("The drive holds no changer: one diskette is filled", ExitDone);
        if (put_in_blank_diskette() != 0)
            return stop_run("dothework put no other diskette in the drive", ExitNoDestination);
    }
}
