// The record's file on disk (see record_file.h).
#include "hostdos/records/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/records/image_names.h"
#include "hostdos/records/record_text.h"

namespace {

bool make_folders_above(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool same_line(const RecordedFile& a, const RecordedFile& b) {
    return a.name == b.name && a.member == b.member && a.size == b.size && a.mtime == b.mtime &&
           a.sha256 == b.sha256 && a.start == b.start && a.host_path == b.host_path &&
           a.origin_unknown == b.origin_unknown && a.piece.number == b.piece.number &&
           a.piece.count == b.piece.count && a.piece.offset == b.piece.offset &&
           a.piece.whole_size == b.piece.whole_size && a.piece.whole_sha256 == b.piece.whole_sha256;
}

// True when after is before with lines added at the end.
bool only_adds_lines(const DisketteRecord& before, const DisketteRecord& after) {
    if (after.serial != before.serial || after.stack != before.stack ||
        after.stack_number != before.stack_number || after.files.size() <= before.files.size())
        return false;
    for (std::size_t i = 0; i < before.files.size(); ++i)
        if (!same_line(before.files[i], after.files[i]))
            return false;
    return true;
}

// The whole text of a small file, or false.
bool read_whole(int fd, std::string* text) {
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text->append(buffer, static_cast<std::size_t>(n));
    }
}

// Appends the lines that after adds to the record file holding before, in
// one write; false, with the file as it was, when it does not hold before
// as written here or the write fails.
bool append_added_lines(const std::string& path, const DisketteRecord& before,
                        const DisketteRecord& after, bool flush) {
    for (std::size_t i = before.files.size(); i < after.files.size(); ++i)
        if (!check_recorded_file(after.files[i]).empty())
            return false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::string text;
    struct stat st;
    bool appended = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_whole(fd, &text) &&
                    text == format_diskette_record(before);
    if (appended) {
        std::string lines = format_record_lines(after.files, before.files.size());
        ssize_t n = pwrite(fd, lines.data(), lines.size(), static_cast<off_t>(text.size()));
        appended = n == static_cast<ssize_t>(lines.size()) && (!flush || fsync(fd) == 0);
        // No part of a line is left behind; should even that fail, the
        // whole record is saved anew by the caller.
        if (!appended && ftruncate(fd, static_cast<off_t>(text.size())) != 0)
            appended = false;
    }
    close(fd);
    return appended;
}

// Appends `lines` to the record file at path, of `size` bytes as read, in
// one write at its end; false, with the file as it was, when it has grown
// or shrunk by then or the write fails.
bool append_text(const std::string& path, std::uint64_t size, const std::string& lines,
                 bool flush) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool appended = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    static_cast<std::uint64_t>(st.st_size) == size;
    if (appended) {
        ssize_t n = pwrite(fd, lines.data(), lines.size(), static_cast<off_t>(size));
        appended = n == static_cast<ssize_t>(lines.size()) && (!flush || fsync(fd) == 0);
        // No part of a line is left behind.
        if (!appended && ftruncate(fd, static_cast<off_t>(size)) != 0)
            appended = false;
    }
    close(fd);
    return appended;
}

// Whether the line begins with the kind and a tab ("file\t").
bool of_kind(std::string_view line, std::string_view kind) {
    return line.size() > kind.size() && line.compare(0, kind.size(), kind) == 0 &&
           line[kind.size()] == '\t';
}

// The field after a line's kind ("file\tNAME\t..." gives NAME).
std::string_view second_field(std::string_view line) {
    std::size_t tab = line.find('\t');
    std::size_t end = line.find('\t', tab + 1);
    return line.substr(tab + 1, end == std::string_view::npos ? end : end - tab - 1);
}

}  // namespace

bool record_takes_appended_file(const std::string& path, std::uint32_t serial,
                                const std::string& name, RecordEnd* end) {
    *end = RecordEnd();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    std::string text;
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (read) {
        text.resize(static_cast<std::size_t>(st.st_size));
        read = read_at(fd, 0, &text[0], text.size());
    }
    close(fd);
    if (!read || !looks_like_diskette_record(text) || text.back() != '\n')
        return false;
    end->size = text.size();
    std::string wanted = record_escape(record_name(name));
    bool serial_seen = false;
    std::string_view start;
    // Each line is of a kind a record has, with its fields: a damaged one
    // leaves the record to be read whole, which names it.
    std::string_view all(text);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t stop = all.find('\n', at);
        std::string_view line = all.substr(at, stop - at);
        at = stop + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t tabs = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string_view::npos;
             tab = line.find('\t', tab + 1))
            ++tabs;
        if (of_kind(line, "serial") && tabs == 1) {
            // The one serial line, naming this folder, before any other.
            DisketteRecord head;
            std::vector<RecordProblem> problems;
            if (serial_seen || !parse_diskette_record(std::string(line) + "\n", &head, &problems) ||
                head.serial != serial)
                return false;
            serial_seen = true;
            continue;
        }
        bool file = (of_kind(line, "file") && (tabs == 7 || tabs == 12)) ||
                    (of_kind(line, "found") && tabs == 7);
        bool start_line = of_kind(line, "start") && tabs == 1;
        if (of_kind(line, "stack") && tabs == 2)
            continue;
        if (!serial_seen || (!file && !start_line) ||
            (file && same_record_name(second_field(line), wanted)))
            return false;
        if (start_line)
            start = second_field(line);
    }
    return serial_seen && record_unescape(std::string(start), &end->start);
}

bool append_file_lines(const std::string& path, const RecordEnd& end,
                       const std::vector<RecordedFile>& lines, std::string* message, bool flush) {
    for (const RecordedFile& line : lines) {
        std::string why = check_recorded_file(line);
        if (!why.empty()) {
            *message = "The record " + path + " is not written: " + line.name + ": " + why;
            return false;
        }
    }
    // The lines are written as after a line of the start in force.
    std::vector<RecordedFile> written;
    if (!end.start.empty()) {
        written.emplace_back();
        written.back().start = end.start;
    }
    std::size_t from = written.size();
    written.insert(written.end(), lines.begin(), lines.end());
    if (append_text(path, end.size, format_record_lines(written, from), flush))
        return true;
    *message = "The record " + path + " cannot be written: " + std::strerror(errno);
    return false;
}

RecordStatus load_diskette_record(const std::string& path, DisketteRecord* record,
                                  std::vector<RecordProblem>* problems, std::string* message) {
    *record = DisketteRecord();
    problems->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT)
        return RecordStatus::missing;
    if (fd < 0) {
        *message = path + ": " + std::strerror(errno);
        return RecordStatus::unreadable;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *message = path + ": not a regular file";
        return RecordStatus::unreadable;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *message = path + ": " + std::strerror(errno);
            close(fd);
            return RecordStatus::unreadable;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!looks_like_diskette_record(text)) {
        *message = path + ": not a diskette record";
        return RecordStatus::unreadable;
    }
    return parse_diskette_record(text, record, problems) ? RecordStatus::read
                                                         : RecordStatus::damaged;
}

bool read_record_serial(const std::string& path, std::uint32_t* serial) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The comment at the top and the serial line after it fit well within this.
    char head[4096];
    struct stat st;
    ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, head, sizeof head, 0) : -1;
    close(fd);
    if (n <= 0)
        return false;
    std::string_view text(head, static_cast<std::size_t>(n));
    if (!looks_like_diskette_record(std::string(text.substr(0, 64))))
        return false;
    // The first line after the comment: the serial line.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return false;
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        if (!of_kind(line, "serial") ||
            !parse_diskette_record(std::string(line) + "\n", &record, &problems))
            return false;
        *serial = record.serial;
        return true;
    }
    return false;
}

bool save_diskette_record(const std::string& path, const DisketteRecord& record,
                          std::string* message, bool flush) {
    if (path.empty())
        return true;
    for (const RecordedFile& file : record.files) {
        std::string why = check_recorded_file(file);
        if (!why.empty()) {
            *message = "The record " + path + " is not written: " + file.name + ": " + why;
            return false;
        }
    }
    if (!make_folders_above(path)) {
        *message = "The record " + path + " cannot be written: " + std::strerror(errno);
        return false;
    }
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string aside;
    int fd = -1;
    static unsigned counter = 0;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        aside =
            folder + "/." + name + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
        fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *message = "The record " + path + " cannot be written: " + std::strerror(errno);
        return false;
    }
    register_temporary_path(aside);
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        fchmod(fd, old.st_mode & 07777);
    std::string text = format_diskette_record(record);
    bool written = write_all(fd, text.data(), text.size()) && (!flush || fsync(fd) == 0);
    int error = errno;
    written = close(fd) == 0 && written;
    if (written && rename(aside.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        unlink(aside.c_str());
        unregister_temporary_path(aside);
        *message = "The record " + path + " cannot be written: " + std::strerror(error);
        return false;
    }
    unregister_temporary_path(aside);
    int folder_fd = flush ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (folder_fd >= 0) {
        fsync(folder_fd);
        close(folder_fd);
    }
    return true;
}

bool save_diskette_record_change(const std::string& path, const DisketteRecord& before,
                                 const DisketteRecord& after, std::string* message, bool flush) {
    if (path.empty())
        return true;
    if (only_adds_lines(before, after) && append_added_lines(path, before, after, flush))
        return true;
    return save_diskette_record(path, after, message, flush);
}

bool set_record_aside(const std::string& record_path, std::string* aside, std::string* message) {
    aside->clear();
    struct stat st;
    if (record_path.empty() || (lstat(record_path.c_str(), &st) != 0 && errno == ENOENT))
        return true;
    time_t now = std::time(nullptr);
    struct tm parts;
    char stamp[32];
    if (!gmtime_r(&now, &parts) || std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &parts) == 0)
        std::snprintf(stamp, sizeof stamp, "%lld", static_cast<long long>(now));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string name = record_path + ".old-" + stamp;
        if (attempt > 1)
            name += "-" + std::to_string(attempt);
        // A link, then the old name removed: nothing already there is replaced.
        if (link(record_path.c_str(), name.c_str()) == 0) {
            if (unlink(record_path.c_str()) != 0) {
                int error = errno;
                unlink(name.c_str());
                *message =
                    "The record " + record_path + " cannot be set aside: " + std::strerror(error);
                return false;
            }
            *aside = name;
            return true;
        }
        if (errno == ENOENT)
            return true;
        if (errno != EEXIST)
            break;
    }
    *message = "The record " + record_path + " cannot be set aside: " + std::strerror(errno);
    return false;
}

bool is_record_set_aside(const std::string& name) {
    std::size_t at = name.rfind(".old-");
    return at != std::string::npos && has_record_suffix(name.substr(0, at)) && at + 5 < name.size();
}
