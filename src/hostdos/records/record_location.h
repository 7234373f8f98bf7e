// Where a diskette image's record lives: beside the image, or for a real
// drive, which holds whichever diskette is in it, by the diskette's serial
// in the user's data folder; and where a host folder that files are copied
// to (a USB stick, a staging folder) keeps its own: at its top.
#pragma once

#include <cstdint>
#include <string>

#include "hostdos/host/environment.h"

// DISKnnn.TXT beside a changer image DISKnnn.IMG; X.IMG.TXT beside any other
// image file X.IMG. A block device's record is kept by the diskette's serial
// in the user's data folder ($XDG_DATA_HOME/dfill/records/D15C0001.TXT, else
// under ~/.local/share); empty (no record) for a diskette without a serial,
// or when there is no data folder.
std::string diskette_record_path(const std::string& image_path, std::uint32_t serial,
                                 const EnvironmentLookup& environment);
// The record of the diskette of that serial in the user's data folder, as a
// block device's is kept; empty for serial 0 or no data folder.
std::string diskette_record_by_serial(std::uint32_t serial, const EnvironmentLookup& environment);
// The image that a record file beside it belongs to (the reverse of the
// above for files in a folder); empty for a name that is no record's.
std::string diskette_image_for_record(const std::string& record_path);

// The record a host folder keeps of the files stored in it, at its top, under
// a name that no listing of a host folder shows: DOS never sees it.
constexpr const char folder_record_name[] = ".dfill-record.txt";
std::string folder_record_path(const std::string& folder);
