// The diskette record (see diskette_record.h): its escapes, its lines read
// and written, the changes made as files are stored and removed, its place
// beside an image, and its atomic rewrite.
#include "hostdos/records/diskette_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"

namespace {

const char magic[] = "# dfill diskette record";

const char header[] =
    "# dfill diskette record: every file on this diskette, and where it came from.\n"
    "# Fields are separated by tabs. \"serial\" SERIAL: the diskette's volume serial.\n"
    "# \"start\" FOLDER: the host folder a run started in; host paths on the lines\n"
    "#   below it are relative to it, unless they begin with \"/\".\n"
    "# \"file\" NAME MEMBER SIZE MTIME TIME SHA256 HOST_PATH: NAME on the diskette,\n"
    "#   MEMBER inside the archive NAME (empty for a plain file), SIZE in bytes,\n"
    "#   MTIME in seconds since the epoch, TIME the same in UTC, SHA256 its digest,\n"
    "#   HOST_PATH where it came from (empty: from another diskette, not from a\n"
    "#   host file). \\\\ \\t \\n \\r and \\xHH stand for bytes.\n";

// --- Escapes -----------------------------------------------------------------

void append_hex_escape(std::string* out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    *out += "\\x";
    *out += digits[byte >> 4];
    *out += digits[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at bytes[at], or 0 when there
// is none (a stray continuation, an overlong form, a surrogate, past U+10FFFF,
// cut short). C1 controls count as not well-formed, so that they never reach
// a terminal raw.
std::size_t utf8_length(const std::string& bytes, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code < 0xA0)
        return 0;
    return length;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// --- Numbers and times ---------------------------------------------------------

bool parse_int64(const std::string& text, std::int64_t* value) {
    if (text.empty() || text.size() > 20)
        return false;
    std::size_t at = text[0] == '-' ? 1 : 0;
    if (at == text.size())
        return false;
    std::uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    bool negative = text[0] == '-';
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        return false;
    *value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

std::string utc_time(std::int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm parts;
    char text[64];
    if (static_cast<std::int64_t>(t) != seconds || !gmtime_r(&t, &parts) ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "-";
    return text;
}

bool is_digest(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool parse_serial(const std::string& text, std::uint32_t* serial) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-' && i == 4 && text.size() == 9)
            continue;
        if (hex_value(text[i]) < 0)
            return false;
        digits += text[i];
    }
    if (digits.size() != 8)
        return false;
    std::uint32_t value = 0;
    for (char c : digits) value = value << 4 | static_cast<std::uint32_t>(hex_value(c));
    *serial = value;
    return true;
}

// --- Paths ---------------------------------------------------------------------

bool is_absolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

// The host path as the record writes it below start: relative when it lies
// below the folder, else as it is.
std::string path_below(const std::string& start, const std::string& host_path) {
    std::string prefix = start == "/" ? "/" : start + "/";
    if (host_path.size() > prefix.size() && host_path.compare(0, prefix.size(), prefix) == 0)
        return host_path.substr(prefix.size());
    return host_path;
}

std::string joined(const std::string& start, const std::string& relative) {
    return start == "/" ? "/" + relative : start + "/" + relative;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

// --- Lines read ------------------------------------------------------------------

struct LineReader {
    DisketteRecord* record;
    std::vector<RecordProblem>* problems;
    std::string start;
    bool serial_seen = false;
    int number = 0;

    void problem(const std::string& message) { problems->push_back({number, message}); }

    bool field(const std::string& text, const char* what, std::string* bytes) {
        if (record_unescape(text, bytes))
            return true;
        problem(std::string("the ") + what + " holds an escape that is not one");
        return false;
    }

    void read_serial(const std::vector<std::string>& fields) {
        std::uint32_t serial;
        if (fields.size() != 2 || !parse_serial(fields[1], &serial))
            return problem("a serial line holds one serial number such as D15C-0001");
        if (serial_seen)
            return problem("a second serial line");
        serial_seen = true;
        record->serial = serial;
    }

    void read_start(const std::vector<std::string>& fields) {
        std::string folder;
        if (fields.size() != 2)
            return problem("a start line holds one folder");
        if (!field(fields[1], "start folder", &folder))
            return;
        if (!is_absolute(folder))
            return problem("the start folder is not an absolute path");
        start = folder;
    }

    void read_file(const std::vector<std::string>& fields) {
        if (fields.size() != 8)
            return problem("a file line holds 7 fields after \"file\", not " +
                           std::to_string(fields.size() - 1));
        RecordedFile file;
        file.line = number;
        std::string host;
        if (!field(fields[1], "name", &file.name) || !field(fields[2], "member", &file.member) ||
            !field(fields[7], "host path", &host))
            return;
        if (!parse_int64(fields[3], &file.size))
            return problem("the size is not a number");
        if (!parse_int64(fields[4], &file.mtime))
            return problem("the modification time is not a number");
        file.sha256 = lower_ascii(fields[6]);
        if (!host.empty() && !is_absolute(host)) {
            if (start.empty())
                return problem("a relative host path before any start line");
            host = joined(start, host);
        }
        file.start = start;
        file.host_path = host;
        std::string why = check_recorded_file(file);
        if (!why.empty())
            return problem(why);
        record->files.push_back(file);
    }

    void read_line(std::string line) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();  // a record saved by an editor that ends lines so
        if (line.empty() || line[0] == '#')
            return;
        std::vector<std::string> fields = split_tabs(line);
        if (fields[0] == "serial")
            read_serial(fields);
        else if (fields[0] == "start")
            read_start(fields);
        else if (fields[0] == "file")
            read_file(fields);
        else
            problem("a line that is not a serial, start or file line");
    }
};

// --- Changes -----------------------------------------------------------------------

bool is_below(const std::string& name, const std::string& folder) {
    return name.size() > folder.size() && name[folder.size()] == '/' &&
           same_record_name(name.substr(0, folder.size()), folder);
}

// The record at path loaded whole, for a change; false (with why) when it
// must be left as it is.
bool load_for_change(const std::string& path, std::uint32_t serial, bool damage_allowed,
                     DisketteRecord* record, std::string* message) {
    std::vector<RecordProblem> problems;
    RecordStatus status = load_diskette_record(path, record, &problems, message);
    if (status == RecordStatus::unreadable)
        return false;
    if (status == RecordStatus::missing) {
        record->serial = serial;
        return true;
    }
    bool serial_read = true;
    for (const RecordProblem& p : problems)
        if (p.line == 0)
            serial_read = false;
    if (status == RecordStatus::damaged && (!damage_allowed || !serial_read)) {
        const RecordProblem& first = problems.front();
        *message = "The record " + path +
                   (first.line > 0 ? " (line " + std::to_string(first.line) + ")" : "") +
                   " cannot be read: " + first.message + "; it is left as it is";
        return false;
    }
    if (record->serial != serial) {
        *message = "The record " + path + " belongs to diskette " + format_serial(record->serial) +
                   ", not to this one (" + format_serial(serial) + "); it is left as it is";
        return false;
    }
    return true;
}

bool make_folders_above(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           same_record_name(text.substr(text.size() - tail.size()), tail);
}

// A changer image's name, DISKnnn.IMG in any case.
bool is_changer_name(const std::string& name, const char* extension) {
    if (name.size() != 11 || !same_record_name(name.substr(0, 4), "DISK") ||
        !same_record_name(name.substr(7), extension))
        return false;
    for (int i = 4; i < 7; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

// The extension in the case of the name it replaces: disk001.img, disk001.txt.
std::string with_extension(const std::string& path, const std::string& upper) {
    bool lower = path.back() >= 'a' && path.back() <= 'z';
    return path.substr(0, path.size() - 3) + (lower ? lower_ascii(upper) : upper);
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string data_folder(const EnvironmentLookup& environment) {
    std::string value;
    if (environment && environment("XDG_DATA_HOME", &value) && is_absolute(value))
        return value + "/dfill";
    if (environment && environment("HOME", &value) && !value.empty())
        return value + "/.local/share/dfill";
    return std::string();
}

// The lines of files[from] onwards as format_diskette_record writes them
// after the lines before: a start line where the start folder changes.
std::string format_file_lines(const std::vector<RecordedFile>& files, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < files.size(); ++i) {
        const RecordedFile& file = files[i];
        const std::string& start = file.start;
        if (i == 0 || files[i - 1].start != start)
            text += "start\t" + record_escape(start) + "\n";
        text += "file\t" + record_escape(file.name) + "\t" + record_escape(file.member) + "\t" +
                std::to_string(file.size) + "\t" + std::to_string(file.mtime) + "\t" +
                utc_time(file.mtime) + "\t" + file.sha256 + "\t" +
                record_escape(path_below(start, file.host_path)) + "\n";
    }
    return text;
}

bool same_line(const RecordedFile& a, const RecordedFile& b) {
    return a.name == b.name && a.member == b.member && a.size == b.size && a.mtime == b.mtime &&
           a.sha256 == b.sha256 && a.start == b.start && a.host_path == b.host_path;
}

// True when after is before with lines added at the end.
bool only_adds_lines(const DisketteRecord& before, const DisketteRecord& after) {
    if (after.serial != before.serial || after.files.size() <= before.files.size())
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
        std::string lines = format_file_lines(after.files, before.files.size());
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

}  // namespace

// --- The text --------------------------------------------------------------------------

std::string record_escape(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[at]);
        bool edge =
            at == 0 || at + 1 == bytes.size() || bytes[at - 1] == '/' || bytes[at + 1] == '/';
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || (c == ' ' && edge)) {
            append_hex_escape(&out, c);
        } else if (c >= 0x80) {
            std::size_t length = utf8_length(bytes, at);
            if (length == 0) {
                append_hex_escape(&out, c);
            } else {
                out.append(bytes, at, length);
                at += length;
                continue;
            }
        } else {
            out += static_cast<char>(c);
        }
        ++at;
    }
    return out;
}

bool record_unescape(const std::string& field, std::string* bytes) {
    bytes->clear();
    for (std::size_t at = 0; at < field.size(); ++at) {
        char c = field[at];
        if (c != '\\') {
            *bytes += c;
            continue;
        }
        if (++at == field.size())
            return false;
        switch (field[at]) {
            case '\\':
                *bytes += '\\';
                break;
            case 't':
                *bytes += '\t';
                break;
            case 'n':
                *bytes += '\n';
                break;
            case 'r':
                *bytes += '\r';
                break;
            case 'x': {
                if (at + 2 >= field.size())
                    return false;
                int high = hex_value(field[at + 1]);
                int low = hex_value(field[at + 2]);
                if (high < 0 || low < 0)
                    return false;
                *bytes += static_cast<char>(high << 4 | low);
                at += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

std::string format_serial(std::uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", static_cast<unsigned>(serial >> 16),
                  static_cast<unsigned>(serial & 0xFFFF));
    return text;
}

std::string check_recorded_file(const RecordedFile& file) {
    if (file.name.empty() || file.name[0] == '/' || file.name.back() == '/' ||
        file.name.find("//") != std::string::npos)
        return "the name on the diskette is empty or has an empty folder";
    if (file.size < 0)
        return "the size is negative";
    if (!is_digest(file.sha256))
        return "the SHA-256 is not 64 hex digits";
    if (!is_absolute(file.start))
        return "the start folder is not an absolute path";
    if (!file.host_path.empty() && !is_absolute(file.host_path))
        return "the host path is not an absolute path";
    return std::string();
}

bool looks_like_diskette_record(const std::string& text) {
    return text.compare(0, sizeof magic - 1, magic) == 0;
}

bool parse_diskette_record(const std::string& text, DisketteRecord* record,
                           std::vector<RecordProblem>* problems) {
    *record = DisketteRecord();
    problems->clear();
    LineReader reader{record, problems, std::string()};
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        reader.read_line(text.substr(at, end - at));
        at = end + 1;
    }
    if (!reader.serial_seen)
        problems->push_back({0, "there is no serial line"});
    return problems->empty();
}

std::string format_diskette_record(const DisketteRecord& record) {
    std::string text = header;
    text += "serial\t" + format_serial(record.serial) + "\n";
    return text + format_file_lines(record.files, 0);
}

// --- Changes -----------------------------------------------------------------------------

std::string record_name(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '\\' ? '/' : c;
    std::size_t first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string() : out.substr(first);
}

bool same_record_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

void record_stored(DisketteRecord* record, const std::string& name,
                   const std::vector<RecordedFile>& lines) {
    std::string stored = record_name(name);
    bool plain = false;
    for (const RecordedFile& line : lines)
        if (line.member.empty())
            plain = true;
    auto replaced = [&](const RecordedFile& old) {
        if (!same_record_name(old.name, stored))
            return false;
        if (plain || old.member.empty())
            return true;
        for (const RecordedFile& line : lines)
            if (line.member == old.member)
                return true;
        return false;
    };
    std::vector<RecordedFile> kept;
    for (const RecordedFile& old : record->files)
        if (!replaced(old))
            kept.push_back(old);
    for (RecordedFile line : lines) {
        line.name = stored;
        line.line = 0;
        kept.push_back(line);
    }
    record->files.swap(kept);
}

void record_removed(DisketteRecord* record, const std::string& name) {
    std::string removed = record_name(name);
    std::vector<RecordedFile> kept;
    for (const RecordedFile& old : record->files)
        if (!same_record_name(old.name, removed) && !is_below(old.name, removed))
            kept.push_back(old);
    record->files.swap(kept);
}

void record_renamed(DisketteRecord* record, const std::string& name, const std::string& new_name) {
    std::string from = record_name(name);
    std::string to = record_name(new_name);
    record_removed(record, to);
    for (RecordedFile& line : record->files) {
        if (same_record_name(line.name, from))
            line.name = to;
        else if (is_below(line.name, from))
            line.name = to + line.name.substr(from.size());
    }
}

void record_cleared(DisketteRecord* record, std::uint32_t serial) {
    record->serial = serial;
    record->files.clear();
}

// --- Files -----------------------------------------------------------------------------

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
    std::string aside;
    int fd = -1;
    static unsigned counter = 0;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        aside = folder + "/." + base_name(path) + "." + std::to_string(getpid()) + "." +
                std::to_string(++counter);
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

std::string diskette_record_by_serial(std::uint32_t serial, const EnvironmentLookup& environment) {
    std::string data = data_folder(environment);
    if (serial == 0 || data.empty())
        return std::string();
    char name[16];
    std::snprintf(name, sizeof name, "%08X.TXT", static_cast<unsigned>(serial));
    return data + "/records/" + name;
}

std::string diskette_record_path(const std::string& image_path, std::uint32_t serial,
                                 const EnvironmentLookup& environment) {
    if (image_path.empty())
        return std::string();
    struct stat st;
    if (stat(image_path.c_str(), &st) == 0 && (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)))
        return diskette_record_by_serial(serial, environment);
    if (is_changer_name(base_name(image_path), ".IMG"))
        return with_extension(image_path, "TXT");
    return image_path + (image_path.back() >= 'a' && image_path.back() <= 'z' ? ".txt" : ".TXT");
}

std::string diskette_image_for_record(const std::string& record_path) {
    std::string name = base_name(record_path);
    if (is_changer_name(name, ".TXT"))
        return with_extension(record_path, "IMG");
    if (name.size() > 4 && ends_with_ignoring_case(name, ".TXT"))
        return record_path.substr(0, record_path.size() - 4);
    return std::string();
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
    return at != std::string::npos && at > 4 &&
           ends_with_ignoring_case(name.substr(0, at), ".TXT") && at + 5 < name.size();
}

bool load_record_for_change(const std::string& record_path, std::uint32_t serial,
                            DisketteRecord* record, std::string* message) {
    if (record_path.empty()) {
        *record = DisketteRecord();
        record->serial = serial;
        return true;
    }
    return load_for_change(record_path, serial, false, record, message);
}

bool update_record_stored(const std::string& record_path, std::uint32_t serial,
                          const std::string& name, const std::vector<RecordedFile>& lines,
                          std::string* message) {
    if (record_path.empty())
        return true;
    DisketteRecord record;
    if (!load_for_change(record_path, serial, false, &record, message))
        return false;
    record_stored(&record, name, lines);
    return save_diskette_record(record_path, record, message);
}

bool update_record_removed(const std::string& record_path, std::uint32_t serial,
                           const std::string& name, std::string* message) {
    if (record_path.empty())
        return true;
    DisketteRecord record;
    if (!load_for_change(record_path, serial, false, &record, message))
        return false;
    record_removed(&record, name);
    return save_diskette_record(record_path, record, message);
}

bool update_record_cleared(const std::string& record_path, std::uint32_t old_serial,
                           std::uint32_t new_serial, std::string* message) {
    if (record_path.empty())
        return true;
    // The files a damaged record lists are gone with the format, so its
    // damage does not stop the clearing; another diskette's record does.
    DisketteRecord record;
    if (!load_for_change(record_path, old_serial, true, &record, message))
        return false;
    record_cleared(&record, new_serial);
    return save_diskette_record(record_path, record, message);
}
