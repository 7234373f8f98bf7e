// A FAT diskette image (a file or a block device) as a volume. Reads go
// straight to the image under its shared lock (fat_image.h); changes are
// written in process under its exclusive lock, in an order that an
// interruption leaves harmless (fat_writer.h), after the free clusters and
// directory slots have been counted under that same lock, so that a file
// that does not fit is refused before anything on the image changes. Names
// are stored upper case and 8.3 with no long-name entries, so what DOS would
// see on the diskette is what dfill shows. Making a blank diskette and
// checking one are left to mtools and dosfstools.
#include "hostdos/volumes/image_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "hostdos/fat/fat_image.h"
#include "hostdos/fat/fat_room.h"
#include "hostdos/fat/fat_writer.h"
#include "hostdos/fat/mtools_run.h"
#include "hostdos/host/file_lock.h"
#include "hostdos/host/held_signals.h"
#include "hostdos/host/sha256.h"
#include "hostdos/host/source_changes.h"
#include "hostdos/host/temporary_files.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/volume_serial.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/volumes/image_record.h"

namespace {

// What DOS says of a write to a write-protected diskette.
std::string write_protect_message(const std::string& image_path) {
    return "Write protect error writing drive: " + image_path;
}

bool is_root_path(const std::string& path) {
    return path.find_first_not_of("\\/") == std::string::npos;
}

DosEntry dos_entry_of(const FatDirEntry& e) {
    DosEntry d;
    d.dos_name = dos_upper_text(e.name);
    d.host_name = d.dos_name;
    d.attribute = e.attribute;
    d.size = (e.attribute & (dos_attr_directory | dos_attr_volume_label)) ? 0 : e.size;
    d.mtime = fat_time_to_epoch(e.date, e.time);
    return d;
}

// A host path as fsck.fat's positional argument: a relative path that
// starts with '-' would read as an option.
std::string tool_argument(const std::string& host_path) {
    return host_path.empty() || host_path[0] == '/' ? host_path : "./" + host_path;
}

std::string join_path(const std::string& dir, const std::string& name) {
    return is_root_path(dir) ? "\\" + name : dir + "\\" + name;
}

// The record of the image a change has just opened, loaded for the change
// and made to say what the diskette holds first: a command killed outright
// in the middle of an earlier change may have left the two apart.
bool begin_change(const FatImage& image, ImageRecord* record, std::string* message) {
    if (!begin_record_change(image, record, message))
        return false;
    record->mended = record_match_diskette(image, &record->record);
    return true;
}

// The figures of INT 21h function 36h for an open image, with `available`
// clusters free.
VolumeSpace space_of(const FatImage& image, std::uint32_t available) {
    const FatGeometry& g = image.geometry;
    VolumeSpace space;
    space.total_clusters = g.cluster_count;
    space.available_clusters = available;
    space.sectors_per_cluster = g.sectors_per_cluster;
    space.bytes_per_sector = g.bytes_per_sector;
    return space;
}

bool set_mtime(const std::string& path, std::int64_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(mtime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

class ImageVolume : public Volume {
   public:
    ImageVolume(const std::string& path, const FatDeviceFaults* faults,
                const DisketteFormat& format)
        : path_(path), faults_(faults), format_(format) {}

    VolumeKind kind() const override { return VolumeKind::Image; }
    std::string host_description() const override { return path_; }
    bool read_only() const override {
        return access(path_.c_str(), F_OK) == 0 && access(path_.c_str(), W_OK) != 0;
    }

    int list_directory(const std::string& dir, std::vector<DosEntry>* entries) override {
        entries->clear();
        FatImage image;
        FatDirectory listing;
        std::string message;
        int rc = fat_open(path_, &image, &message);
        if (rc == dos_ok)
            rc = fat_read_directory(image, dir, &listing, &message);
        if (rc != dos_ok)
            return rc;
        for (const FatDirEntry& e : listing.entries) {
            if ((e.attribute & dos_attr_volume_label) && !listing.is_root)
                continue;
            entries->push_back(dos_entry_of(e));
        }
        return dos_ok;
    }

    int stat_entry(const std::string& path, DosEntry* entry) override {
        if (is_root_path(path))
            return dos_file_not_found;
        FatImage image;
        FatDirEntry found;
        std::string message;
        int rc = fat_open(path_, &image, &message);
        if (rc == dos_ok)
            rc = fat_find_entry(image, path, &found, &message);
        if (rc == dos_ok)
            *entry = dos_entry_of(found);
        return rc;
    }

    int free_space(VolumeSpace* space, std::string* message) override {
        std::string ignored;
        std::string* why = message ? message : &ignored;
        FatImage image;
        int rc = fat_open(path_, &image, why);
        FatDirectory root;
        if (rc == dos_ok)
            rc = fat_read_directory(image, "\\", &root, why);
        if (rc != dos_ok) {
            *space = VolumeSpace();
            return rc;
        }
        // A full root directory takes no new file, whatever clusters are free.
        bool root_full = root.free_slots == 0 && !root.can_grow;
        *space = space_of(image, root_full ? 0 : fat_free_clusters(image));
        return dos_ok;
    }

    int free_space_for(const std::string& dir, VolumeSpace* space, std::string* message) override {
        std::string ignored;
        std::string* why = message ? message : &ignored;
        FatImage image;
        int rc = fat_open(path_, &image, why);
        std::uint32_t room = 0;
        if (rc == dos_ok && dir.empty())
            room = fat_free_clusters(image);
        else if (rc == dos_ok)
            rc = fat_room_for_new_file(image, dir, &room, why);
        if (rc != dos_ok) {
            *space = VolumeSpace();
            return rc;
        }
        *space = space_of(image, room);
        return dos_ok;
    }

    int label(std::string* label, std::uint32_t* serial) override {
        label->clear();
        *serial = 0;
        FatImage image;
        FatDirectory root;
        std::string message;
        int rc = fat_open(path_, &image, &message);
        if (rc == dos_ok)
            rc = fat_read_directory(image, "\\", &root, &message);
        if (rc != dos_ok)
            return rc;
        for (const FatDirEntry& e : root.entries)
            if ((e.attribute & dos_attr_volume_label) && !(e.attribute & dos_attr_directory)) {
                *label = e.label_text;
                break;
            }
        *serial = image.geometry.serial;
        return dos_ok;
    }

    // The boot sector's serial alone: no allocation table, no directory.
    int media_id(std::uint32_t* serial) override {
        *serial = 0;
        FatImage image;
        std::string message;
        int rc = fat_open_boot_sector(path_, &image, &message);
        if (rc == dos_ok)
            *serial = image.geometry.serial;
        return rc;
    }

    // The entry of a file to read: a folder or the volume label is none.
    static int find_file_entry(const FatImage& image, const std::string& path, FatDirEntry* entry,
                               std::string* message) {
        int rc = fat_find_entry(image, path, entry, message);
        if (rc == dos_ok && (entry->attribute & (dos_attr_directory | dos_attr_volume_label))) {
            *message = "Access denied";
            return dos_access_denied;
        }
        return rc;
    }

    // The read-back after a copy (COPY X NUL): on a real drive it reads the
    // diskette, not the host's cache of what was written to it.
    int read_file(const std::string& path, int out_fd, bool* write_failed,
                  std::string* message) override {
        *write_failed = false;
        FatImage image;
        FatDirEntry entry;
        int rc = fat_open_for_read_back(path_, &image, message);
        if (rc == dos_ok)
            rc = find_file_entry(image, path, &entry, message);
        if (rc != dos_ok)
            return rc;
        return fat_send_file(image, entry, out_fd, write_failed, message);
    }

    int open_for_reading(const std::string& path, HostFile* file, std::string* message) override {
        FatImage image;
        FatDirEntry entry;
        int rc = fat_open(path_, &image, message);
        if (rc == dos_ok)
            rc = find_file_entry(image, path, &entry, message);
        if (rc != dos_ok)
            return rc;
        // The copy stays registered after its release: the HostFile that
        // takes it removes it.
        TemporaryFile copy;
        int fd = make_temporary_file(temporary_folder() + "/dfill-image-XXXXXX", &copy.path);
        if (fd < 0) {
            *message = std::string("Cannot make a temporary file: ") + std::strerror(errno);
            return dos_general_failure;
        }
        rc = fat_copy_file_out(image, entry, fd, message);
        if (close(fd) != 0 && rc == dos_ok) {
            *message = std::string("Write fault writing a temporary file: ") + std::strerror(errno);
            rc = dos_general_failure;
        }
        if (rc != dos_ok)
            return rc;
        set_mtime(copy.path, fat_time_to_epoch(entry.date, entry.time));
        HostFile out;
        out.path = copy.release();
        out.temporary = true;
        *file = std::move(out);
        return dos_ok;
    }

    using Volume::store_file;
    int store_file(const std::string& dir, const std::string& name, const std::string&,
                   const StoreSource& source, std::int64_t mtime, const StoreRecord& record,
                   std::string* message) override {
        if (read_only()) {
            *message = write_protect_message(path_);
            return dos_write_protected;
        }
        std::string dos_name = dos_upper_text(name);
        if (!is_valid_short_name(dos_name)) {
            *message = "File creation error";
            return dos_access_denied;
        }
        struct stat st;
        if (stat(source.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *message = "File not found";
            return dos_file_not_found;
        }
        int in = open(source.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0 || fstat(in, &st) != 0) {
            *message = "Cannot read " + source.path + ": " + std::strerror(errno);
            if (in >= 0)
                close(in);
            return dos_access_denied;
        }
        StoreBytes bytes;
        if (!bytes_to_store(source, in, &bytes) ||
            lseek(in, static_cast<off_t>(bytes.offset), SEEK_SET) < 0) {
            close(in);
            *message = file_changed_message;
            return dos_general_failure;
        }
        FatImage image;
        ImageRecord kept;
        int rc = open_for_change(&image, &kept, message);
        std::string path = join_path(dir, dos_name);
        FatDirEntry old;
        std::string ignored;
        bool replaces = rc == dos_ok && fat_find_entry(image, path, &old, &ignored) == dos_ok;
        if (replaces && (old.attribute & dos_attr_protected) &&
            !(old.attribute & dos_attr_directory)) {
            *message = dos_error_message(dos_access_denied);
            rc = dos_access_denied;
        }
        bool plain = record.members.empty();
        std::int64_t when = mtime != 0 ? mtime : static_cast<std::int64_t>(st.st_mtime);
        Sha256 digest;
        // The record changes right after the entry, while the ending signals
        // are still held off, so that no interruption parts the two.
        auto record_it = [&](std::string* why) {
            record_store(&kept.record, path, replaces,
                         store_lines(path, record, bytes.length, when,
                                     plain ? sha256_final_hex(&digest) : std::string()));
            if (end_record_change(kept, why))
                return dos_ok;
            // No file stays on the diskette without its line: a new one goes again.
            if (!replaces)
                fat_remove_file(&image, path, &ignored);
            return dos_general_failure;
        };
        // Once the bytes are on the diskette, and before anything there
        // refers to them: a source rewritten meanwhile is not stored.
        auto source_unchanged = [&](std::string* why) {
            if (!source_changed_since(bytes.start, in, source.path))
                return dos_ok;
            *why = file_changed_message;
            return dos_general_failure;
        };
        if (rc == dos_ok)
            rc = fat_store_file(&image, dir, dos_name, in, static_cast<std::uint64_t>(bytes.length),
                                when, message, plain ? &digest : nullptr, record_it,
                                source_unchanged);
        close(in);
        return rc;
    }

    int remove_file(const std::string& path, std::string* message) override {
        if (read_only()) {
            *message = write_protect_message(path_);
            return dos_write_protected;
        }
        FatImage image;
        ImageRecord kept;
        int rc = open_for_change(&image, &kept, message);
        HeldSignals held;
        if (rc == dos_ok)
            rc = fat_remove_file(&image, path, message);
        if (rc != dos_ok)
            return rc;
        record_removed(&kept.record, path);
        return end_record_change(kept, message) ? dos_ok : dos_general_failure;
    }

    int rename_entry(const std::string& path, const std::string& new_name,
                     std::string* message) override {
        FatImage image;
        ImageRecord kept;
        int rc = open_for_change(&image, &kept, message);
        if (rc != dos_ok)
            return rc;
        std::vector<std::string> parts = fat_split_path(path);
        std::string old_name = parts.empty() ? std::string() : parts.back();
        if (!parts.empty())
            parts.pop_back();
        std::string dir;
        for (const std::string& part : parts) dir += "\\" + part;
        std::string new_path = join_path(dir, dos_upper_text(new_name));
        HeldSignals held;
        rc = fat_rename_entry(&image, path, new_name, message);
        if (rc != dos_ok)
            return rc;
        record_renamed(&kept.record, path, new_path);
        if (end_record_change(kept, message))
            return dos_ok;
        // No entry keeps a name its record does not give it: the old one
        // comes back.
        std::string ignored;
        fat_rename_entry(&image, new_path, old_name, &ignored);
        return dos_general_failure;
    }

    int make_directory(const std::string& path, std::string* message) override {
        return change_without_record(message, [&](FatImage* image) {
            return fat_make_directory(image, path, std::time(nullptr), message);
        });
    }

    int remove_directory(const std::string& path, std::string* message) override {
        return change_without_record(
            message, [&](FatImage* image) { return fat_remove_directory(image, path, message); });
    }

    int set_attributes(const std::string& path, unsigned char attributes,
                       std::string* message) override {
        return change_without_record(message, [&](FatImage* image) {
            return fat_set_attributes(image, path, attributes, message);
        });
    }

    // fsck.fat runs while this process holds the image's lock: shared for a
    // check, exclusive for a repair.
    int check_file_system(bool repair, std::string* report) override {
        if (repair && read_only()) {
            FatImage image;
            int rc = fat_open(path_, &image, report);
            if (rc != dos_ok)
                return rc;
            *report = write_protect_message(path_);
            return dos_write_protected;
        }
        FatImage image;
        int rc =
            repair ? fat_open_for_change(path_, &image, report) : fat_open(path_, &image, report);
        if (rc != dos_ok)
            return rc;
        // What the recorded files hold before a repair, to see after it which
        // of them it removed or changed; the ending signals are held off
        // until the record has followed the repair (fsck.fat, which inherits
        // the hold, ends its repair too).
        std::unique_ptr<HeldSignals> held;
        if (repair)
            held.reset(new HeldSignals);
        ImageRecord kept;
        std::string record_problem;
        bool keeping = repair && begin_change(image, &kept, &record_problem);
        RecordedContents before;
        if (keeping)
            before = contents_of_recorded_files(image, kept.record);
        std::string output;
        int status =
            run_fat_tool({"fsck.fat", repair ? "-a" : "-n", tool_argument(path_)}, &output);
        *report = without_banner(output);
        if (keeping) {
            std::string why;
            if (fat_reread(&image, &why) != dos_ok) {
                record_problem = "The record " + kept.path + " is left as it is: " + why;
                keeping = false;
            } else if (record_match_repair(&kept.record, before,
                                           contents_of_recorded_files(image, kept.record)) ||
                       kept.mended) {
                keeping = end_record_change(kept, &record_problem);
            }
        }
        if (repair && !keeping && status != 0)
            *report += record_problem + "\n";
        if (status == 0)
            return dos_ok;
        if (status == 1 && repair) {
            // Mended: clean now if a second look finds nothing.
            std::string again;
            if (run_fat_tool({"fsck.fat", "-n", tool_argument(path_)}, &again) == 0)
                return dos_ok;
            *report += without_banner(again);
        }
        return dos_general_failure;
    }

    std::string host_path(const std::string&) override { return std::string(); }
    bool dos_path_of_host(const std::string&, std::string*) override { return false; }

    const std::string& image_path() const { return path_; }
    const DisketteFormat& format() const { return format_; }
    const DisketteFormat* blank_format() const override { return &format_; }

   private:
    // Opens the image for a change, under its exclusive lock, unless it may
    // not be written; with its record loaded and first made to say what the
    // diskette holds, and the clusters that no entry reaches given back: a
    // command killed outright in the middle of an earlier change may have
    // left either.
    int open_for_change(FatImage* image, ImageRecord* kept, std::string* message) {
        if (read_only()) {
            *message = write_protect_message(path_);
            return dos_write_protected;
        }
        int rc = fat_open_for_change(path_, image, message);
        image->device.faults = faults_;
        if (rc == dos_ok && !begin_change(*image, kept, message))
            rc = dos_general_failure;
        std::uint32_t reclaimed = 0;
        if (rc == dos_ok)
            rc = fat_reclaim_lost_clusters(image, &reclaimed, message);
        return rc;
    }

    // A change that no line of the record follows (a folder made or removed,
    // attributes set): the record is still saved when opening the image
    // mended it.
    int change_without_record(std::string* message,
                              const std::function<int(FatImage* image)>& change) {
        FatImage image;
        ImageRecord kept;
        int rc = open_for_change(&image, &kept, message);
        if (rc == dos_ok)
            rc = change(&image);
        if (kept.mended) {
            std::string problem;
            if (!end_record_change(kept, &problem) && rc == dos_ok) {
                *message = problem;
                rc = dos_general_failure;
            }
        }
        return rc;
    }

    // fsck.fat's report without its version line.
    static std::string without_banner(const std::string& output) {
        if (output.compare(0, 9, "fsck.fat ") == 0) {
            std::size_t nl = output.find('\n');
            return nl == std::string::npos ? std::string() : output.substr(nl + 1);
        }
        return output;
    }

    std::string path_;
    const FatDeviceFaults* faults_;  // a test's faulty device; null in the program
    const DisketteFormat& format_;   // of the blank diskette format_image makes
};

}  // namespace

std::unique_ptr<Volume> make_image_volume(const std::string& image_path,
                                          const FatDeviceFaults* faults,
                                          const DisketteFormat& format) {
    return std::unique_ptr<Volume>(new ImageVolume(image_path, faults, format));
}

namespace {

// The serial number of the FAT boot sector on a device, or 0 when it has none.
std::uint32_t serial_of(const FatDevice& device) {
    unsigned char sector[512];
    FatGeometry g;
    if (!fat_device_read(device, 0, sector, sizeof sector) || !fat_parse_boot_sector(sector, 0, &g))
        return 0;
    return g.serial;
}

// The record of a diskette just formatted: cleared, with the serial kept.
// A record that cannot be cleared (another diskette's, unreadable) is set
// aside, so that it never describes the blank diskette; *message then says
// so, for the user, while the format itself stands.
void clear_record_after_format(const std::string& image_path, std::uint32_t old_serial,
                               std::uint32_t new_serial, std::string* message) {
    EnvironmentLookup environment = process_environment();
    std::string record = diskette_record_path(image_path, old_serial, environment);
    struct stat st;
    if (record.empty() || lstat(record.c_str(), &st) != 0)
        return;
    std::string why;
    if (update_record_cleared(record, old_serial, new_serial, &why))
        return;
    std::string aside;
    if (set_record_aside(record, &aside, &why))
        *message = "The record " + record +
                   " was not this diskette's, or could not be read; it is set aside as " + aside;
    else
        *message = why;
}

// A serial for a diskette that has none, made as DOS's FORMAT makes one;
// stepped past one whose record is kept by serial already (a block
// device's), so that an old record never describes the new diskette.
std::uint32_t new_serial() {
    EnvironmentLookup environment = process_environment();
    return unused_serial(dos_volume_serial_now(), [&](std::uint32_t serial) {
        std::string kept = diskette_record_by_serial(serial, environment);
        struct stat st;
        return !kept.empty() && lstat(kept.c_str(), &st) == 0;
    });
}

}  // namespace

int format_image(Volume* volume, std::string* message) {
    auto* image = dynamic_cast<ImageVolume*>(volume);
    if (!image) {
        *message = "Not a diskette image";
        return 1;
    }
    // A link to an image is followed, so the image itself is formatted.
    std::string path = image->image_path();
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        free(real);
    }
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        *message = "Invalid media type: " + path + " is no diskette image";
        return 1;
    }
    if (exists && S_ISREG(st.st_mode) && image->read_only()) {
        *message = write_protect_message(path);
        return 1;
    }
    // The old diskette is held under its exclusive lock while it is made
    // blank, so that no change is under way meanwhile; it keeps its serial
    // number, by which the files that were on it are known.
    std::uint32_t serial = 0;
    FatDevice held;
    if (exists && fat_device_open(path, false, &held) == 0) {
        if (!lock_file(held.fd, true)) {
            *message = "Not ready writing drive: diskette " + path +
                       " is busy (another program is using it)";
            return 1;
        }
        serial = serial_of(held);
    }
    std::uint32_t old_serial = serial;
    if (serial == 0)
        serial = new_serial();
    int rc = 0;
    // The new diskette is locked before it takes the image's place, so that
    // no other process changes it before its record is cleared, and the
    // ending signals are held off from its taking the place to the record.
    int fresh = -1;
    std::unique_ptr<HeldSignals> hold;
    if (exists && S_ISBLK(st.st_mode)) {
        rc = make_blank_diskette(path, serial, message, image->format());
        hold.reset(new HeldSignals);
    } else {
        // A file is formatted aside and renamed over the old one, so a failed
        // format leaves the old diskette as it was.
        std::string temp;
        int fd = make_temporary_file(path + ".format-XXXXXX", &temp);
        if (fd < 0) {
            *message = "Format failure on " + path + ": " + std::strerror(errno);
            rc = 1;
        } else {
            fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
            close(fd);
            rc = make_blank_diskette(temp, serial, message, image->format());
            if (rc == 0) {
                fresh = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
                if (fresh >= 0)
                    lock_file(fresh, true);
                hold.reset(new HeldSignals);
            }
            if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) {
                *message = "Format failure on " + path + ": " + std::strerror(errno);
                rc = 1;
            }
            if (rc != 0)
                unlink(temp.c_str());
            unregister_temporary_path(temp);
        }
    }
    if (rc == 0)
        clear_record_after_format(image->image_path(), old_serial, serial, message);
    if (fresh >= 0)
        close(fresh);
    hold.reset();
    return rc;
}
