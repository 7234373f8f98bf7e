// The run's diskettes in ProgramState: a table in the order the run first
// copied to each, looked up by serial, the last one used first (a fill
// copies to one diskette after another).
#include "fill/run_diskettes.h"

#include <cstring>

#include "catalog/catalog.h"
#include "platform/dos.h"
#include "state/program_state.h"

static_assert(run_diskette_name_capacity == diskette_name_capacity,
              "a name as the platform gives it");

namespace {

RunDiskette* find_diskette(std::uint32_t serial) {
    int kept = program_state.run_diskette_count < run_diskettes_capacity
                   ? program_state.run_diskette_count
                   : run_diskettes_capacity;
    int last = program_state.run_diskette_last;
    if (last < kept && program_state.run_diskettes[last].serial == serial)
        return &program_state.run_diskettes[last];
    for (int i = 0; i < kept; ++i)
        if (program_state.run_diskettes[i].serial == serial) {
            program_state.run_diskette_last = i;
            return &program_state.run_diskettes[i];
        }
    return nullptr;
}

// A diskette the run copies to for the first time, named as the drive
// tells it now: it is the one in the drive.
RunDiskette* add_diskette(std::uint32_t serial) {
    int index = program_state.run_diskette_count++;
    if (index >= run_diskettes_capacity)
        return nullptr;
    RunDiskette* d = &program_state.run_diskettes[index];
    d->serial = serial;
    d->files = 0;
    d->bytes = 0;
    char name[diskette_name_capacity];
    if (get_diskette_name(static_cast<unsigned char>(program_state.dest[0]) - 64, name) != 0)
        std::strcpy(name, "?");
    std::memcpy(d->name, name, sizeof d->name);
    program_state.run_diskette_last = index;
    return d;
}

}  // namespace

void note_copied_to_diskette(const CatalogEntry* entry) {
    RunDiskette* d = find_diskette(entry->serial);
    if (d == nullptr)
        d = add_diskette(entry->serial);
    if (d == nullptr)
        return;
    ++d->files;
    d->bytes += entry->find_record.size;
}

void note_taken_off_diskette(const CatalogEntry* entry) {
    RunDiskette* d = find_diskette(entry->serial);
    if (d == nullptr)
        return;
    --d->files;
    d->bytes -= entry->find_record.size;
}

int diskettes_filled() {
    int kept = program_state.run_diskette_count < run_diskettes_capacity
                   ? program_state.run_diskette_count
                   : run_diskettes_capacity;
    int filled = program_state.run_diskette_count - kept;
    for (int i = 0; i < kept; ++i)
        if (program_state.run_diskettes[i].files > 0)
            ++filled;
    return filled;
}

const RunDiskette* run_diskette(std::uint32_t serial) {
    RunDiskette* d = find_diskette(serial);
    return d != nullptr && d->files > 0 ? d : nullptr;
}
