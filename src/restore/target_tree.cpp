// Folders and files made below the target through descriptors, links never
// followed (see target_tree.h).
#include "restore/target_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostdos/host/sha256.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/records/record_text.h"

namespace {

// Why an existing entry cannot be used as a folder.
std::string not_a_folder(int parent_fd, const std::string& name) {
    struct stat st;
    if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return name + " is a symbolic link in the target; it is not followed";
    return name + " in the target is not a folder";
}

// The size and digest of what the file holds from `from` on.
bool digest_of(int fd, std::int64_t* size, std::string* digest, off_t from = 0) {
    Sha256 hash;
    char buffer[65536];
    *size = 0;
    for (off_t at = from;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        sha256_update(&hash, buffer, static_cast<std::size_t>(n));
        at += n;
        *size += n;
    }
    *digest = sha256_final_hex(&hash);
    return true;
}

// Renames without replacing: renameat2 where the file system has it, else a
// hard link, which also fails when the name is taken.
int rename_no_replace(int folder_fd, const std::string& from, const std::string& to) {
    if (renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (linkat(folder_fd, from.c_str(), folder_fd, to.c_str(), 0) != 0)
        return errno;
    unlinkat(folder_fd, from.c_str(), 0);
    return 0;
}

}  // namespace

int open_target(const std::string& path, std::string* why) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *why = path + ": " + std::strerror(errno);
        return -1;
    }
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        *why = path + ": " + std::strerror(errno);
    return fd;
}

int open_folder_for(int target_fd, const std::vector<std::string>& parts, std::string* why,
                    bool* link) {
    *link = false;
    int fd = dup(target_fd);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            *why = "folder " + name + " cannot be made: " + std::strerror(errno);
            close(fd);
            return -1;
        }
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            *link = errno == ELOOP || errno == ENOTDIR;
            *why = *link ? not_a_folder(fd, name) : "folder " + name + ": " + std::strerror(errno);
            close(fd);
            return -1;
        }
        close(fd);
        fd = next;
    }
    return fd;
}

Existing look_at_existing(int folder_fd, const std::string& name, std::int64_t size,
                          const std::string& sha256, std::string* what) {
    struct stat st;
    if (fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Existing::none;
    if (!S_ISREG(st.st_mode)) {
        *what = S_ISLNK(st.st_mode)   ? "a symbolic link"
                : S_ISDIR(st.st_mode) ? "a folder"
                                      : "no regular file";
        return Existing::different;
    }
    *what = "a different file";
    if (st.st_size != size)
        return Existing::different;
    int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Existing::different;
    std::int64_t read_size = 0;
    std::string digest;
    bool read = digest_of(fd, &read_size, &digest);
    close(fd);
    return read && read_size == size && digest == sha256 ? Existing::same : Existing::different;
}

bool create_aside(int folder_fd, const std::string& folder_path, AsideFile* aside,
                  std::string* why) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            ".dfill-restore." + std::to_string(getpid()) + "." + std::to_string(++counter);
        int fd = openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
        if (fd >= 0) {
            aside->folder_fd = folder_fd;
            aside->fd = fd;
            aside->name = name;
            aside->host_path = folder_path + "/" + name;
            register_temporary_path(aside->host_path);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *why = std::string("cannot be written: ") + std::strerror(errno);
    return false;
}

bool aside_matches(const AsideFile& aside, std::int64_t size, const std::string& sha256,
                   std::string* why) {
    return aside_tail_matches(aside, 0, size, sha256, why);
}

bool aside_tail_matches(const AsideFile& aside, std::int64_t from, std::int64_t size,
                        const std::string& sha256, std::string* why) {
    std::int64_t read_size = 0;
    std::string digest;
    if (!digest_of(aside.fd, &read_size, &digest, static_cast<off_t>(from))) {
        *why = std::string("cannot be read back: ") + std::strerror(errno);
        return false;
    }
    if (read_size != size) {
        *why = std::to_string(read_size) + " bytes where the record says " + std::to_string(size);
        return false;
    }
    if (digest != sha256) {
        *why = "its SHA-256 is not the recorded one";
        return false;
    }
    return true;
}

int settle_aside(AsideFile* aside, const std::string& name, std::int64_t mtime, std::string* why) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    int error = futimens(aside->fd, times) == 0 ? 0 : errno;
    if (close(aside->fd) != 0 && error == 0)
        error = errno;
    aside->fd = -1;
    if (error != 0) {
        *why = std::string("cannot be written: ") + std::strerror(error);
        drop_aside(aside);
        return error;
    }
    error = rename_no_replace(aside->folder_fd, aside->name, name);
    if (error != 0) {
        *why = error == EEXIST ? "appeared in the target meanwhile; left as it is"
                               : std::string("cannot be written: ") + std::strerror(error);
        drop_aside(aside);
        return error;
    }
    unregister_temporary_path(aside->host_path);
    return 0;
}

void drop_aside(AsideFile* aside) {
    if (aside->fd >= 0)
        close(aside->fd);
    aside->fd = -1;
    unlinkat(aside->folder_fd, aside->name.c_str(), 0);
    unregister_temporary_path(aside->host_path);
}
