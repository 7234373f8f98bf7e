// Files and archive members read out of a locked diskette image (see
// diskette_reader.h). An archive is first copied out of the image into an
// unnamed temporary file, which libzip then reads.
#include "restore/diskette_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/records/record_text.h"
#include "hostdos/volumes/host_folder_volume.h"

namespace {

std::string dos_name(const std::string& record_name) {
    std::string path = "\\";
    for (char c : record_name) path += c == '/' ? '\\' : c;
    return path;
}

// The file `name` of a destination folder: absent when it is not there (or
// is a folder).
ReadResult find_folder_file(const OpenDiskette& open, const std::string& name, std::string* why) {
    DosEntry entry;
    int rc = open.folder->stat_entry(dos_name(name), &entry);
    if (rc == dos_ok && !(entry.attribute & dos_attr_directory))
        return ReadResult::copied;
    *why = open.shown + " holds no " + name;
    return rc == dos_ok || rc == dos_file_not_found || rc == dos_path_not_found
               ? ReadResult::absent
               : ReadResult::failed;
}

// Writes the bytes of a destination folder's file to out_fd.
ReadResult copy_folder_file(const OpenDiskette& open, const std::string& name, int out_fd,
                            std::string* why) {
    ReadResult found = find_folder_file(open, name, why);
    if (found != ReadResult::copied)
        return found;
    bool write_failed = false;
    std::string message;
    if (open.folder->read_file(dos_name(name), out_fd, &write_failed, &message) == dos_ok)
        return ReadResult::copied;
    *why = write_failed ? std::string("cannot write: ") + std::strerror(errno)
                        : name + " on " + open.shown + " cannot be read" +
                              (message.empty() ? std::string() : ": " + message);
    return ReadResult::failed;
}

// The file `name` of the diskette: absent when it is not there (or is a folder).
ReadResult find_file(const OpenDiskette& open, const std::string& name, FatDirEntry* entry,
                     std::string* why) {
    std::string message;
    int rc = fat_find_entry(*open.image, dos_name(name), entry, &message);
    if (rc == dos_file_not_found || rc == dos_path_not_found ||
        (rc == dos_ok && (entry->attribute & (dos_attr_directory | dos_attr_volume_label)) != 0)) {
        *why = open.shown + " holds no " + name;
        return ReadResult::absent;
    }
    if (rc != dos_ok) {
        *why = open.shown + ": " + message;
        return ReadResult::failed;
    }
    return ReadResult::copied;
}

// An unnamed temporary file: made in TMPDIR and unlinked at once.
int unnamed_temporary_file() {
    std::string name = temporary_folder() + "/dfill-restore-XXXXXX";
    int fd = mkstemp(&name[0]);
    if (fd >= 0)
        unlink(name.c_str());
    return fd;
}

void close_archive(OpenDiskette* open) {
    if (open->archive)
        zip_discard(open->archive);
    open->archive = nullptr;
    open->archive_name.clear();
    open->archive_problem.clear();
}

// Opens the archive `name` of the diskette, unless it is the one open already.
ReadResult open_archive(OpenDiskette* open, const std::string& name, std::string* why) {
    if (!open->archive_name.empty() && same_record_name(open->archive_name, name)) {
        if (open->archive)
            return ReadResult::copied;
        *why = open->archive_problem;
        return ReadResult::failed;
    }
    close_archive(open);
    FatDirEntry entry;
    ReadResult found =
        open->folder ? find_folder_file(*open, name, why) : find_file(*open, name, &entry, why);
    if (found != ReadResult::copied)
        return found;
    open->archive_name = name;
    std::string message;
    int fd = unnamed_temporary_file();
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w+b");
    if (!stream) {
        if (fd >= 0)
            close(fd);
        open->archive_problem =
            "a temporary file for " + name + " cannot be made: " + std::strerror(errno);
    } else if (open->folder && copy_folder_file(*open, name, fd, &message) != ReadResult::copied) {
        std::fclose(stream);
        open->archive_problem = message;
    } else if (!open->folder && fat_copy_file_out(*open->image, entry, fd, &message) != dos_ok) {
        std::fclose(stream);
        open->archive_problem = open->shown + ": " + message;
    } else {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
        if (!source)
            std::fclose(stream);
        open->archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        if (source && !open->archive)
            zip_source_free(source);
        if (!open->archive)
            open->archive_problem = name + " on " + open->shown +
                                    " is not a readable archive: " + zip_error_strerror(&error);
        zip_error_fini(&error);
    }
    if (open->archive)
        return ReadResult::copied;
    *why = open->archive_problem;
    return ReadResult::failed;
}

ReadResult read_member(OpenDiskette* open, const RecordedFile& file, int out_fd, std::string* why) {
    ReadResult opened = open_archive(open, file.name, why);
    if (opened != ReadResult::copied)
        return opened;
    std::string where = file.name + " on " + open->shown;
    zip_int64_t index = zip_name_locate(open->archive, file.member.c_str(), 0);
    if (index < 0) {
        *why = where + " holds no member " + file.member;
        return ReadResult::absent;
    }
    zip_file_t* member = zip_fopen_index(open->archive, static_cast<zip_uint64_t>(index), 0);
    if (!member) {
        *why = "member " + file.member + " of " + where +
               " cannot be read: " + zip_strerror(open->archive);
        return ReadResult::failed;
    }
    char buffer[65536];
    ReadResult result = ReadResult::copied;
    while (true) {
        zip_int64_t n = zip_fread(member, buffer, sizeof buffer);
        if (n < 0) {
            *why = "member " + file.member + " of " + where +
                   " cannot be read: " + zip_file_strerror(member);
            result = ReadResult::failed;
            break;
        }
        if (n == 0)
            break;
        if (!write_all(out_fd, buffer, static_cast<std::size_t>(n))) {
            *why = std::string("cannot write: ") + std::strerror(errno);
            result = ReadResult::failed;
            break;
        }
    }
    zip_fclose(member);
    return result;
}

}  // namespace

int lock_image_shared(const std::string& path, std::string* why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = path + ": " + std::strerror(errno);
        return -1;
    }
    while (flock(fd, LOCK_SH) != 0) {
        if (errno == EINTR)
            continue;
        *why = path + ": cannot be locked: " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

OpenDiskette::~OpenDiskette() {
    close_diskette(this);
}

void close_diskette(OpenDiskette* open) {
    close_archive(open);
    open->image.reset();
    open->folder.reset();
    if (open->lock_fd >= 0)
        close(open->lock_fd);
    open->lock_fd = -1;
    open->index = -1;
}

bool open_diskette(const std::string& image_path, const std::string& shown, int index,
                   OpenDiskette* open, std::string* why, bool folder) {
    close_diskette(open);
    if (folder) {
        open->folder = make_host_folder_volume(image_path);
        open->index = index;
        open->shown = shown;
        return true;
    }
    open->lock_fd = lock_image_shared(image_path, why);
    if (open->lock_fd < 0)
        return false;
    open->image.reset(new FatImage);
    std::string message;
    if (fat_open(image_path, open->image.get(), &message) != dos_ok) {
        *why = message;
        close_diskette(open);
        return false;
    }
    open->index = index;
    open->shown = shown;
    return true;
}

ReadResult read_recorded_file(OpenDiskette* open, const RecordedFile& file, int out_fd,
                              std::string* why) {
    if (!file.member.empty())
        return read_member(open, file, out_fd, why);
    if (open->folder)
        return copy_folder_file(*open, file.name, out_fd, why);
    FatDirEntry entry;
    ReadResult found = find_file(*open, file.name, &entry, why);
    if (found != ReadResult::copied)
        return found;
    std::string message;
    if (fat_copy_file_out(*open->image, entry, out_fd, &message) != dos_ok) {
        *why = file.name + " on " + open->shown + ": " + message;
        return ReadResult::failed;
    }
    return ReadResult::copied;
}
