// Whole runs of the real program onto the default A:, the diskette changer,
// driven through the menu as a user would: a, and when the fill loop has
// nothing more it can copy, a key, f, a key, a, until the run ends by itself
// (or nothing is copied any more, when the rest is left and q pressed). Any
// "Press any key" of a failed command on the way is answered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"

struct ChangerRunOptions {
    std::vector<std::string> arguments;  // after the program's name
    std::filesystem::path start;         // the folder it runs in
    std::filesystem::path data;          // XDG_DATA_HOME: the changer is data/dfill/A
    std::filesystem::path home;
    std::vector<std::pair<std::string, std::string>> environment;  // set as well
    std::vector<std::string> unset;                                // removed as well
    bool as_nobody = false;
    int most_diskettes = 200;
    int fill_timeout_ms = 600000;
    // At the menu after fill number n (from 1), before the diskette is
    // changed: a test may change the sources or use a menu entry there.
    std::function<void(PtySession& session, int fill)> at_menu;
    // When set, asked with the free space the program shows after its last
    // selection and the names it selected since the last call: true when no
    // file can be chosen any more, so the fill is over at once, without
    // waiting for the program to poll (for benchmarks that know their files).
    std::function<bool(std::int64_t free_shown, const std::vector<std::string>& selected)>
        nothing_more_fits;
};

struct ChangerRunResult {
    int exit_status = -1;
    bool ended_by_itself = false;  // every file copied or skipped
    int fills = 0;
    int left =
        0;  // files left to copy, as the last menu said (or the summary, when it ended by itself)
    double seconds = 0;       // from the start to the end of the program
    double menu_seconds = 0;  // from the start to the first menu (the scan)
    int holds = 0;            // keys a fill held for (a failed command's, the program's own)
    int room_failures = 0;    // copies that failed for want of room ("Insufficient disk space")
    std::string failure;      // what went wrong driving it; empty when nothing did
};

std::filesystem::path changer_folder(const ChangerRunOptions& options);

// Starts the program in the session and drives it to its end.
ChangerRunResult run_on_changer(PtySession& session, const ChangerRunOptions& options);

// The number the menu's first line gives ("There are yet N files"), from
// the last menu shown since `from` in the transcript; -1 when none.
int files_left_shown(const std::string& transcript, std::size_t from = 0);
// The bytes the same line gives ("(B bytes) left to copy"); -1 when none.
std::int64_t bytes_left_shown(const std::string& transcript, std::size_t from = 0);
// The files left ("Left: N files") in the summary at the end of the run; 0
// when it names none.
int files_left_in_summary(const std::string& transcript);
// Waits for the menu to be drawn after `from`; false on timeout.
bool wait_for_menu(PtySession& session, std::size_t from, int timeout_ms = 30000);
