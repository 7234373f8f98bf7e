// The diskette in the destination drive as the run knows it: its serial, a
// hashed set of the archives this run made on it (by their names there, so
// that under /T archives of one base name in two folders are two), the
// files passed over for it, the check after a command that everything
// copied there still is, in whatever folder it lies, and the change to a
// blank one.
#include "fill/diskette.h"

#include <cstring>

#include "catalog/catalog.h"
#include "fill/copy_target.h"
#include "fill/run_diskettes.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

std::uint32_t hash_of(const char* text) {
    std::uint32_t h = 2166136261u;
    for (const char* p = text; *p != '\0'; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= 16777619u;
    }
    return h;
}

// The slot of the archive the target names, or the empty slot where it
// would go; null when the table is full and the archive is not in it. A
// slot holds the first file put in its archive, whose target names it.
const CatalogEntry** archive_slot(const CopyTarget& target) {
    std::uint32_t start = hash_of(target.name) % archive_table_capacity;
    for (int probe = 0; probe < archive_table_capacity; ++probe) {
        const CatalogEntry** slot =
            &program_state.archive_files[(start + probe) % archive_table_capacity];
        if (*slot == nullptr ||
            std::strcmp(copy_target(program_state.dest, *slot).name, target.name) == 0)
            return slot;
    }
    return nullptr;
}

void forget_archives() {
    for (const CatalogEntry*& slot : program_state.archive_files) slot = nullptr;
    program_state.archive_count = 0;
}

}  // namespace

int read_diskette_serial(const char* destination, std::uint32_t* serial) {
    *serial = 0;
    return get_media_id(static_cast<unsigned char>(destination[0]) - 64, serial);
}

void note_diskette_in_drive() {
    std::uint32_t serial = 0;
    read_diskette_serial(program_state.dest, &serial);
    if (serial == program_state.diskette_serial)
        return;
    program_state.diskette_serial = serial;
    forget_archives();
    take_back_passed_over();
}

int archive_made_here(const CopyTarget& target) {
    const CatalogEntry** slot = archive_slot(target);
    return slot != nullptr && *slot != nullptr;
}

// A full table keeps what it holds: an archive left out of it is only
// passed over later, never added to blindly.
void note_archive_made(const CatalogEntry* entry, const CopyTarget& target) {
    const CatalogEntry** slot = archive_slot(target);
    if (slot == nullptr || *slot != nullptr ||
        program_state.archive_count + 1 >= archive_table_capacity)
        return;
    *slot = entry;
    ++program_state.archive_count;
}

void take_back_passed_over() {
    for (CatalogEntry* e = program_state.file_list;
         e != nullptr && program_state.passed_over_count > 0; e = e->next) {
        if (e->status != PassedOver)
            continue;
        set_entry_status(e, NotCopied);
        --program_state.passed_over_count;
    }
    program_state.passed_over_count = 0;
}

void put_back_lost_files(std::uint32_t before) {
    std::uint32_t now = 0;
    if (read_diskette_serial(program_state.dest, &now) != 0 || now != before)
        return;
    // The archives still there are made anew from the files found.
    forget_archives();
    program_state.diskette_serial = now;
    for (CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != Copied || e->serial != before)
            continue;
        const CopyTarget target = copy_target(program_state.dest, e);
        if (!copy_present(target, e)) {
            note_taken_off_diskette(e);
            set_entry_status(e, NotCopied);
            continue;
        }
        if (target.archive)
            note_archive_made(e, target);
    }
}

int run_watching_diskette(const char* line) {
    std::uint32_t before = 0;
    bool known = read_diskette_serial(program_state.dest, &before) == 0;
    int status = run_command(line);
    if (known)
        put_back_lost_files(before);
    return status;
}

int put_in_blank_diskette() {
    std::uint32_t before = 0;
    read_diskette_serial(program_state.dest, &before);
    format_text(program_state.command_line, "dothework %s /u", program_state.dest);
    run_watching_diskette(program_state.command_line);
    std::uint32_t after = before;
    return read_diskette_serial(program_state.dest, &after) == 0 && after != before ? 0 : 1;
}
