// A program run in a pseudo-terminal for tests: forkpty starts it, every
// byte it writes is kept and fed to a libvterm screen, and every wait is
// bounded by a timeout so that a test can fail but never hang.
#include "pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include <vterm.h>

extern char** environ;

namespace {

// What a session holds; the free functions below work on it.
struct PtyState {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int master = -1;
    pid_t child = -1;
    bool exited = false;   // the child has been reaped
    int exit_status = -1;  // as wait_exit reports it
    bool end_of_output = false;
    std::string transcript;
};

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The terminal's own answers (cursor reports and the like) go back to the
// program as if the terminal had sent them.
void answer_program(const char* bytes, size_t length, void* user) {
    auto* impl = static_cast<PtyState*>(user);
    while (length > 0 && impl->master >= 0) {
        ssize_t n = write(impl->master, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// One wait of at most timeout_ms for output, then everything that is there.
// Returns the number of bytes read; 0 on timeout or at the end of output.
size_t read_output(PtyState* impl, int timeout_ms) {
    if (impl->master < 0 || impl->end_of_output)
        return 0;
    pollfd p{impl->master, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (ready <= 0)
        return 0;
    size_t total = 0;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(impl->master, buffer, sizeof buffer);
        if (n > 0) {
            impl->transcript.append(buffer, static_cast<size_t>(n));
            vterm_input_write(impl->vt, buffer, static_cast<size_t>(n));
            total += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EIO (Linux) or 0: every holder of the terminal's other side has gone.
        impl->end_of_output = true;
        break;
    }
    if (total > 0)
        vterm_screen_flush_damage(impl->screen);
    return total;
}

void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The environment of the child, built before fork so that the child only
// calls what is safe after fork.
std::vector<std::string> child_environment(const PtyOptions& options) {
    std::vector<std::string> env;
    auto dropped = [&](const std::string& entry) {
        std::string name = entry.substr(0, entry.find('='));
        for (const auto& u : options.env_unset)
            if (u == name)
                return true;
        for (const auto& s : options.env_set)
            if (s.first == name)
                return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!dropped(*e))
            env.emplace_back(*e);
    for (const auto& s : options.env_set) env.push_back(s.first + "=" + s.second);
    return env;
}

// Reaps the child if it has ended; true when it has (now or before).
bool reap(PtyState* impl, bool block) {
    if (impl->exited)
        return true;
    if (impl->child < 0)
        return false;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(impl->child, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != impl->child)
        return false;
    impl->exited = true;
    if (WIFEXITED(status))
        impl->exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        impl->exit_status = 128 + WTERMSIG(status);
    return true;
}

}  // namespace

struct PtySession::Impl : PtyState {};

PtySession::PtySession() : impl_(new Impl) {}

PtySession::~PtySession() {
    if (impl_->child > 0 && !impl_->exited) {
        kill(impl_->child, SIGKILL);
        reap(impl_, true);
    }
    if (impl_->master >= 0)
        close(impl_->master);
    if (impl_->vt != nullptr)
        vterm_free(impl_->vt);
    delete impl_;
}

bool PtySession::start(const PtyOptions& options) {
    if (impl_->child > 0 || options.argv.empty())
        return false;

    impl_->vt = vterm_new(options.rows, options.columns);
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, answer_program, impl_);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    vterm_screen_reset(impl_->screen, 1);

    std::vector<std::string> env = child_environment(options);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The child: default signal handling, as a program started from a
        // shell would have it, then the program itself.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGTSTP})
            signal(s, SIG_DFL);
        if (options.as_nobody &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    impl_->child = pid;
    impl_->master = master;
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return true;
}

void PtySession::send(const std::string& bytes) {
    answer_program(bytes.data(), bytes.size(), impl_);
}

bool PtySession::wait_for_text(const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (screen().find(text) != std::string::npos)
            return true;
        long long left = deadline - now_ms();
        if (left <= 0 || impl_->end_of_output) {
            read_output(impl_, 0);
            return screen().find(text) != std::string::npos;
        }
        read_output(impl_, static_cast<int>(left < 50 ? left : 50));
    }
}

bool PtySession::wait_for_output(const std::string& text, std::size_t from, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (transcript().find(text, from) != std::string::npos)
            return true;
        long long left = deadline - now_ms();
        if (left <= 0 || impl_->end_of_output) {
            read_output(impl_, 0);
            return transcript().find(text, from) != std::string::npos;
        }
        read_output(impl_, static_cast<int>(left < 50 ? left : 50));
    }
}

bool PtySession::press_until(const std::string& key, const std::string& answer, int attempts,
                             int timeout_ms) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::size_t from = transcript().size();
        send(key);
        if (wait_for_output(answer, from, timeout_ms))
            return true;
    }
    return false;
}

void PtySession::settle(int quiet_ms, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    long long quiet_since = now_ms();
    while (!impl_->end_of_output) {
        long long now = now_ms();
        if (now >= deadline || now - quiet_since >= quiet_ms)
            return;
        long long wait = quiet_ms - (now - quiet_since);
        if (deadline - now < wait)
            wait = deadline - now;
        if (read_output(impl_, static_cast<int>(wait)) > 0)
            quiet_since = now_ms();
    }
}

std::string PtySession::row(int r) const {
    if (impl_->screen == nullptr)
        return std::string();
    int rows = 0, columns = 0;
    vterm_get_size(impl_->vt, &rows, &columns);
    if (r < 1 || r > rows)
        return std::string();
    std::string out;
    for (int c = 0; c < columns; ++c) {
        VTermScreenCell cell;
        if (!vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c}, &cell))
            break;
        if (cell.chars[0] == 0) {
            // The right half of a wide character has no text of its own.
            if (cell.width != 0)
                out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            append_utf8(out, cell.chars[i]);
        if (cell.width > 1)
            c += cell.width - 1;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string PtySession::screen() const {
    if (impl_->screen == nullptr)
        return std::string();
    int rows = 0, columns = 0;
    vterm_get_size(impl_->vt, &rows, &columns);
    std::string out;
    for (int r = 1; r <= rows; ++r) {
        if (r > 1)
            out += '\n';
        out += row(r);
    }
    return out;
}

int PtySession::cursor_row() const {
    if (impl_->vt == nullptr)
        return 0;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.row + 1;
}

int PtySession::cursor_column() const {
    if (impl_->vt == nullptr)
        return 0;
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return pos.col + 1;
}

const std::string& PtySession::transcript() const {
    return impl_->transcript;
}

int PtySession::wait_exit(int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    // Keep reading meanwhile: a program blocked on a full terminal never ends.
    while (!reap(impl_, false)) {
        long long left = deadline - now_ms();
        if (left <= 0)
            return -1;
        if (impl_->end_of_output) {
            struct timespec pause {
                0, 5 * 1000 * 1000
            };
            nanosleep(&pause, nullptr);
        } else {
            read_output(impl_, static_cast<int>(left < 20 ? left : 20));
        }
    }
    // What the program wrote just before it ended.
    while (read_output(impl_, 0) > 0) {
    }
    return impl_->exit_status;
}

void PtySession::hang_up() {
    while (read_output(impl_, 0) > 0) {
    }
    if (impl_->master >= 0)
        close(impl_->master);
    impl_->master = -1;
    impl_->end_of_output = true;
}

int PtySession::master_fd() const {
    return impl_->master;
}

int PtySession::pid() const {
    return impl_->child;
}
