// find_on_stack of dos.h: the files a changer's stack already holds, from
// the records beside its images, read once for each drive at its first
// question and kept for the rest of the run (a run that resumes a stack
// asks once for every file it catalogued).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "hostdos/names/dos_time.h"
#include "hostdos/records/stack_files.h"
#include "hostdos/volumes/image_volume.h"
#include "hostdos/world/dos_world.h"
#include "platform/dos.h"

namespace {

struct DriveStack {
    std::string folder;
    StackFiles files;
};
std::unique_ptr<DriveStack> stacks[26];

// The stack of the drive's changer, read at the first question about its
// folder; null for a drive that holds no changer.
const DriveStack* stack_of(int drive) {
    if (drive < 1 || drive > 26)
        return nullptr;
    std::string folder;
    Volume* volume = dos_world().volume(drive);
    if (!volume || !changer_folder(volume, &folder))
        return nullptr;
    std::unique_ptr<DriveStack>& kept = stacks[drive - 1];
    if (kept && kept->folder == folder)
        return kept.get();
    kept = std::make_unique<DriveStack>();
    kept->folder = folder;
    kept->files = load_stack_files(folder);
    return kept.get();
}

// The file's host path and its modification time now, when it is still
// the file the search reported (its size, and its time as DOS packs it).
bool file_as_catalogued(const char* path, std::int64_t size, std::uint16_t time, std::uint16_t date,
                        std::string* host_path, std::int64_t* mtime) {
    struct stat st;
    if (!dos_world().host_path_of(path, host_path) || stat(host_path->c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_size != size)
        return false;
    std::uint16_t time_now = 0, date_now = 0;
    pack_dos_time(st.st_mtim.tv_sec, &time_now, &date_now);
    *mtime = st.st_mtim.tv_sec;
    return time_now == time && date_now == date;
}

}  // namespace

int find_on_stack(int drive, const char* start_dir, const char* path, std::int64_t size,
                  std::uint16_t time, std::uint16_t date, const StackPiece* piece,
                  StackPlace* where) {
    const DriveStack* stack = stack_of(drive);
    if (!stack || stack->files.by_host_path.empty())
        return 1;
    StackFileQuery query;
    query.size = size;
    if (!file_as_catalogued(path, size, time, date, &query.host_path, &query.mtime) ||
        !dos_world().host_path_of(start_dir, &query.start))
        return 1;
    RecordedPiece wanted;
    if (piece) {
        wanted.number = piece->number;
        wanted.count = piece->count;
        wanted.offset = piece->offset;
        query.piece = &wanted;
        query.piece_size = piece->size;
    }
    const StackFileCopy* copy = find_stack_file(stack->files, query);
    if (!copy)
        return 1;
    where->number = copy->number;
    where->serial = copy->serial;
    std::size_t length = std::min(copy->image.size(), sizeof where->name - 1);
    std::memcpy(where->name, copy->image.data(), length);
    where->name[length] = '\0';
    return 0;
}
