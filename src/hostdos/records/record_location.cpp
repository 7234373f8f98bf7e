// Where records live (see record_location.h).
#include "hostdos/records/record_location.h"

#include <sys/stat.h>

#include <cstdio>

#include "hostdos/records/image_names.h"

namespace {

// The extension in the case of the name it replaces: disk001.img, disk001.txt.
std::string with_extension(const std::string& path, const char* upper, const char* lower) {
    bool lower_case = path.back() >= 'a' && path.back() <= 'z';
    return path.substr(0, path.size() - 3) + (lower_case ? lower : upper);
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
    if (changer_image_number(base_name(image_path)) >= 0)
        return with_extension(image_path, "TXT", "txt");
    return image_path + (image_path.back() >= 'a' && image_path.back() <= 'z' ? ".txt" : ".TXT");
}

std::string diskette_image_for_record(const std::string& record_path) {
    std::string name = base_name(record_path);
    if (changer_record_number(name) >= 0)
        return with_extension(record_path, "IMG", "img");
    if (has_record_suffix(name))
        return record_path.substr(0, record_path.size() - 4);
    return std::string();
}

std::string folder_record_path(const std::string& folder) {
    return folder == "/" ? std::string("/") + folder_record_name
                         : folder + "/" + folder_record_name;
}
