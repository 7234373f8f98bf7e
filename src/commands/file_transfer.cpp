// One file copied or read through, with the checks DOS makes first.
#include "commands/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/file_set.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

// True when the target names the very host file the source reads from, as
// when two drives show the same folder.
static bool same_host_file(const std::string& source_path, const FileTarget& target) {
    std::string folder = target.volume->host_path(target.dir);
    if (folder.empty())
        return false;
    DosEntry existing;
    if (target.volume->stat_entry(join_dos_path(target.dir, target.name), &existing) != 0)
        return false;
    struct stat a, b;
    if (stat(source_path.c_str(), &a) != 0 ||
        stat((folder + "/" + existing.host_name).c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static std::string read_fault(int drive) {
    return std::string(msg::read_error) + " drive " + static_cast<char>('A' + drive - 1);
}

static int open_source(const std::string& path, int drive, std::string* message) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        *message = errno == EACCES || errno == EPERM ? msg::access_denied : read_fault(drive);
    return fd;
}

int open_copy_source(Volume* source, int source_drive, const std::string& dir,
                     const DosEntry& entry, const FileTarget& target, HostFile* file,
                     std::string* message) {
    if (source_drive == target.drive && dir == target.dir && entry.dos_name == target.name) {
        *message = msg::onto_itself;
        return dos_file_exists;
    }
    int rc = source->open_for_reading(join_dos_path(dir, entry.dos_name), file, message);
    if (rc != 0)
        return rc;
    if (same_host_file(file->path, target)) {
        *message = msg::onto_itself;
        return dos_file_exists;
    }
    int fd = open_source(file->path, source_drive, message);
    if (fd < 0)
        return dos_access_denied;
    close(fd);
    return 0;
}

int copy_one_file(Volume* source, int source_drive, const std::string& dir, const DosEntry& entry,
                  const FileTarget& target, std::string* message) {
    HostFile file;
    int rc = open_copy_source(source, source_drive, dir, entry, target, &file, message);
    if (rc != 0)
        return rc;
    return target.volume->store_file(target.dir, target.name, target.host_name, file.path,
                                     entry.mtime, record_origin(target.start, source, dir, entry),
                                     message);
}

int read_file_through(Volume* source, int drive, const std::string& path, std::string* message) {
    // Straight to the null device: the bytes are read, and nothing is copied
    // on the way (no temporary file for a file on an image).
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) {
        *message = read_fault(drive);
        return dos_general_failure;
    }
    bool write_failed = false;
    message->clear();
    int rc = source->read_file(path, null_fd, &write_failed, message);
    close(null_fd);
    if (rc != 0 && message->empty())
        *message = rc == dos_access_denied ? msg::access_denied : read_fault(drive);
    return rc;
}

int place_target(DosWorld& world, int rc, const ResolvedPath& path, FileTarget* target,
                 std::string* file_name, std::string* message) {
    target->volume = rc == 0 ? world.volume(path.drive) : nullptr;
    if (target->volume == nullptr) {
        *message = rc == dos_invalid_drive || rc == 0 ? msg::invalid_drive : msg::invalid_path;
        return 1;
    }
    target->drive = path.drive;
    target->dir = path.dir;
    file_name->clear();
    if (path.name.empty())
        return 0;
    DosEntry existing;
    std::string joined = join_dos_path(path.dir, path.name);
    if (target->volume->stat_entry(joined, &existing) == 0 &&
        (existing.attribute & dos_attr_directory))
        target->dir = joined;
    else
        *file_name = path.name;
    return 0;
}
