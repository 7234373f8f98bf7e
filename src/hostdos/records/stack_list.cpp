// The list of a stack's diskettes (see stack_list.h).
#include "hostdos/records/stack_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/records/record_text.h"

namespace {

const char magic[] = "# dfill stack";

const char header[] =
    "# dfill stack: the diskettes of one stack, as they were made in this folder.\n"
    "# Fields are separated by tabs. \"stack\" STACK: the stack's identity, made\n"
    "#   with its first diskette; each diskette's record names it too.\n"
    "# \"diskette\" NUMBER NAME SERIAL: diskette NUMBER of the stack, made as the\n"
    "#   image NAME, of volume serial SERIAL.\n";

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

bool parse_number(const std::string& text, int* number) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *number = std::stoi(text);
    return *number >= 1;
}

bool parse_serial_text(const std::string& text, std::uint32_t* serial) {
    if (text.size() != 9 || text[4] != '-')
        return false;
    std::string digits = text.substr(0, 4) + text.substr(5);
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    *serial = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    return true;
}

}  // namespace

std::string stack_list_path(const std::string& folder) {
    return folder + "/STACK.TXT";
}

bool is_stack_list_name(const std::string& name) {
    return dos_upper_text(name) == "STACK.TXT";
}

std::string new_stack_identity(std::uint32_t first_serial) {
    time_t now = std::time(nullptr);
    struct tm parts;
    char stamp[32] = "0";
    if (gmtime_r(&now, &parts))
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    return std::string(stamp) + "-" + format_serial(first_serial);
}

std::string format_stack_list(const StackList& list) {
    std::string text = header;
    text += "stack\t" + record_escape(list.stack) + "\n";
    for (const StackDiskette& diskette : list.diskettes)
        text += "diskette\t" + std::to_string(diskette.number) + "\t" +
                record_escape(diskette.name) + "\t" + format_serial(diskette.serial) + "\n";
    return text;
}

bool parse_stack_list(const std::string& text, StackList* list, std::string* why) {
    *list = StackList();
    if (text.compare(0, sizeof magic - 1, magic) != 0) {
        *why = "not a list of a stack's diskettes";
        return false;
    }
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = split_tabs(line);
        StackDiskette diskette;
        bool read = false;
        if (fields[0] == "stack" && fields.size() == 2 && list->stack.empty())
            read = record_unescape(fields[1], &list->stack) && !list->stack.empty();
        else if (fields[0] == "diskette" && fields.size() == 4)
            read = parse_number(fields[1], &diskette.number) &&
                   record_unescape(fields[2], &diskette.name) &&
                   parse_serial_text(fields[3], &diskette.serial);
        if (!read) {
            *why = "line " + std::to_string(number) + " cannot be read";
            return false;
        }
        if (diskette.number != 0)
            add_stack_diskette(list, diskette);
    }
    if (list->stack.empty()) {
        *why = "it names no stack";
        return false;
    }
    return true;
}

bool load_stack_list(const std::string& folder, StackList* list, std::string* why) {
    why->clear();
    std::string path = stack_list_path(folder);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            *why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    std::string text;
    bool read = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20);
    if (read) {
        text.resize(static_cast<std::size_t>(st.st_size));
        read = read_at(fd, 0, &text[0], text.size());
    }
    close(fd);
    if (!read) {
        *why = path + ": cannot be read";
        return false;
    }
    if (!parse_stack_list(text, list, why)) {
        *why = path + ": " + *why;
        return false;
    }
    return true;
}

bool save_stack_list(const std::string& folder, const StackList& list, std::string* message) {
    std::string path = stack_list_path(folder);
    std::string temp;
    int fd = make_temporary_file(folder + "/.STACK.TXT-XXXXXX", &temp);
    std::string text = format_stack_list(list);
    bool written = fd >= 0 && fchmod(fd, 0644) == 0 && write_all(fd, text.data(), text.size());
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && rename(temp.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (fd >= 0 && !written)
        unlink(temp.c_str());
    if (fd >= 0)
        unregister_temporary_path(temp);
    if (!written)
        *message = "The list of the stack " + path + " cannot be written: " + std::strerror(error);
    return written;
}

const StackDiskette* stack_diskette(const StackList& list, int number) {
    for (const StackDiskette& diskette : list.diskettes)
        if (diskette.number == number)
            return &diskette;
    return nullptr;
}

void add_stack_diskette(StackList* list, const StackDiskette& diskette) {
    auto& all = list->diskettes;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const StackDiskette& d) { return d.number == diskette.number; }),
              all.end());
    all.insert(std::upper_bound(all.begin(), all.end(), diskette,
                                [](const StackDiskette& a, const StackDiskette& b) {
                                    return a.number < b.number;
                                }),
               diskette);
}
