// The members of HostFile: a host file handed out for reading, removed when
// it was a temporary copy; the lines a store gives a record; the bytes a
// store takes of its source; and the default streaming of a volume's file.
#include "hostdos/volumes/volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/records/record_text.h"

HostFile::HostFile(HostFile&& other) noexcept
    : path(std::move(other.path)), temporary(other.temporary) {
    other.path.clear();
    other.temporary = false;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (temporary && !path.empty())
            remove_temporary_file(path);
        path = std::move(other.path);
        temporary = other.temporary;
        other.path.clear();
        other.temporary = false;
    }
    return *this;
}

HostFile::~HostFile() {
    if (temporary && !path.empty())
        remove_temporary_file(path);
}

std::vector<RecordedFile> store_lines(const std::string& path, const StoreRecord& record,
                                      std::int64_t size, std::int64_t mtime,
                                      const std::string& sha256) {
    std::vector<RecordedFile> lines = record.members;
    if (record.members.empty()) {
        RecordedFile line;
        line.size = size;
        line.mtime = mtime;
        line.sha256 = sha256;
        line.start = record.start.empty() ? "/" : record.start;
        line.host_path = record.host_path;
        line.piece = record.piece;
        lines.push_back(line);
    }
    for (RecordedFile& line : lines) {
        line.name = record_name(path);
        line.line = 0;
    }
    return lines;
}

void record_store(DisketteRecord* kept, const std::string& path, bool replaces,
                  const std::vector<RecordedFile>& lines) {
    if (!replaces)
        record_removed(kept, path);
    record_stored(kept, path, lines);
}

bool bytes_to_store(const StoreSource& source, int fd, StoreBytes* bytes) {
    bytes->start = source.expected.known ? source.expected : source_state_of(fd);
    if (!bytes->start.known ||
        (source.expected.known && source_changed_since(source.expected, fd, "")))
        return false;
    std::int64_t size = static_cast<std::int64_t>(bytes->start.size);
    if (!source.range) {
        bytes->offset = 0;
        bytes->length = size;
        return true;
    }
    bytes->offset = source.offset;
    bytes->length = source.length;
    return source.offset >= 0 && source.length >= 0 && source.offset <= size &&
           source.length <= size - source.offset;
}

int Volume::read_file(const std::string& path, int out_fd, bool* write_failed,
                      std::string* message) {
    *write_failed = false;
    HostFile file;
    int rc = open_for_reading(path, &file, message);
    if (rc != 0)
        return rc;
    int in = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        message->clear();
        return errno == EACCES || errno == EPERM ? dos_access_denied : dos_general_failure;
    }
    int error = send_file_to_end(in, out_fd, write_failed);
    close(in);
    if (error != 0) {
        message->clear();
        return dos_general_failure;
    }
    return 0;
}
