// Driving a whole run on the changer through the menu. The fill loop is
// done when it polls: it shows the free space again and again with no file
// selected since; a fill that selects nothing on a fresh diskette leaves
// only files that no diskette can take.
#include "whole_run.h"

#include <chrono>
#include <cstdlib>

#include "process_run.h"

namespace fs = std::filesystem;

namespace {

const char* const menu_end = "q.  quit this program";
const char* const any_key = "Press any key to continue . . .";  // a failed command's
const char* const hit_a_key = "Hit a key...";                   // the program's own

int count_of(const std::string& text, const std::string& part, std::size_t from) {
    int n = 0;
    for (std::size_t at = text.find(part, from); at != std::string::npos;
         at = text.find(part, at + 1))
        ++n;
    return n;
}

enum class FillEnd { Polling, Menu, Exited, TimedOut };

// The names selected ("NAME   (  size) selected", placed on row 2) in the
// transcript from `from` on, and where the reading stopped.
std::vector<std::string> names_selected(const std::string& out, std::size_t* from) {
    std::vector<std::string> names;
    for (std::size_t at = out.find(") selected ", *from); at != std::string::npos;
         at = out.find(") selected ", at + 1)) {
        std::size_t line = out.rfind("\x1b[2;1H", at);
        if (line != std::string::npos && line >= *from)
            names.push_back(out.substr(line + 6, out.find(' ', line + 6) - line - 6));
        *from = at + 1;
    }
    return names;
}

// The figure of the last free-space report after the last selection, or
// -1 while a copy is under way.
std::int64_t free_after_last_selection(const std::string& out, std::size_t from) {
    std::size_t report = out.rfind(" reports ");
    std::size_t selection = out.rfind(") selected ");
    if (report == std::string::npos || report < from ||
        (selection != std::string::npos && selection > report) ||
        out.find(" bytes available", report) == std::string::npos)
        return -1;
    return std::atoll(out.c_str() + report + 9);
}

// Waits until the fill begun at `from` is over, answering the pauses of
// failed commands (and the program's own, when no interpreter runs) on the
// way; *selected counts the files it chose.
FillEnd wait_for_fill(PtySession& s, const ChangerRunOptions& options, std::size_t from,
                      int* selected, int* holds) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.fill_timeout_ms);
    int answered = 0;
    std::size_t names_read = from;
    while (std::chrono::steady_clock::now() < deadline) {
        s.settle(options.nothing_more_fits ? 1 : 30, 300);
        if (s.wait_exit(0) >= 0)
            return FillEnd::Exited;
        const std::string& out = s.transcript();
        int pauses = count_of(out, any_key, from) + count_of(out, hit_a_key, from);
        if (pauses > answered) {
            *holds += pauses - answered;
            answered = pauses;
            s.send(" ");
            continue;
        }
        *selected = count_of(out, ") selected ", from);
        if (out.find(menu_end, from) != std::string::npos)
            return FillEnd::Menu;
        if (options.nothing_more_fits) {
            std::vector<std::string> names = names_selected(out, &names_read);
            std::int64_t free_shown = free_after_last_selection(out, from);
            if (free_shown >= 0 && options.nothing_more_fits(free_shown, names))
                return FillEnd::Polling;
            if (free_shown < 0)
                options.nothing_more_fits(-1, names);
        }
        // Two readings with no choice between them: the loop polls.
        std::size_t last = out.rfind(") selected ");
        std::size_t since = last == std::string::npos || last < from ? from : last;
        if (count_of(out, " bytes available", since) >= 2)
            return FillEnd::Polling;
    }
    return FillEnd::TimedOut;
}

bool press(PtySession& s, const std::string& key, const std::string& answer,
           ChangerRunResult* result) {
    if (s.press_until(key, answer))
        return true;
    result->failure = "no answer to " + key + ":\n" + s.screen();
    return false;
}

// Back at the menu after a fill that polls: the key that stops it. A fill
// told over at once (nothing_more_fits) may instead be the last, the run
// ending by itself as the key is sent.
bool back_to_menu(PtySession& s, ChangerRunResult* result) {
    std::size_t mark = s.transcript().size();
    s.send(" ");
    if (wait_for_menu(s, mark) || s.wait_exit(5000) >= 0)
        return true;
    result->failure = "the menu did not come back:\n" + s.screen();
    return false;
}

bool change_diskette(PtySession& s, ChangerRunResult* result) {
    std::size_t mark = s.transcript().size();
    if (!press(s, "f", "is now in drive", result))
        return false;
    if (!s.wait_for_output("Hit a key", mark, 30000)) {
        result->failure = "dothework did not pause:\n" + s.screen();
        return false;
    }
    mark = s.transcript().size();
    s.send(" ");
    if (wait_for_menu(s, mark))
        return true;
    result->failure = "no menu after dothework:\n" + s.screen();
    return false;
}

}  // namespace

fs::path changer_folder(const ChangerRunOptions& options) {
    return options.data / "dfill" / "A";
}

int files_left_shown(const std::string& transcript, std::size_t from) {
    const std::string text = "There are yet ";
    std::size_t at = transcript.rfind(text);
    if (at == std::string::npos || at < from)
        return -1;
    return std::atoi(transcript.c_str() + at + text.size());
}

std::int64_t bytes_left_shown(const std::string& transcript, std::size_t from) {
    const std::string text = "There are yet ";
    std::size_t at = transcript.rfind(text);
    if (at == std::string::npos || at < from)
        return -1;
    std::size_t open = transcript.find('(', at);
    return open == std::string::npos ? -1 : std::atoll(transcript.c_str() + open + 1);
}

int files_left_in_summary(const std::string& transcript) {
    std::size_t summary = transcript.rfind("Diskettes filled by this run");
    if (summary == std::string::npos)
        return 0;
    std::size_t left = transcript.find("\nLeft: ", summary);
    return left == std::string::npos ? 0 : std::atoi(transcript.c_str() + left + 7);
}

bool wait_for_menu(PtySession& session, std::size_t from, int timeout_ms) {
    return session.wait_for_output(menu_end, from, timeout_ms);
}

ChangerRunResult run_on_changer(PtySession& s, const ChangerRunOptions& options) {
    ChangerRunResult result;
    PtyOptions o;
    o.argv = {DFILL_BIN};
    o.argv.insert(o.argv.end(), options.arguments.begin(), options.arguments.end());
    o.cwd = options.start.string();
    o.as_nobody = options.as_nobody;
    o.env_set = {{"XDG_DATA_HOME", options.data.string()},
                 {"HOME", options.home.string()},
                 {"TERM", "xterm"}};
    o.env_set.insert(o.env_set.end(), options.environment.begin(), options.environment.end());
    o.env_unset = user_dos_settings();
    o.env_unset.insert(o.env_unset.end(), options.unset.begin(), options.unset.end());
    auto started = std::chrono::steady_clock::now();
    auto since_start = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    if (!s.start(o)) {
        result.failure = "the program did not start";
        return result;
    }
    // What the scan left out is held before the first menu.
    for (int waited = 0; waited < 600; ++waited) {
        s.settle(50, 200);
        const std::string& out = s.transcript();
        if (out.find(menu_end) != std::string::npos || s.wait_exit(0) >= 0)
            break;
        if (out.find("Hit a key") != std::string::npos) {
            s.send(" ");
            break;
        }
    }
    if (s.wait_exit(0) < 0 && !wait_for_menu(s, 0, 120000)) {
        result.failure = "no menu:\n" + s.screen();
        return result;
    }
    result.menu_seconds = since_start();
    int previous_left = files_left_shown(s.transcript());
    std::int64_t previous_bytes = bytes_left_shown(s.transcript());
    while (s.wait_exit(0) < 0 && result.fills < options.most_diskettes) {
        ++result.fills;
        std::size_t from = s.transcript().size();
        if (!press(s, "a", "Checking free space", &result))
            return result;
        int selected = 0;
        FillEnd end = wait_for_fill(s, options, from, &selected, &result.holds);
        if (end == FillEnd::Exited)
            break;
        if (end == FillEnd::TimedOut) {
            result.failure = "the fill did not end:\n" + s.screen();
            return result;
        }
        if (end == FillEnd::Polling && !back_to_menu(s, &result))
            return result;
        if (s.wait_exit(0) >= 0)
            break;
        result.left = files_left_shown(s.transcript(), from);
        // Every fill starts on a blank diskette: one that copies nothing
        // leaves the rest for no diskette to take. A piece copied leaves its
        // file among those left, with fewer bytes.
        std::int64_t bytes = bytes_left_shown(s.transcript(), from);
        bool copied_nothing = result.left == previous_left && bytes == previous_bytes;
        if (options.at_menu) {
            options.at_menu(s, result.fills);
            if (s.wait_exit(0) >= 0)
                break;
            result.left = files_left_shown(s.transcript(), from);
            bytes = bytes_left_shown(s.transcript(), from);
        }
        previous_left = result.left;
        previous_bytes = bytes;
        if (selected == 0 || copied_nothing) {
            press(s, "q", "You are now in", &result);
            break;
        }
        if (!change_diskette(s, &result))
            return result;
    }
    result.exit_status = s.wait_exit(30000);
    result.seconds = since_start();
    result.room_failures = count_of(s.transcript(), "Insufficient disk space", 0);
    result.ended_by_itself = s.transcript().find("You are now in") == std::string::npos;
    if (result.ended_by_itself)
        result.left = files_left_in_summary(s.transcript());
    return result;
}
