// Moving one file's bytes between volumes: a copy stored whole or not at
// all (the volume writes it aside and renames it into place), and a read of
// a file through to nowhere, as COPY to NUL does.
#pragma once

#include <string>

#include "hostdos/volumes/volume.h"

class DosWorld;
struct ResolvedPath;

struct FileTarget {
    Volume* volume = nullptr;
    int drive = 0;
    std::string dir;
    std::string name;       // the DOS name to store under
    std::string host_name;  // the name on a host folder
    std::string start;      // the host folder the command runs in, for a diskette's record
};

// The volume, drive and folder of a destination that resolved with rc to
// path: the path's folder, or the folder its last part names when that is
// one, *file_name then empty; else *file_name is that last part (a name to
// store under, or a pattern). Non-zero with DOS's message ("Invalid drive",
// "Invalid path") when no volume holds it.
int place_target(DosWorld& world, int rc, const ResolvedPath& path, FileTarget* target,
                 std::string* file_name, std::string* message);

// Copies the file `name` of folder `dir` of the source volume to the
// target, keeping its time; a diskette's record notes where it came from.
// A copy onto the file itself is refused with
// dos_file_exists and "File cannot be copied onto itself"; a copy that does
// not fit with dos_insufficient_space and nothing left behind; a copy onto a
// read-only, hidden or system file, or of a source that changes while it is
// read, as the target volume refuses it (see Volume::store_file).
int copy_one_file(Volume* source, int source_drive, const std::string& dir, const DosEntry& entry,
                  const FileTarget& target, std::string* message);
// The source of such a copy as a host file to read, once the checks
// copy_one_file makes before it stores have passed: a copy onto the file
// itself refused with dos_file_exists, a file this user may not read with
// dos_access_denied, each with its message.
int open_copy_source(Volume* source, int source_drive, const std::string& dir,
                     const DosEntry& entry, const FileTarget& target, HostFile* file,
                     std::string* message);
// Reads the file through and discards its bytes, with no copy kept anywhere.
int read_file_through(Volume* source, int drive, const std::string& path, std::string* message);
