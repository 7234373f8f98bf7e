// The volume of a host folder: its folders and files under their DOS names,
// with attributes from the host's file modes, free space from statvfs, and
// files stored whole or not at all; a destination's record kept in step. Listings are kept per host
// folder and made again when the folder's modification time changes, when this volume changes the
// folder, or when discard_cache() is called (after a command ran). A listing holds the folder's
// names as read; an entry is stat'ed only when its figures are asked for, and the folder's
// short-name table is built only for a full listing or a name that needs it, never for a plain 8.3
// lookup. A walk through a tree (a folder listed in full after its parent) has the folders it goes
// to next read ahead on threads of the volume's own, used only while each folder is still as it was
// read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostdos/volumes/volume.h"

struct HostFolderOptions {
    bool read_only = false;  // the drive of the bundled commands
    // The folders of the diskette changers, as canonical host paths: a
    // directory search flags them, and the images and records in them.
    std::vector<std::string> changer_folders;
    // A destination (a folder a drive setting names): it keeps a record at
    // its top of the files stored in it (folder_record.h), which follows
    // every change of the folder as a diskette's record does.
    bool keeps_record = false;
};

// A volume over the host folder root (made absolute and canonical where it
// exists). A missing folder still gives a volume whose operations fail.
std::unique_ptr<Volume> make_host_folder_volume(const std::string& root,
                                                const HostFolderOptions& options = {});
