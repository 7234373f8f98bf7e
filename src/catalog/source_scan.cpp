// The source scan. The walk keeps one search open per folder level, each in
// its own FindRecord, and shares scan_path between levels, since a search
// needs its pattern only to start. Paths and patterns are joined with a
// backslash and normalised; one that would not fit its 128-character text is
// not used but noted, and what depends on it is left out. So are a folder
// that cannot be listed, a file that cannot be read, a folder or file for
// which no memory could be had, a link to a folder (not followed), a link
// that leads nowhere, and a diskette changer's folder or its images and
// records, which can never fit and change as the run fills them: each is
// named before the first menu instead of being missed without a word.
#include "catalog/source_scan.h"

#include <cstring>

#include "catalog/catalog.h"
#include "catalog/left_out.h"
#include "catalog/normalize_path.h"
#include "catalog/pieces.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

constexpr int search_every_entry = 0xFF;

// Room to join any folder, name and pattern before normalising.
using JoinBuffer = char[2 * left_out_text_capacity];

// Joins the pieces into join, normalises it, and copies it into out when it
// fits there. 0 when it does not fit (out is then left empty).
template <typename... Pieces>
int join_normalized(char (&out)[path_capacity], JoinBuffer& join, const char* format,
                    const Pieces&... pieces) {
    out[0] = '\0';
    if (format_text(join, format, pieces...) != 0)
        return 0;
    normalize_path(join);
    return format_text(out, "%s", join) == 0;
}

// The search results that say nothing was found: no match, or no such
// folder (a pattern may name a folder of its own, which most folders lack).
// Any other failure means the folder could not be listed.
bool found_nothing(int result) {
    return result == 2 || result == 3 || result == 18;
}

// Notes the path the pieces join into, normalised, as left out.
template <typename... Pieces>
void note_joined(LeftOutReason reason, const char* format, const Pieces&... pieces) {
    JoinBuffer shown;
    format_text(shown, format, pieces...);
    normalize_path(shown);
    note_left_out(shown, reason);
}

// The folder of a search pattern, for the report: the pattern without its
// last part.
void note_unlistable(JoinBuffer& pattern) {
    char* cut = std::strrchr(pattern, '\\');
    if (cut != nullptr && cut > pattern && cut[-1] != ':')
        *cut = '\0';
    else if (cut != nullptr)
        cut[1] = '\0';
    note_left_out(pattern, Unreadable);
}

// Why a file search names a match instead of cataloguing it, by what it is
// on the host: a link that leads nowhere, an image or record of a diskette
// changer. -1 when it is not named here.
int left_out_by_kind(const FindRecord& record) {
    if (record.host_kind == host_broken_link)
        return BrokenLink;
    if (record.host_kind == host_changer_part && !(record.attribute & attr_directory))
        return ChangerPart;
    return -1;
}

}  // namespace

int admits_attribute(unsigned char attribute) {
    // A folder is never a file, whatever else its attribute holds.
    if (attribute & attr_directory)
        return 0;
    switch (attribute) {
        case attr_read_only:
        case attr_hidden:
        case attr_system:
        case attr_volume_label:
        case attr_directory:
        case attr_volume_label | attr_archive:
            return 0;
        default:
            return 1;  // 0x20 and every other combination
    }
}

namespace {

// One level of the walk; 0 when its folder could not be listed (it has been
// noted then), else 1.
int walk_folder(const char* directory, const char* pattern) {
    JoinBuffer join;
    if (!join_normalized(program_state.scan_path, join, "%s\\%s", directory, pattern)) {
        note_left_out(join);
        return 1;
    }
    FindRecord record;
    int result = find_first(program_state.scan_path, search_every_entry, &record);
    if (!found_nothing(result) && result != 0) {
        format_text(join, "%s", program_state.scan_path);
        note_unlistable(join);
        return 0;
    }
    while (result == 0) {
        bool walked = record.attribute == attr_directory && record.name[0] != '.';
        if (walked && record.host_kind == host_changer_part) {
            // A diskette changer's folder holds the diskettes being filled.
            note_joined(ChangerPart, "%s\\%s", directory, record.name);
        } else if (record.host_kind == host_folder_link && !(record.attribute & attr_hidden)) {
            // Not followed; a hidden one is left alone, as hidden folders are.
            note_joined(FolderLink, "%s\\%s", directory, record.name);
        } else if (walked) {
            // The level's own text for the folder it descends into; it is
            // kept as joined, as the folder's entry keeps its path.
            char subdirectory[path_capacity];
            if (format_text(subdirectory, "%s\\%s", directory, record.name) != 0) {
                note_joined(TooLong, "%s\\%s", directory, record.name);
            } else if (add_directory_entry(directory, &record)) {
                // Its files are not searched when it could not be listed:
                // it is named once, as left out.
                CatalogEntry* folder = program_state.dir_list;
                if (!walk_folder(subdirectory, pattern))
                    folder->status = Skipped;
            } else {
                // Without its entry its own files are never searched; the
                // folders below it still are.
                note_joined(NoMemory, "%s\\%s", directory, record.name);
                walk_folder(subdirectory, pattern);
            }
        }
        result = find_next(&record);
    }
    return 1;
}

}  // namespace

void scan_subdirectories(const char* directory, const char* pattern) {
    walk_folder(directory, pattern);
}

void collect_directory_files(const char* directory, const char* subdirectory, const char* pattern) {
    char text[path_capacity];
    JoinBuffer join;
    if (!join_normalized(text, join, "%s\\%s\\%s", directory, subdirectory, pattern)) {
        note_left_out(join);
        return;
    }
    FindRecord record;
    int result = find_first(text, search_every_entry, &record);
    if (!found_nothing(result) && result != 0) {
        format_text(join, "%s", text);
        note_unlistable(join);
        return;
    }
    // The folder's text replaces the pattern at the first file catalogued or
    // named; it is the same for every file, and cataloguing leaves it as it
    // is.
    bool folder_made = false;
    bool folder_fits = false;
    while (result == 0) {
        int reason = left_out_by_kind(record);
        // A link to a folder is never a file, whatever its attribute; the
        // walk names it.
        bool admitted = record.host_kind != host_folder_link && admits_attribute(record.attribute);
        if (reason >= 0 || admitted) {
            if (!folder_made) {
                folder_fits = join_normalized(text, join, "%s\\%s", directory, subdirectory);
                folder_made = true;
            }
            if (!folder_fits) {
                // Only reachable when the folder alone is longer than its
                // search pattern; the file is named in full.
                note_joined(TooLong, "%s\\%s\\%s", directory, subdirectory, record.name);
            } else if (reason >= 0) {
                note_joined(static_cast<LeftOutReason>(reason), "%s\\%s", text, record.name);
            } else if (record.unreadable) {
                note_joined(Unreadable, "%s\\%s", text, record.name);
            } else if (!add_catalogued_file(text, &record)) {
                note_joined(NoMemory, "%s\\%s", text, record.name);
            }
        }
        result = find_next(&record);
    }
}

void collect_subdirectory_files(const char* pattern) {
    for (const CatalogEntry* e = program_state.dir_list; e != nullptr; e = e->next)
        if (e->status != Skipped)
            collect_directory_files(e->dir_path, e->find_record.name, pattern);
}
