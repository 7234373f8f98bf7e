// Output redirection: the line read for > and >>, the command run with its
// standard output on a temporary host file (the bundled commands print
// there, and a host program started meanwhile inherits it), then the file
// stored on its volume.
#include "commands/redirection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "commands/command_interpreter.h"
#include "commands/file_set.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/wildcard.h"
#include "hostdos/world/dos_world.h"

namespace {

bool ends_file_name(char c) {
    return c == ' ' || c == '\t' || c == '>' || c == '<' || c == '|';
}

// The device a redirection names, upper case ("NUL", "PRN"), whatever its
// extension or a colon after it; empty for a file.
std::string device_of(const std::string& target) {
    std::string name = dos_upper_text(last_part_as_typed(target));
    if (name.empty() && target.size() > 1 && target.back() == ':')
        name = dos_upper_text(target.substr(0, target.size() - 1));
    name = name.substr(0, name.find('.'));
    return is_reserved_device_name(name) ? name : std::string();
}

// Standard output sent to fd until this goes, everything printed before
// and meanwhile written out at each switch.
class OutputTo {
   public:
    explicit OutputTo(int fd) {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0)
            dup2(fd, STDOUT_FILENO);
    }
    OutputTo(const OutputTo&) = delete;
    OutputTo& operator=(const OutputTo&) = delete;
    // False when what was printed could not all be written.
    bool finish() {
        bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
        std::clearerr(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
        return written;
    }
    ~OutputTo() { finish(); }
    bool switched() const { return saved_ >= 0; }

   private:
    int saved_ = -1;
};

// The file's bytes as they are now, into fd, without a Ctrl-Z that ends its
// text; fd then stands at the end, where the output goes on.
int copy_for_appending(Volume* volume, const std::string& path, int fd, std::string* message) {
    bool write_failed = false;
    int rc = volume->read_file(path, fd, &write_failed, message);
    if (rc != 0)
        return rc;
    struct stat info;
    unsigned char last = 0;
    if (fstat(fd, &info) == 0 && info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 &&
        last == 0x1a && ftruncate(fd, info.st_size - 1) != 0) {
        *message = std::string(msg::file_creation_error) + ": " + std::strerror(errno);
        return dos_general_failure;
    }
    lseek(fd, 0, SEEK_END);
    return 0;
}

// Runs the line with its output into fd, which then holds it; the line's
// exit code (1, and *written false, when the output could not be sent
// there). A failure the line reports went into the output with the rest,
// so it is not held on the screen.
int run_into(Session& session, const std::string& line, int fd, bool* written) {
    bool failed_before = session.failed;
    OutputTo output(fd);
    if (!output.switched()) {
        *written = false;
        return 1;
    }
    int status = run_command_line(session, line);
    *written = output.finish();
    session.failed = failed_before;
    return status;
}

int run_to_device(Session& session, const std::string& line, const std::string& device) {
    if (device == "CON")
        return run_command_line(session, line);
    if (device != "NUL") {
        report_failure(session, "Not ready error writing device " + device);
        return 1;
    }
    int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        report_failure(session, msg::file_creation_error);
        return 1;
    }
    bool written = false;
    int status = run_into(session, line, fd, &written);
    close(fd);
    return status;
}

}  // namespace

bool take_redirection(const std::string& line, std::string* rest, Redirection* redirection) {
    *redirection = Redirection();
    rest->clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '>') {
            *rest += line[i++];
            continue;
        }
        bool append = i + 1 < line.size() && line[i + 1] == '>';
        i += append ? 2 : 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && !ends_file_name(line[i])) ++i;
        if (i == start)
            return false;
        redirection->given = true;
        redirection->append = append;
        redirection->target = line.substr(start, i - start);
    }
    return true;
}

int run_redirected(Session& session, const std::string& line, const Redirection& redirection) {
    std::string device = device_of(redirection.target);
    if (!device.empty())
        return run_to_device(session, line, device);
    DosWorld& world = *session.world;
    ResolvedPath path;
    int rc = world.resolve(redirection.target, &path);
    Volume* volume = rc == 0 ? world.volume(path.drive) : nullptr;
    if (volume == nullptr) {
        report_failure(session,
                       rc == dos_invalid_drive || rc == 0 ? msg::invalid_drive : msg::invalid_path);
        return 1;
    }
    if (path.name.empty() || has_wildcard(path.name)) {
        report_failure(session, msg::file_creation_error);
        return 1;
    }
    // DOS keeps 8 characters of a name and 3 of its extension.
    std::string name = template_name(make_name_template(path.name));
    std::string dos_path = join_dos_path(path.dir, name);
    DosEntry existing;
    bool exists = volume->stat_entry(dos_path, &existing) == 0;
    if (exists && (existing.attribute & (dos_attr_directory | dos_attr_protected))) {
        report_failure(session, existing.attribute & dos_attr_directory ? msg::file_creation_error
                                                                        : msg::access_denied);
        return 1;
    }
    TemporaryFile output;
    int fd = make_temporary_file(temporary_folder() + "/dfill-output-XXXXXX", &output.path);
    if (fd < 0) {
        report_failure(session, msg::file_creation_error);
        return 1;
    }
    std::string message;
    if (redirection.append && exists && copy_for_appending(volume, dos_path, fd, &message) != 0) {
        close(fd);
        report_failure(session, message.empty() ? std::string(msg::access_denied) : message);
        return 1;
    }
    bool written = false;
    int status = run_into(session, line, fd, &written);
    if (close(fd) != 0)
        written = false;
    if (!written) {
        report_failure(session, std::string("Write fault error writing the output for ") +
                                    drive_path_text(path.drive, path.dir, name));
        return 1;
    }
    StoreRecord origin = record_origin(command_start_folder(session), nullptr, "", DosEntry());
    rc = volume->store_file(path.dir, name, last_part_as_typed(redirection.target), output.path,
                            static_cast<std::int64_t>(std::time(nullptr)), origin, &message);
    if (rc != 0) {
        report_failure(session, message.empty() ? std::string(dos_error_message(rc)) : message);
        return 1;
    }
    return status;
}
