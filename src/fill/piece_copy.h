// The copy of a piece of a file in pieces (/L): its target on the diskette,
// named after the file's 8.3 base name with the piece's number as the
// extension (REPORT.001), and the bundled PIECE command that stores it.
// Under /Z a piece is stored as a plain file all the same: an archive's
// size cannot be known before it is written.
#pragma once

#include "state/program_state.h"

struct CatalogEntry;
struct CopyTarget;

// Aliases tried before a piece's name is given up on a diskette.
constexpr int most_piece_aliases = 999;

// The piece's name on a diskette: BASE.NNN for alias 0, else BASE~K.NNN
// with the base cut to keep 8 characters.
using PieceName = char[dos_name_length + 1];
void piece_name(const char* base, int number, int alias, PieceName& name);
// The piece's name on a diskette where taken(name) tells which names are
// held there: BASE.NNN, or the first alias of it that nothing holds. False,
// with BASE.NNN, when every alias is taken.
template <typename Taken>
bool free_piece_name(const char* base, int number, Taken taken, PieceName& name) {
    for (int alias = 0; alias <= most_piece_aliases; ++alias) {
        piece_name(base, number, alias, name);
        if (!taken(name))
            return true;
    }
    piece_name(base, number, 0, name);
    return false;
}

// The target of the piece in the entry's destination folder: once Copied,
// the name it was stored under; else BASE.NNN, or where anything holds
// that name on the diskette, the first alias BASE~K.NNN (the base cut so
// that the name keeps 8 characters) that nothing holds, so that no name
// there is ever replaced. When every name tried is taken, the target is
// BASE.NNN, which the fill then finds taken.
CopyTarget piece_target(const char* destination, const CatalogEntry* entry);
// Builds "piece C:\SRC\REPORT.PDF  A:REPORT.001 /P:1 /L:1457663" in
// command_line: the source, two blanks, the target, the piece's number and
// the bytes of every piece but the last. 0 when it would not fit (nothing
// is to be run then), else 1.
int format_piece_command(const CatalogEntry* entry, const CopyTarget& target);
