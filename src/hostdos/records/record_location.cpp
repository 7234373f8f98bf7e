// Where records live (see record_location.h).
#include "hostdos/records/record_location.h"

#include <sys/stat.h>

#include <cstdio>

#include "hostdos/records/record_text.h"

namespace {

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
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
    if (environment && environment("XDG_DATA_HOME", &value) && !value.empty() && value[0] == '/')
        return value + "/dfill";
    if (environment && environment("HOME", &value) && !value.empty())
        return value + "/.local/share/dfill";
    return std::string();
}

}  // namespace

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
