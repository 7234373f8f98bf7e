// Output and failure reporting shared by every bundled command.
#include "commands/session.h"

#include <cstdio>

#include "commands/terminal_input.h"

void print_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void report_failure(Session& session, const std::string& text) {
    print_line(text);
    session.failed = true;
}

void hold_failure(Session& session) {
    if (session.failed && input_is_terminal())
        press_any_key();
}
