// The record's text (see record_text.h): its escapes, and its lines read and
// written.
#include "hostdos/records/record_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "hostdos/names/dos_names.h"

namespace {

const char magic[] = "# dfill diskette record";

// The fields after the host path that a piece's file line adds.
constexpr std::size_t piece_fields = 5;

const char header[] =
    "# dfill diskette record: every file on this diskette, and where it came from.\n"
    "# Fields are separated by tabs. \"serial\" SERIAL: the diskette's volume serial.\n"
    "# \"stack\" STACK NUMBER: the stack of diskettes it belongs to, and its number there.\n"
    "# \"start\" FOLDER: the host folder a run started in; host paths on the lines\n"
    "#   below it are relative to it, unless they begin with \"/\".\n"
    "# \"file\" NAME MEMBER SIZE MTIME TIME SHA256 HOST_PATH: NAME on the diskette,\n"
    "#   MEMBER inside the archive NAME (empty for a plain file), SIZE in bytes,\n"
    "#   MTIME in seconds since the epoch, TIME the same in UTC, SHA256 its digest,\n"
    "#   HOST_PATH where it came from (empty: from another diskette, not from a\n"
    "#   host file). \"found\" with the same fields, MEMBER and HOST_PATH empty: a\n"
    "#   file found on the diskette without a line of its own, of unknown origin.\n"
    "# A \"file\" line with five fields more, PIECE COUNT OFFSET WHOLE_SIZE\n"
    "#   WHOLE_SHA256, is piece PIECE of COUNT of a larger file: its bytes from\n"
    "#   OFFSET on, of a whole of WHOLE_SIZE bytes and digest WHOLE_SHA256 (\"-\"\n"
    "#   but on the first piece); MTIME and HOST_PATH are the whole's.\n"
    "# \\\\ \\t \\n \\r and \\xHH stand for bytes.\n";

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

// The bytes with what a terminal would not show as it is escaped: control
// bytes and bytes that are not UTF-8. In a record also a backslash, which
// starts an escape there, and a blank at either end of a name, which a
// reader of the text would not see.
std::string escaped(const std::string& bytes, bool in_record) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[at]);
        bool edge =
            at == 0 || at + 1 == bytes.size() || bytes[at - 1] == '/' || bytes[at + 1] == '/';
        if (c == '\\' && in_record) {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || (c == ' ' && edge && in_record)) {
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

    void read_stack(const std::vector<std::string>& fields) {
        std::string stack;
        std::int64_t number = 0;
        if (fields.size() != 3 || !record_unescape(fields[1], &stack) || stack.empty() ||
            !parse_int64(fields[2], &number) || number < 1 || number > INT32_MAX)
            return problem("a stack line holds a stack and a number from 1");
        if (!record->stack.empty())
            return problem("a second stack line");
        record->stack = stack;
        record->stack_number = static_cast<int>(number);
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

    // The five fields that make a file line a piece's.
    bool read_piece(const std::vector<std::string>& fields, RecordedPiece* piece) {
        std::int64_t number = 0, count = 0;
        if (!parse_int64(fields[8], &number) || !parse_int64(fields[9], &count) || number < 1 ||
            count < number || count > INT32_MAX) {
            problem("the piece's number and count are not 1 to COUNT and COUNT");
            return false;
        }
        if (!parse_int64(fields[10], &piece->offset) ||
            !parse_int64(fields[11], &piece->whole_size)) {
            problem("the piece's offset or the whole's size is not a number");
            return false;
        }
        piece->number = static_cast<int>(number);
        piece->count = static_cast<int>(count);
        piece->whole_sha256 = fields[12] == "-" ? std::string() : lower_ascii(fields[12]);
        return true;
    }

    void read_file(const std::vector<std::string>& fields, bool origin_unknown) {
        bool piece = fields.size() == 8 + piece_fields && !origin_unknown;
        if (fields.size() != 8 && !piece)
            return problem("a " + fields[0] + " line holds 7 fields after \"" + fields[0] + "\"" +
                           (origin_unknown ? "" : " (12 for a piece of a file)") + ", not " +
                           std::to_string(fields.size() - 1));
        RecordedFile file;
        file.line = number;
        file.origin_unknown = origin_unknown;
        std::string host;
        if (!field(fields[1], "name", &file.name) || !field(fields[2], "member", &file.member) ||
            !field(fields[7], "host path", &host))
            return;
        if (!parse_int64(fields[3], &file.size))
            return problem("the size is not a number");
        if (!parse_int64(fields[4], &file.mtime))
            return problem("the modification time is not a number");
        file.sha256 = lower_ascii(fields[6]);
        if (piece && !read_piece(fields, &file.piece))
            return;
        if (!host.empty() && !is_absolute(host)) {
            if (start.empty())
                return problem("a relative host path before any start line");
            host = joined(start, host);
        }
        file.start = origin_unknown ? std::string() : start;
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
        else if (fields[0] == "stack")
            read_stack(fields);
        else if (fields[0] == "start")
            read_start(fields);
        else if (fields[0] == "file" || fields[0] == "found")
            read_file(fields, fields[0] == "found");
        else
            problem("a line that is not a serial, stack, start, file or found line");
    }
};

}  // namespace

// --- The text --------------------------------------------------------------------------

std::string record_escape(const std::string& bytes) {
    return escaped(bytes, true);
}

std::string message_text(const std::string& bytes) {
    return escaped(bytes, false);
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

// Why a piece's line cannot stand, or empty: it must lie inside its whole,
// and the first piece must say the whole's digest.
static std::string check_piece(const RecordedFile& file) {
    const RecordedPiece& piece = file.piece;
    if (piece.number == 0)
        return std::string();
    if (file.origin_unknown || !file.member.empty())
        return "a piece of a file is a plain file of its own, with no member";
    if (piece.number < 1 || piece.count < piece.number)
        return "the piece's number and count are not 1 to COUNT and COUNT";
    if (piece.offset < 0 || piece.whole_size < piece.offset ||
        file.size > piece.whole_size - piece.offset)
        return "the piece does not lie inside the whole file";
    if (!piece.whole_sha256.empty() && !is_digest(piece.whole_sha256))
        return "the whole file's SHA-256 is not 64 hex digits";
    if (piece.number == 1 && piece.whole_sha256.empty())
        return "the first piece does not say the whole file's SHA-256";
    return std::string();
}

std::string check_recorded_file(const RecordedFile& file) {
    if (file.name.empty() || file.name[0] == '/' || file.name.back() == '/' ||
        file.name.find("//") != std::string::npos)
        return "the name on the diskette is empty or has an empty folder";
    if (file.size < 0)
        return "the size is negative";
    if (!is_digest(file.sha256))
        return "the SHA-256 is not 64 hex digits";
    if (file.origin_unknown)
        return file.member.empty() && file.host_path.empty()
                   ? std::string()
                   : "a found line has neither a member nor a host path";
    if (!is_absolute(file.start))
        return "the start folder is not an absolute path";
    if (!file.host_path.empty() && !is_absolute(file.host_path))
        return "the host path is not an absolute path";
    return check_piece(file);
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
    if (!record.stack.empty())
        text += "stack\t" + record_escape(record.stack) + "\t" +
                std::to_string(record.stack_number) + "\n";
    return text + format_record_lines(record.files, 0);
}

std::string format_record_lines(const std::vector<RecordedFile>& files, std::size_t from) {
    // The start folder in force where these lines begin: found lines have none.
    const std::string* start = nullptr;
    for (std::size_t i = from; i-- > 0 && !start;)
        if (!files[i].origin_unknown)
            start = &files[i].start;
    std::string text;
    for (std::size_t i = from; i < files.size(); ++i) {
        const RecordedFile& file = files[i];
        if (!file.origin_unknown && (!start || *start != file.start)) {
            start = &file.start;
            text += "start\t" + record_escape(*start) + "\n";
        }
        std::string host = file.origin_unknown ? std::string() : path_below(*start, file.host_path);
        text += std::string(file.origin_unknown ? "found" : "file") + "\t" +
                record_escape(file.name) + "\t" + record_escape(file.member) + "\t" +
                std::to_string(file.size) + "\t" + std::to_string(file.mtime) + "\t" +
                utc_time(file.mtime) + "\t" + file.sha256 + "\t" + record_escape(host);
        const RecordedPiece& piece = file.piece;
        if (piece.number != 0)
            text += "\t" + std::to_string(piece.number) + "\t" + std::to_string(piece.count) +
                    "\t" + std::to_string(piece.offset) + "\t" + std::to_string(piece.whole_size) +
                    "\t" + (piece.whole_sha256.empty() ? "-" : piece.whole_sha256);
        text += "\n";
    }
    return text;
}

// --- Names -----------------------------------------------------------------------------

std::string record_name(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '\\' ? '/' : c;
    std::size_t first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string() : out.substr(first);
}

bool same_record_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dos_upper(a[i]) != dos_upper(b[i]))
            return false;
    return true;
}
