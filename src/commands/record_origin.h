// Where a file that a command stores came from, as the record beside a
// diskette keeps it: the source's host path, and the host folder the command
// runs in, below which the file is to come back.
#pragma once

#include <string>

#include "commands/session.h"
#include "hostdos/volumes/volume.h"

// The host folder of the current folder of the current drive; empty when
// that drive is no host folder.
std::string command_start_folder(Session& session);

// What the record is to say of the file `entry` of folder `dir` of a volume
// stored by a command that runs in `start`: its host path (none for a file of
// a diskette), and start, or the file's own host folder when the file does
// not lie below start, so that it can come back under its name; "/" when
// neither is known.
StoreRecord record_origin(const std::string& start, Volume* volume, const std::string& dir,
                          const DosEntry& entry);
