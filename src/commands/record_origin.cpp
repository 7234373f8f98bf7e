// The origin of a stored file for a diskette's record (see record_origin.h).
#include "commands/record_origin.h"

#include "hostdos/world/dos_world.h"

namespace {

bool lies_below(const std::string& path, const std::string& folder) {
    if (folder == "/")
        return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

std::string command_start_folder(Session& session) {
    DosWorld& world = *session.world;
    int drive = world.current_drive();
    Volume* volume = world.volume(drive);
    if (volume == nullptr || volume->kind() != VolumeKind::HostFolder)
        return std::string();
    return volume->host_path(world.current_directory(drive));
}

StoreRecord record_origin(const std::string& start, Volume* volume, const std::string& dir,
                          const DosEntry& entry) {
    StoreRecord record;
    std::string folder =
        volume != nullptr && volume->kind() == VolumeKind::HostFolder ? volume->host_path(dir) : "";
    if (!folder.empty() && folder[0] == '/' && !entry.host_name.empty())
        record.host_path = folder == "/" ? "/" + entry.host_name : folder + "/" + entry.host_name;
    if (record.host_path.empty())
        record.start = start.empty() ? "/" : start;
    else
        record.start = !start.empty() && lies_below(record.host_path, start)
                           ? start
                           : folder_of(record.host_path);
    return record;
}
