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
#include "hostdos/volumes/volume.h"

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
    change->serial = folder_serial(root);
    if (access(root.c_str(), W_OK) != 0) {
        *message = "The record " + change->path + " cannot be written: " + std::strerror(errno);
        return dos_general_failure;
    }
    return dos_ok;
}

int load_folder_record(FolderRecordChange* change, std::string* message) {
    if (change->whole)
        return dos_ok;
    if (!load_record_for_change(change->path, change->serial, &change->record, message))
        return dos_general_failure;
    change->loaded = change->record;
    change->whole = true;
    return dos_ok;
}

int ready_for_new_file(FolderRecordChange* change, const std::string& name, std::string* message) {
    if (record_takes_appended_file(change->path, change->serial, name, &change->end))
        return dos_ok;
    return load_folder_record(change, message);
}

void folder_record_store(FolderRecordChange* change, const std::string& path, bool replaces,
                         const std::vector<RecordedFile>& lines) {
    if (change->whole)
        record_store(&change->record, path, replaces, lines);
    else
        change->appended.insert(change->appended.end(), lines.begin(), lines.end());
}

bool end_folder_change(const FolderRecordChange& change, std::string* message) {
    // A host folder's files go through the page cache unflushed, and so does
    // its record.
    if (!change.whole)
        return append_file_lines(change.path, change.end, change.appended, message, false);
    return save_diskette_record_change(change.path, change.loaded, change.record, message, false);
}
