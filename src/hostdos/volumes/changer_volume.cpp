// The diskette changer: a folder holding a stack of diskette images,
// DISK001.IMG, DISK002.IMG, ..., of which the highest-numbered is the
// diskette in the drive. Every operation makes sure again which image that
// is, since another process (DOTHEWORK) may have put a new one in meanwhile,
// and hands the operation to that image's volume; the folder is read again
// only when it changed or an image numbered one higher appeared. The
// changer's folder is locked (flock) for that: shared while an operation
// works on the diskette in the drive, so that it stays in the drive until
// the operation ends; exclusive while a blank diskette is made and put in,
// so that two processes never make the same DISKnnn.IMG or put a blank in
// over a change under way.
// Beside each image lies its record, DISKnnn.TXT, which the image's volume
// keeps; a diskette filed away keeps it. The folder keeps the list of the
// stack's diskettes, STACK.TXT, and each record names the stack and the
// diskette's number in it, both written as a blank diskette is made. Blank diskettes are made in
// the changer's format (1.44M unless DFILL_FORMAT_<L> says another).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "hostdos/fat/fat_image.h"
#include "hostdos/fat/mtools_run.h"
#include "hostdos/host/file_lock.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/volume_serial.h"
#include "hostdos/records/image_names.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/records/stack_list.h"
#include "hostdos/volumes/image_volume.h"

namespace {

const int highest_number = 999;

int make_folders(const std::string& folder) {
    std::string path;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The highest-numbered image in the folder: its number and host name, or
// number 0 when there is none. Non-zero errno when the folder cannot be read.
// Only the highest names are looked at, from the top down, until one is an
// image file.
int find_highest(const std::string& folder, int* number, std::string* name) {
    *number = 0;
    name->clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return errno;
    std::vector<std::pair<int, std::string>> images;
    while (struct dirent* e = readdir(dir)) {
        int n = changer_image_number(e->d_name);
        if (n > 0)
            images.emplace_back(n, e->d_name);
    }
    closedir(dir);
    std::sort(images.begin(), images.end(),
              [](const std::pair<int, std::string>& a, const std::pair<int, std::string>& b) {
                  return a.first != b.first ? a.first > b.first : a.second < b.second;
              });
    for (const auto& image : images) {
        struct stat st;
        std::string path = folder + "/" + image.second;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            *number = image.first;
            *name = image.second;
            return 0;
        }
    }
    return 0;
}

// The serials of the changer's diskettes, from their boot sectors.
std::set<std::uint32_t> serials_in_folder(const std::string& folder) {
    std::set<std::uint32_t> serials;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return serials;
    while (struct dirent* e = readdir(dir)) {
        if (changer_image_number(e->d_name) <= 0)
            continue;
        FatImage image;
        std::string message;
        if (fat_open_boot_sector(folder + "/" + e->d_name, &image, &message) == 0)
            serials.insert(image.geometry.serial);
    }
    closedir(dir);
    return serials;
}

// A serial for a new diskette of the changer, made as DOS's FORMAT makes
// one from the date and time, and stepped past those its diskettes have, so
// that no two of them share one (two made within a hundredth of a second).
std::uint32_t new_serial_for(const std::string& folder) {
    std::set<std::uint32_t> taken = serials_in_folder(folder);
    return unused_serial(dos_volume_serial_now(),
                         [&](std::uint32_t serial) { return taken.count(serial) != 0; });
}

// The stack of the diskette numbered `number` about to be made, of serial
// `serial`: a new one for the first, whose list takes the place of one an
// earlier stack left (set aside); else the one the folder's list names. A
// folder without a list (a stack begun before stacks were known) or with
// one that cannot be read gets a list made now of the diskettes in it,
// under the stack its last one's record names, or a new one.
bool stack_of_new_diskette(const std::string& folder, int number, std::uint32_t serial,
                           StackList* list, std::string* message) {
    std::string path = stack_list_path(folder);
    std::string aside, why;
    if (number == 1) {
        *list = StackList();
        list->stack = new_stack_identity(serial);
        return set_record_aside(path, &aside, message);
    }
    if (load_stack_list(folder, list, &why))
        return true;
    if (!why.empty() && !set_record_aside(path, &aside, message))
        return false;
    *list = StackList();
    std::uint32_t first_serial = serial;
    for (int n = number - 1; n >= 1; --n) {
        std::string image = folder + "/" + changer_image_name(n);
        FatImage boot;
        if (fat_open_boot_sector(image, &boot, &why) != 0)
            continue;
        first_serial = boot.geometry.serial;
        add_stack_diskette(list, {n, changer_image_name(n), boot.geometry.serial});
        if (!list->stack.empty())
            continue;
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        std::string record_path =
            diskette_record_path(image, boot.geometry.serial, process_environment());
        if (load_diskette_record(record_path, &record, &problems, &why) == RecordStatus::read)
            list->stack = record.stack;
    }
    if (list->stack.empty())
        list->stack = new_stack_identity(first_serial);
    return true;
}

// Makes DISKnnn.IMG blank: formatted aside and linked into place, so the
// image never shows in the folder half made, and no image is replaced. A
// DISKnnn.TXT there already is the record of a diskette of an earlier stack
// whose image is gone: it is set aside first, so that none of its lines
// ever describes the new diskette. The new diskette's record, naming its
// stack and its number there, and the stack's list naming it are written
// before the image shows.
int add_blank_disk(const std::string& folder, int number, const DisketteFormat& format,
                   std::string* message) {
    std::string final_path = folder + "/" + changer_image_name(number);
    std::uint32_t serial = new_serial_for(folder);
    std::string record_path = diskette_record_path(final_path, serial, process_environment());
    std::string record_aside;
    if (!set_record_aside(record_path, &record_aside, message))
        return 1;
    StackList list;
    if (!stack_of_new_diskette(folder, number, serial, &list, message))
        return 1;
    StackList before = list;
    std::string temp;
    int fd =
        make_temporary_file(folder + "/.making-" + changer_image_name(number) + "-XXXXXX", &temp);
    if (fd < 0) {
        *message = "Cannot make a diskette in " + folder + ": " + std::strerror(errno);
        return 1;
    }
    fchmod(fd, 0644);
    close(fd);
    int rc = make_blank_diskette(temp, serial, message, format);
    DisketteRecord record;
    record.serial = serial;
    record.stack = list.stack;
    record.stack_number = number;
    add_stack_diskette(&list, {number, changer_image_name(number), serial});
    bool recorded = rc == 0 && save_diskette_record(record_path, record, message, false);
    bool listed = recorded && save_stack_list(folder, list, message);
    if (!listed) {
        rc = 1;
    } else if (link(temp.c_str(), final_path.c_str()) != 0) {
        *message = "Cannot make " + final_path + ": " + std::strerror(errno);
        rc = 1;
    }
    // A diskette that is not made leaves no record, and its stack's list as it was.
    std::string ignored;
    if (rc != 0 && recorded)
        unlink(record_path.c_str());
    if (rc != 0 && listed && before.diskettes.empty())
        unlink(stack_list_path(folder).c_str());
    else if (rc != 0 && listed)
        save_stack_list(folder, before, &ignored);
    remove_temporary_file(temp);
    return rc;
}

// The lock of a changer's folder, held until this goes.
class FolderLock {
   public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { release(); }

    // 0 once held, else the errno (EWOULDBLOCK when another process held
    // it all the time waited).
    int take(const std::string& folder, bool exclusive) {
        release();
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return errno;
        if (!lock_file(fd_, exclusive)) {
            int error = errno;
            release();
            return error;
        }
        return 0;
    }
    void release() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
};

int changer_error(const std::string& folder, int error, std::string* message) {
    if (error == EWOULDBLOCK) {
        *message =
            "Not ready: diskette changer " + folder + " is busy (another program is using it)";
        return dos_drive_busy;
    }
    *message = "Not ready: diskette changer " + folder + ": " + std::strerror(error);
    return dos_not_ready;
}

class ChangerVolume : public Volume {
   public:
    // Looks which diskette is in the drive, but makes neither the folder
    // nor a blank diskette: a drive only named (a command line checked, a
    // plan made) leaves the host as it was. The first operation on the
    // diskette makes them.
    ChangerVolume(const std::string& folder, const DisketteFormat& format)
        : folder_(folder), format_(format) {
        FolderLock lock;
        int rc = 0;
        std::string ignored;
        current(&lock, &rc, &ignored, false);
    }

    VolumeKind kind() const override { return VolumeKind::Changer; }
    std::string host_description() const override {
        return current_name_.empty() ? folder_ : folder_ + "/" + current_name_;
    }
    bool read_only() const override { return access(folder_.c_str(), W_OK) != 0; }
    const DisketteFormat* blank_format() const override { return &format_; }
    const std::string& folder() const { return folder_; }

    int list_directory(const std::string& dir, std::vector<DosEntry>* entries) override {
        FolderLock lock;
        int rc = 0;
        std::string message;
        Volume* v = current(&lock, &rc, &message);
        if (!v) {
            entries->clear();
            return rc;
        }
        return v->list_directory(dir, entries);
    }
    int stat_entry(const std::string& path, DosEntry* entry) override {
        FolderLock lock;
        int rc = 0;
        std::string message;
        Volume* v = current(&lock, &rc, &message);
        return v ? v->stat_entry(path, entry) : rc;
    }
    int free_space(VolumeSpace* space, std::string* message) override {
        return space_in_drive(space, message,
                              [&](Volume* v) { return v->free_space(space, message); });
    }
    int free_space_for(const std::string& dir, VolumeSpace* space, std::string* message) override {
        return space_in_drive(space, message,
                              [&](Volume* v) { return v->free_space_for(dir, space, message); });
    }
    int label(std::string* label, std::uint32_t* serial) override {
        FolderLock lock;
        int rc = 0;
        std::string message;
        Volume* v = current(&lock, &rc, &message);
        if (!v) {
            label->clear();
            *serial = 0;
            return rc;
        }
        return v->label(label, serial);
    }
    int media_id(std::uint32_t* serial) override {
        FolderLock lock;
        int rc = 0;
        std::string message;
        Volume* v = current(&lock, &rc, &message);
        if (!v) {
            *serial = 0;
            return rc;
        }
        return v->media_id(serial);
    }
    int read_file(const std::string& path, int out_fd, bool* write_failed,
                  std::string* message) override {
        FolderLock lock;
        int rc = 0;
        *write_failed = false;
        Volume* v = current(&lock, &rc, message);
        return v ? v->read_file(path, out_fd, write_failed, message) : rc;
    }
    int open_for_reading(const std::string& path, HostFile* file, std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->open_for_reading(path, file, message) : rc;
    }
    using Volume::store_file;
    int store_file(const std::string& dir, const std::string& name, const std::string& host_name,
                   const StoreSource& source, std::int64_t mtime, const StoreRecord& record,
                   std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->store_file(dir, name, host_name, source, mtime, record, message) : rc;
    }
    int remove_file(const std::string& path, std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->remove_file(path, message) : rc;
    }
    int rename_entry(const std::string& path, const std::string& new_name,
                     std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->rename_entry(path, new_name, message) : rc;
    }
    int make_directory(const std::string& path, std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->make_directory(path, message) : rc;
    }
    int remove_directory(const std::string& path, std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->remove_directory(path, message) : rc;
    }
    int set_attributes(const std::string& path, unsigned char attributes,
                       std::string* message) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, message);
        return v ? v->set_attributes(path, attributes, message) : rc;
    }
    int check_file_system(bool repair, std::string* report) override {
        FolderLock lock;
        int rc = 0;
        Volume* v = current(&lock, &rc, report);
        return v ? v->check_file_system(repair, report) : rc;
    }
    std::string host_path(const std::string&) override { return std::string(); }
    bool dos_path_of_host(const std::string&, std::string*) override { return false; }

    // Files the diskette in the drive away and puts a blank one in, under
    // the folder's exclusive lock: no operation is under way on the old one
    // meanwhile, and no other process puts one in at the same time.
    int insert_blank(std::string* inserted, std::string* message) {
        FolderLock lock;
        int err = make_folders(folder_);
        if (err == 0)
            err = lock.take(folder_, true);
        int number = 0;
        std::string name;
        if (err == 0)
            err = find_highest(folder_, &number, &name);
        if (err != 0) {
            changer_error(folder_, err, message);
            return 1;
        }
        // An empty folder's drive holds the blank that its first use
        // makes: that one is filed away, as it would be had it been used.
        if (number == 0 && add_blank_disk(folder_, 1, format_, message) != 0)
            return 1;
        if (number == 0)
            number = 1;
        if (number >= highest_number) {
            *message = "The diskette changer " + folder_ + " holds " +
                       changer_image_name(highest_number) + " already: no higher number is left";
            return 1;
        }
        if (add_blank_disk(folder_, number + 1, format_, message) != 0)
            return 1;
        *inserted = changer_image_name(number + 1);
        use(changer_image_name(number + 1));
        return 0;
    }

   private:
    // A free-space query of the diskette in the drive, under the folder's
    // lock; no figures when no diskette can be had.
    template <typename Query>
    int space_in_drive(VolumeSpace* space, std::string* message, Query query) {
        FolderLock lock;
        int rc = 0;
        std::string ignored;
        Volume* v = current(&lock, &rc, message ? message : &ignored);
        if (!v) {
            *space = VolumeSpace();
            return rc;
        }
        return query(v);
    }
    // The volume of the diskette in the drive now, with the folder's lock
    // taken in *lock and held by the caller for the whole operation; a blank
    // is made first (under the exclusive lock) when the folder holds none,
    // and the folder when it is missing, unless `make` says not to.
    // Null with an error code and a message when that cannot be done.
    Volume* current(FolderLock* lock, int* rc, std::string* message, bool make = true) {
        int err = lock->take(folder_, false);
        if (err == ENOENT && !make) {
            *rc = dos_not_ready;
            return forget();
        }
        if (err == ENOENT) {
            err = make_folders(folder_);
            if (err == 0)
                err = lock->take(folder_, false);
        }
        int number = 0;
        std::string name;
        struct stat before = {};
        bool known = err == 0 && fstat(lock->fd(), &before) == 0;
        if (known && still_in_drive(before))
            return use(current_name_);
        if (err == 0)
            err = find_highest(folder_, &number, &name);
        in_drive_.known = known && err == 0 && number > 0;
        in_drive_.number = number;
        in_drive_.folder = before;
        if (err == 0 && number == 0 && !make) {
            *rc = dos_not_ready;
            return forget();
        }
        if (err == 0 && number == 0) {
            err = lock->take(folder_, true);
            if (err == 0)
                err = find_highest(folder_, &number, &name);
            if (err == 0 && number == 0) {
                if (add_blank_disk(folder_, 1, format_, message) != 0) {
                    *rc = dos_not_ready;
                    return forget();
                }
                err = find_highest(folder_, &number, &name);
            }
        }
        if (err != 0) {
            *rc = changer_error(folder_, err, message);
            return forget();
        }
        if (number == 0) {
            *rc = dos_not_ready;
            *message = "Not ready: diskette changer " + folder_ + " holds no diskette";
            return forget();
        }
        return use(name);
    }

    // Whether the diskette found in the drive last is still the one there,
    // told without reading the folder again: the folder (whose figures now
    // are given) is as it was before it was read, and no image numbered one
    // higher has been put in, as another process putting in a blank does,
    // even within the resolution of the folder's time stamps.
    bool still_in_drive(const struct stat& folder_now) {
        if (!in_drive_.known || !image_ || !same_figures(folder_now, in_drive_.folder))
            return false;
        struct stat next;
        std::string higher = folder_ + "/" + changer_image_name(in_drive_.number + 1);
        return stat(higher.c_str(), &next) != 0 && errno == ENOENT;
    }

    static bool same_figures(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    Volume* use(const std::string& name) {
        if (!image_ || name != current_name_) {
            image_ = make_image_volume(folder_ + "/" + name);
            current_name_ = name;
        }
        return image_.get();
    }

    Volume* forget() {
        image_.reset();
        current_name_.clear();
        return nullptr;
    }

    std::string folder_;
    const DisketteFormat& format_;  // of the blank diskettes it makes
    std::string current_name_;
    std::unique_ptr<Volume> image_;
    // The diskette last found in the drive, and the folder's figures from
    // before it was read.
    struct InDrive {
        bool known = false;
        int number = 0;
        struct stat folder = {};
    } in_drive_;
};

}  // namespace

std::unique_ptr<Volume> make_changer_volume(const std::string& folder,
                                            const DisketteFormat& format) {
    return std::unique_ptr<Volume>(new ChangerVolume(folder, format));
}

bool changer_folder(Volume* volume, std::string* folder) {
    auto* changer = dynamic_cast<ChangerVolume*>(volume);
    if (!changer)
        return false;
    *folder = changer->folder();
    return true;
}

int changer_insert_blank(Volume* volume, std::string* inserted, std::string* message) {
    auto* changer = dynamic_cast<ChangerVolume*>(volume);
    if (!changer) {
        *message = "Not a diskette changer";
        return 1;
    }
    return changer->insert_blank(inserted, message);
}
