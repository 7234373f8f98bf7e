// Output and failure reporting shared by every bundled command.
#include "commands/session.h"

#include <cstdio>
#include <cstdlib>

#include "commands/messages.h"
#include "commands/terminal_input.h"

void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void report_failure(Session& session, const std::string& text) {
    print_line(text);
    session.failed = true;
    if (text == msg::insufficient_space)
        session.failed_for_room = true;
    else
        session.failed_otherwise = true;
}

namespace {

bool hold_wanted(const Session& session) {
    const char* no_hold = std::getenv("DFILL_NO_HOLD");
    std::string what = no_hold != nullptr ? no_hold : "";
    if (what == "ALL")
        return false;
    if (what == "ROOM")
        return !session.failed_for_room || session.failed_otherwise;
    return true;
}

}  // namespace

void hold_failure(Session& session) {
    if (session.failed && input_is_terminal() && hold_wanted(session))
        press_any_key();
}
