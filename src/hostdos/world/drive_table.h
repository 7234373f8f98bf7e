// The drive table: what each drive letter stands for, read from the settings
// DFILL_DRIVE_<L>. A value "changer:/folder" is an image changer; a path that
// is a regular file, a block device, or a missing path ending in .img or .ima
// (any case) is a diskette image; any other path is a host folder. Without a
// setting, A: is a changer in the user's data folder, C: the host root; Z: is
// always the folder of the bundled commands. DFILL_FORMAT_<L> sets the size
// of the blank diskettes the drive's changer makes and that DOTHEWORK
// formats its image in (diskette_formats.h).
#pragma once

#include <array>
#include <string>

#include "hostdos/fat/diskette_formats.h"
#include "hostdos/host/environment.h"

enum class DriveKind { None, HostFolder, Image, Changer, Bundled };

struct DriveSetting {
    DriveKind kind = DriveKind::None;
    std::string path;    // absolute host path
    std::string origin;  // "DFILL_DRIVE_B=/mnt/disk.img", empty for a default
    const DisketteFormat* format = &default_diskette_format();  // of its blank diskettes
};

using DriveTable = std::array<DriveSetting, 26>;  // index 0 is A:

// The setting of a drive, by its index (0 for A:): DFILL_DRIVE_A.
std::string drive_setting_name(int index);
// The setting of its diskettes' size: DFILL_FORMAT_A.
std::string format_setting_name(int index);
// A setting's value with a relative host path made absolute against base,
// "changer:" kept; the value as it is when its path is absolute or empty.
std::string absolute_drive_setting(const std::string& value, const std::string& base);
// What a setting's path is: an image, or a host folder.
DriveKind classify_drive_path(const std::string& path);
// $XDG_DATA_HOME/dfill/A, else $HOME/.local/share/dfill/A; empty when
// neither is set.
std::string default_changer_folder(const EnvironmentLookup& environment);
// Non-zero with a message naming the setting when one is unusable.
int read_drive_table(const EnvironmentLookup& environment, const std::string& host_cwd,
                     const std::string& bundled_folder, DriveTable* table, std::string* message);
