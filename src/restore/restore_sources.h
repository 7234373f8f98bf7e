// The diskettes that dfill-restore is given: a folder (a changer's) stands
// for every record in it, with its image whether or not the image is still
// there (but for records set aside when a new diskette took their image's
// name, which are named and left out); an image stands for itself, with its
// record. A folder that keeps a record at its top (a destination: a stick,
// a staging folder) is one diskette of its own, whose files are the
// folder's, whatever images it may hold among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/records/diskette_record.h"
#include "hostdos/world/dos_world.h"
#include "restore/report.h"

struct Diskette {
    std::string shown;        // the image as the user would name it: "stack/DISK003.IMG"
    std::string image_path;   // empty when no image could belong to the record
    std::string record_path;  // empty when the image's files are taken without one
    bool image_present = false;
    bool folder = false;        // a destination folder: image_path is the folder
    bool serial_known = false;  // the image's boot sector was read
    std::uint32_t image_serial = 0;
    DisketteRecord record;
};

// The diskettes in the order given, a folder's by name. A record is a file
// whose first line names the format; an image in a folder without one beside
// it, or an image named alone, may have its record kept by its serial in the
// user's data folder. What cannot be read is reported, counted and left out;
// a record's bad lines are named and its other lines kept. A record whose
// serial is not its image's is not used for that image: the image's files
// are taken by their names on it, as found there, and the record stands for
// a diskette of its own whose image is not there.
std::vector<Diskette> find_diskettes(const std::vector<std::string>& sources,
                                     const EnvironmentLookup& environment, Report* report);
// Where below the target the diskette's files of unknown origin go, by their
// names on it: "unrecorded/DISK003.IMG".
std::string unrecorded_folder(const Diskette& diskette);
