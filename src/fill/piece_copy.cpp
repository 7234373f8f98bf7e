// The target and the command of a piece. Aliases are made as DOS makes
// them for a long name: the base cut short, a tilde and a number, the
// extension kept; each is looked for on the diskette with the system's own
// directory search before it is used.
#include "fill/piece_copy.h"

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/pieces.h"
#include "fill/copy_target.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

void piece_name(const char* base, int number, int alias, PieceName& name) {
    char tail[8] = "";
    if (alias > 0)
        format_text(tail, "~%d", alias);
    int keep = static_cast<int>(base_name_length - std::strlen(tail));
    char cut[base_name_length + 1];
    format_text(cut, "%s", base);
    if (static_cast<int>(std::strlen(cut)) > keep)
        cut[keep] = '\0';
    // The extension in three digits, as the formats have no zero padding.
    const char* zeros = number < 10 ? "00" : number < 100 ? "0" : "";
    format_text(name, "%s%s.%s%d", cut, tail, zeros, number);
}

CopyTarget piece_target(const char* destination, const CatalogEntry* entry) {
    CopyTarget target{};
    split_base_name(entry->find_record.name, target.base);
    destination_folder(destination, entry, target.folder);
    if (entry->piece->target[0] != '\0') {
        format_text(target.name, "%s%s", destination, entry->piece->target);
        return target;
    }
    auto taken = [&](const char* name) {
        format_text(target.name, "%s%s", target.folder, name);
        FindRecord found;
        return find_target(target, &found) == 0;
    };
    PieceName name;
    free_piece_name(target.base, entry->piece->number, taken, name);
    format_text(target.name, "%s%s", target.folder, name);
    return target;
}

int format_piece_command(const CatalogEntry* entry, const CopyTarget& target) {
    return format_text(program_state.command_line, "piece %s\\%s  %s /P:%d /L:%ld", entry->dir_path,
                       entry->find_record.name, target.name, entry->piece->number,
                       entry->piece->file->piece_bytes) == 0;
}
