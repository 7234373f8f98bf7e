// The record at the top of a host folder around a change (see folder_record.h).
#include "hostdos/volumes/folder_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostdos/host/file_lock.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/names/stable_hash.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"

FolderRecordChange::~FolderRecordChange() {
    if (lock_fd >= 0)
        close(lock_fd);
}

std::uint32_t folder_serial(const std::string& root) {
    std::uint32_t serial = 0;
    if (read_record_serial(folder_record_path(root), &serial))
        return serial;
    return fnv1a(root);
}

int begin_folder_change(const std::string& root, FolderRecordChange* change, std::string* message) {
    change->lock_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (change->lock_fd < 0 || !lock_file(change->lock_fd, true)) {
        bool busy = errno == EWOULDBLOCK;
        *message = busy ? "Not ready writing drive: folder " + root +
                              " is busy (another program is using it)"
                        : "General failure writing drive: " + root + ": " + std::strerror(errno);
        return busy ? dos_drive_busy : dos_general_failure;
    }
    change->path = folder_record_path(root);
    if (!load_record_for_change(change->path, folder_serial(root), &change->record, message))
        return dos_general_failure;
    change->loaded = change->record;
    if (access(root.c_str(), W_OK) != 0) {
        *message = "The record " + change->path + " cannot be written: " + std::strerror(errno);
        return dos_general_failure;
    }
    return dos_ok;
}

bool end_folder_change(const FolderRecordChange& change, std::string* message) {
    // A host folder's files go through the page cache unflushed, and so does
    // its record.
    return save_diskette_record_change(change.path, change.loaded, change.record, message, false);
}
