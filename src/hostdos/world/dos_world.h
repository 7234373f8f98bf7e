// The DOS world of this process: the drive table (which volume each letter
// stands for), the current drive, the current directory of each drive, the
// resolution of paths both ways (path_resolution.cpp), and the DOS
// environment (COMSPEC and PATH). The platform's DOS services and every
// bundled command see the same world, derived from the same environment and
// the host's current directory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostdos/host/environment.h"
#include "hostdos/volumes/volume.h"

struct DosWorldSettings {
    EnvironmentLookup environment;
    std::string bundled_folder;  // the host folder shown as Z:
    std::string host_cwd;        // the host's current directory at start
};

// A path as typed ("A:", "A:FOO.TXT", "..\X", "C:\WORK\*.TXT") resolved
// against the drive's current directory: the drive, the folder inside its
// volume in DOS form ("\" or "\WORK\SUB"), and the last part as given, upper
// case (it may hold wildcards; empty when the text names a folder or drive).
struct ResolvedPath {
    int drive = 0;
    std::string dir;
    std::string name;
};

class DosWorld {
   public:
    // Builds the world; non-zero with a message when a drive setting is
    // unusable or the host's current directory has no DOS form.
    static int create(const DosWorldSettings& settings, std::unique_ptr<DosWorld>* world,
                      std::string* message);
    ~DosWorld();

    // The volume of a drive (1 for A), made on first use; null when the
    // drive does not exist. A volume that cannot be opened is still returned:
    // its operations fail with a message.
    Volume* volume(int drive);
    bool drive_exists(int drive) const;

    int current_drive() const;
    // Makes the drive current (and, for a host folder, moves the host's
    // current directory there). Non-zero when the drive does not exist.
    int select_drive(int drive);
    // The current directory of a drive inside its volume: "\" or "\WORK".
    std::string current_directory(int drive) const;
    // "C:\WORK", "A:\".
    std::string current_directory_text(int drive) const;
    // Changes the current directory of the path's drive; for the current
    // drive of a host folder the host's current directory follows.
    int change_directory(const std::string& path);

    // Resolves a typed path; non-zero for a bad drive or a folder part that
    // does not exist.
    int resolve(const std::string& text, ResolvedPath* out);
    // As resolve, for a directory search: when a name follows the folder
    // part, the folder itself is left for the search to find, which lists
    // it anyway and fails the same way when it is not there.
    int resolve_for_search(const std::string& text, ResolvedPath* out);
    // The DOS form of a host path ("C:\WORK\LONGNA~1"), or false when no
    // drive holds it or it would be longer than 127 characters.
    bool dos_form_of_host_path(const std::string& host_path, std::string* dos_path);
    // The true name of a typed path: the full path it names, the same text
    // whatever drive shows the folder. On a host folder it is the DOS form of
    // its host path on the drive with the shortest root that holds it (C:,
    // the host root, when it does); on an image it is its path on its own
    // drive. Non-zero when the path does not resolve or would not fit.
    int true_name(const std::string& text, std::string* true_name);

    // COMSPEC as a DOS path: the environment's COMSPEC, else Z:\COMMAND.COM;
    // empty when COMSPEC is set but empty.
    std::string comspec() const;
    // The DOS PATH: Z:\ followed by the host PATH's folders in DOS form.
    const std::vector<std::string>& dos_path_list() const;
    // Entry index of the DOS PATH, put in DOS form only as far as asked for;
    // false past its end. A search that stops early costs only the folders
    // it looked at.
    bool dos_path_entry(std::size_t index, std::string* folder) const;

    // The host path of a DOS path that names a file or folder on a host
    // folder drive ("Z:\COMMAND.COM"); false when there is none.
    bool host_path_of(const std::string& text, std::string* host_path);
    // Forgets the listings the volumes keep, so that what other processes
    // changed (a command that ran) is seen.
    void discard_caches();

   private:
    DosWorld();
    int resolve_path(const std::string& text, bool check_last_folder, ResolvedPath* out);
    int drive_holding(const std::string& host_path, bool longest, std::string* dir);
    struct State;
    std::unique_ptr<State> state_;
};

// A world made from this process's own environment, the bundled folder
// (bundled_commands_folder()) and the host's current directory. Non-zero
// with a message when it cannot be made.
int create_process_world(std::unique_ptr<DosWorld>* world, std::string* message);
// The world of this process, made on first use by create_process_world.
// Stops the process with a message when it cannot be made.
DosWorld& dos_world();
// Replaces the process's world (tests, and programs that build their own).
void set_dos_world(std::unique_ptr<DosWorld> world);

// The folder of the bundled commands, found from the running program's own
// location (links resolved): the folder "z" beside the program (the build
// tree), else libexec/dfill/z beside its bin/ (an installed tree), else the
// program's own folder (a bundled command in Z:).
std::string bundled_commands_folder();
// The same for a program at the absolute host path given.
std::string bundled_commands_folder_of(const std::string& program);
