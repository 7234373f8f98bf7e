// The drive table, read from the DFILL_DRIVE_<L> settings.
#include "hostdos/world/drive_table.h"

#include <sys/stat.h>

#include "hostdos/records/image_names.h"

namespace {

std::string absolute_path(const std::string& path, const std::string& base) {
    if (!path.empty() && path[0] == '/')
        return path;
    return base == "/" ? "/" + path : base + "/" + path;
}

const std::string changer_prefix = "changer:";

// A setting's value is "changer:FOLDER" or a path: true for a changer, and
// the path either way.
bool split_changer(const std::string& value, std::string* path) {
    bool changer = value.compare(0, changer_prefix.size(), changer_prefix) == 0;
    *path = changer ? value.substr(changer_prefix.size()) : value;
    return changer;
}

}  // namespace

std::string drive_setting_name(int index) {
    return std::string("DFILL_DRIVE_") + static_cast<char>('A' + index);
}

std::string format_setting_name(int index) {
    return std::string("DFILL_FORMAT_") + static_cast<char>('A' + index);
}

std::string absolute_drive_setting(const std::string& value, const std::string& base) {
    std::string path;
    bool changer = split_changer(value, &path);
    if (path.empty())
        return value;
    return (changer ? changer_prefix : std::string()) + absolute_path(path, base);
}

DriveKind classify_drive_path(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))
            return DriveKind::Image;
        return DriveKind::HostFolder;
    }
    return has_image_suffix(path) ? DriveKind::Image : DriveKind::HostFolder;
}

std::string default_changer_folder(const EnvironmentLookup& environment) {
    std::string value;
    if (environment("XDG_DATA_HOME", &value) && !value.empty() && value[0] == '/')
        return value + "/dfill/A";
    if (environment("HOME", &value) && !value.empty())
        return value + "/.local/share/dfill/A";
    return std::string();
}

int read_drive_table(const EnvironmentLookup& environment, const std::string& host_cwd,
                     const std::string& bundled_folder, DriveTable* table, std::string* message) {
    for (DriveSetting& setting : *table) setting = DriveSetting();
    for (int i = 0; i < 26; ++i) {
        std::string name = format_setting_name(i);
        std::string value;
        if (!environment(name, &value) || value.empty())
            continue;
        (*table)[i].format = find_diskette_format(value);
        if (!(*table)[i].format) {
            *message = name + "=" + value + ": not a diskette size; the sizes are " +
                       diskette_format_names();
            return 1;
        }
    }
    for (int i = 0; i < 26; ++i) {
        std::string name = drive_setting_name(i);
        std::string value;
        if (!environment(name, &value) || value.empty())
            continue;
        DriveSetting& setting = (*table)[i];
        setting.origin = name + "=" + value;
        if (i == 'Z' - 'A') {
            *message = setting.origin + ": drive Z: is the drive of the bundled commands";
            return 1;
        }
        std::string path;
        bool changer = split_changer(value, &path);
        if (changer && path.empty()) {
            *message = setting.origin + ": a changer needs a folder (changer:/some/folder)";
            return 1;
        }
        setting.path = absolute_path(path, host_cwd);
        setting.kind = changer ? DriveKind::Changer : classify_drive_path(setting.path);
    }
    DriveSetting& a = (*table)[0];
    if (a.kind == DriveKind::None) {
        std::string folder = default_changer_folder(environment);
        if (!folder.empty()) {
            a.kind = DriveKind::Changer;
            a.path = folder;
        }
    }
    DriveSetting& c = (*table)['C' - 'A'];
    if (c.kind == DriveKind::None) {
        c.kind = DriveKind::HostFolder;
        c.path = "/";
    }
    DriveSetting& z = (*table)['Z' - 'A'];
    if (!bundled_folder.empty()) {
        z.kind = DriveKind::Bundled;
        z.path = bundled_folder;
    }
    return 0;
}
