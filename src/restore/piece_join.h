// A file recorded in pieces (a file too large for one diskette) joined again
// into a file written aside in the target: the pieces of the version to
// restore, in number order, each from the first diskette that gives it
// intact (its own size and SHA-256 as its line records them), whatever the
// order the diskettes were given in; then the whole checked against the
// digest its first piece's line records.
#pragma once

#include <string>
#include <vector>

#include "restore/diskette_reader.h"
#include "restore/report.h"
#include "restore/restore_plan.h"
#include "restore/target_tree.h"

// "piece 2 of 3".
std::string piece_text(const RecordedFile& file);

// Why not every piece can be had, piece by piece, before any is read: one
// recorded on none of the diskettes at hand (or only of other contents, as
// when the file changed between its pieces), or only on diskettes that are
// not there, each named. Empty when every piece has a copy on a diskette
// that is there.
std::vector<std::string> pieces_out_of_reach(const std::vector<Diskette>& diskettes,
                                             const RestoreItem& item);

// Joins the pieces into the aside file, which holds nothing yet: true when
// it then holds the whole as recorded; else false, with why in *missing (a
// piece on no diskette that is there) or *failed (a piece, or the whole,
// not as recorded).
bool join_pieces(const std::vector<Diskette>& diskettes, const RestoreItem& item,
                 OpenDiskette* open, const AsideFile& aside, Report* report,
                 std::vector<std::string>* missing, std::vector<std::string>* failed);
