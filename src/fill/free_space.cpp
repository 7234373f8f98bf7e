// Reading the free space: bytes per sector times available clusters times
// sectors per cluster, from the platform's widened figures, of the drive
// and, under /T, of the folder a copy goes into; and, when the reading
// fails, why, so that a drive that cannot be read is never taken for a full
// diskette.
#include "fill/free_space.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

// The product, held at the largest count when it would not fit.
std::int64_t free_bytes_of(const DiskFreeSpace& space) {
    constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
    std::uint64_t bytes = space.bytes_per_sector;
    for (std::uint64_t factor :
         {space.available_clusters, static_cast<std::uint64_t>(space.sectors_per_cluster)}) {
        if (factor != 0 && bytes > most / factor)
            return static_cast<std::int64_t>(most);
        bytes *= factor;
    }
    return static_cast<std::int64_t>(bytes);
}

int drive_of(const char* destination) {
    return static_cast<unsigned char>(destination[0]) - 64;
}

// A blank diskette of the drive holds all its clusters: what a file must be
// smaller than to be copied at all.
void note_blank_diskette(const DiskFreeSpace& space) {
    DiskFreeSpace all = space;
    all.available_clusters = space.total_clusters;
    program_state.blank_bytes = free_bytes_of(all);
    all.available_clusters = 1;
    program_state.cluster_bytes = free_bytes_of(all);
}

// The drive's figures. Under /T a copy may go into a folder while the root
// has no slot left, so the drive's free clusters count whatever its root
// holds; a flat copy can land only in a root with a slot, so without /T a
// full root reads 0, as DOS reports it.
int read_drive_figures(const char* destination, DiskFreeSpace* space) {
    if (!program_state.keep_trees)
        return get_disk_free_space(drive_of(destination), space);
    const char drive_alone[] = {destination[0], ':', '\0'};
    return get_folder_free_space(drive_alone, space);
}

}  // namespace

std::int64_t query_free_space(const char* destination) {
    clear_screen();
    place_cursor(1, 1);
    print_text("Checking free space on %s", destination);
    DiskFreeSpace space{};
    if (read_drive_figures(destination, &space) != 0)
        return 0;
    std::int64_t free_bytes = free_bytes_of(space);
    note_blank_diskette(space);
    place_cursor(1, 1);
    print_text("%-4s reports %12ld bytes available", destination, free_bytes);
    return free_bytes;
}

void note_blank_layout(const BlankDiskette& blank) {
    program_state.blank_bytes = blank.cluster_bytes * blank.clusters;
    program_state.cluster_bytes = blank.cluster_bytes;
}

int read_blank_diskette(const char* destination) {
    // A plan reads no diskette: the drive tells what its blank ones hold.
    if (program_state.plan_only) {
        BlankDiskette blank{};
        if (get_blank_diskette(drive_of(destination), &blank) != 0)
            return 1;
        note_blank_layout(blank);
        return 0;
    }
    DiskFreeSpace space{};
    if (get_disk_free_space(drive_of(destination), &space) != 0)
        return 1;
    note_blank_diskette(space);
    return 0;
}

int free_space_failure(const char* destination, char (&text)[drive_failure_capacity]) {
    return get_drive_failure(drive_of(destination), text) == 0;
}

std::int64_t query_folder_room(const char* folder) {
    // A folder given as a drive alone (A:) is the drive's current folder,
    // which the drive alone would not tell.
    char path[target_name_capacity + 2];
    std::size_t length = std::strlen(folder);
    bool drive_alone = length > 0 && folder[length - 1] == ':';
    if (format_text(path, drive_alone ? "%s.\\" : "%s", folder) != 0)
        return 0;
    DiskFreeSpace space{};
    if (get_folder_free_space(path, &space) != 0)
        return 0;
    return free_bytes_of(space);
}
