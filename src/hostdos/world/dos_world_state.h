// The inside of DosWorld, shared by the two files that define it:
// dos_world.cpp (the drives and their volumes, the current drive and
// directories, COMSPEC and PATH) and path_resolution.cpp (typed paths,
// host paths and true names). Nothing outside them includes it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hostdos/volumes/host_folder_volume.h"
#include "hostdos/volumes/volume.h"
#include "hostdos/world/dos_world.h"
#include "hostdos/world/drive_table.h"

// The longest path DOS takes, drive included.
constexpr int longest_dos_path = 127;

struct Drive {
    DriveSetting setting;
    std::unique_ptr<Volume> volume;
    bool made = false;
    std::string cwd = "\\";
};

// The path with every link resolved; as given when it does not exist.
std::string canonical_path(const std::string& path);

// "A:" for drive 1.
inline std::string drive_text(int drive) {
    return std::string(1, static_cast<char>('A' + drive - 1)) + ":";
}

struct DosWorld::State {
    EnvironmentLookup environment;
    std::array<Drive, 26> drives;
    int current = 3;
    // The host's current directory at start while its DOS form, the
    // directory of the drive that was current then, is still to be made;
    // empty once made.
    std::string pending_cwd;
    int pending_drive = 0;
    bool path_list_made = false;
    std::vector<std::string> path_list;  // in DOS form, as far as made
    std::string path_host_text;          // the host PATH
    std::size_t path_host_pos = 0;       // where its next folder starts; past its end once made

    Drive* drive(int number) { return number >= 1 && number <= 26 ? &drives[number - 1] : nullptr; }

    // Makes the DOS form of the directory the process started in, the
    // current drive's directory; non-zero with a message when it has none.
    int make_current_directory(std::string* message);
    // The current directory of a drive inside its volume, made first when it
    // is the directory the process started in.
    const std::string& cwd_of(int number);
    // The drive's volume, made on first use; null when there is no drive.
    Volume* volume(int number);
    // What every host folder volume is told: the folders of the changers.
    HostFolderOptions host_folder_options() const;
};
