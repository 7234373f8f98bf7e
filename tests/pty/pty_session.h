// A program run in a pseudo-terminal for tests, its screen rendered by
// libvterm so that a test reads rows as a user would see them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct PtyOptions {
    std::vector<std::string> argv;                             // argv[0] is the program path
    std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
    std::vector<std::string> env_unset;                        // removed
    std::string cwd;                                           // empty: the test's own
    bool as_nobody = false;  // drop root to uid and gid 65534 first (permission tests)
    int rows = 25;
    int columns = 80;
};

class PtySession {
   public:
    PtySession();
    ~PtySession();  // kills the program if it still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool start(const PtyOptions& options);
    // Types bytes as the user would (keys, escape sequences).
    void send(const std::string& bytes);
    // Reads output until the text appears anywhere on the screen; false on timeout.
    bool wait_for_text(const std::string& text, int timeout_ms = 10000);
    // Reads output until the text appears in what the program writes from
    // byte offset `from` of the transcript on; false on timeout.
    bool wait_for_output(const std::string& text, std::size_t from, int timeout_ms = 10000);
    // Presses a key at a prompt that discards keys typed ahead of it, until
    // the program answers with `answer` (in its output after the key): a key
    // that arrives just before the prompt has dropped what waits is lost, so
    // it is sent again after each wait of timeout_ms, at most `attempts` times.
    bool press_until(const std::string& key, const std::string& answer, int attempts = 5,
                     int timeout_ms = 3000);
    // Reads output until nothing new has come for quiet_ms.
    void settle(int quiet_ms = 200, int timeout_ms = 10000);
    // Row r (1-based) as rendered, trailing blanks removed.
    std::string row(int r) const;
    // All rows joined with '\n'.
    std::string screen() const;
    // Cursor position, 1-based.
    int cursor_row() const;
    int cursor_column() const;
    // Every byte the program wrote.
    const std::string& transcript() const;
    // Closes the terminal, as a user closing its window does: the program
    // gets SIGHUP. Nothing more is read or sent after.
    void hang_up();
    // Waits for the program to end: its exit status, 128+N for signal N, -1 on timeout.
    int wait_exit(int timeout_ms = 10000);
    int master_fd() const;
    int pid() const;

   private:
    struct Impl;
    Impl* impl_;
};
