// A FAT diskette image (a file or a block device) as a volume. Reads go
// straight to the image (fat_image.h); writes go through mtools, after the
// free clusters and directory slots have been counted, so that a file that
// does not fit is refused before anything on the image changes. Names are
// stored upper case and 8.3, so mtools makes no long-name entries and what
// DOS would see on the diskette is what dfill shows.
#include "hostdos/image_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "hostdos/dos_names.h"
#include "hostdos/fat_image.h"
#include "hostdos/file_contents.h"
#include "hostdos/mtools_run.h"
#include "hostdos/temporary_files.h"

namespace {

const unsigned char attr_read_only = 0x01;
const unsigned char attr_volume = 0x08;
const unsigned char attr_directory = 0x10;

// What DOS says of a write to a write-protected diskette.
std::string write_protect_message(const std::string& image_path) {
    return "Write protect error writing drive: " + image_path;
}

std::string join_path(const std::string& dir, const std::string& name) {
    std::string path = dir;
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path + name;
}

bool is_root_path(const std::string& path) {
    return path.find_first_not_of("\\/") == std::string::npos;
}

std::string last_line_of(std::string output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    std::size_t nl = output.rfind('\n');
    return nl == std::string::npos ? output : output.substr(nl + 1);
}

DosEntry dos_entry_of(const FatDirEntry& e) {
    DosEntry d;
    d.dos_name = dos_upper_text(e.name);
    d.host_name = d.dos_name;
    d.attribute = e.attribute;
    d.size = (e.attribute & (attr_directory | attr_volume)) ? 0 : e.size;
    d.mtime = fat_time_to_epoch(e.date, e.time);
    return d;
}

// A temporary host file, removed unless released. It stays registered for
// removal on signals after release: the HostFile that takes it removes it.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile() {
        if (!path.empty()) {
            unlink(path.c_str());
            unregister_temporary_path(path);
        }
    }
    std::string release() {
        std::string p = path;
        path.clear();
        return p;
    }
};

int make_temporary_file(TemporaryFile* file, int* fd, std::string* message) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dfill-image-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    *fd = mkstemp(buffer.data());
    if (*fd < 0) {
        *message = std::string("Cannot make a temporary file: ") + std::strerror(errno);
        return dos_general_failure;
    }
    file->path = buffer.data();
    register_temporary_path(file->path);
    return dos_ok;
}

// A host path as a tool's positional argument: a relative path that starts
// with '-' would read as an option, and one like "a:x" as an mtools drive.
std::string tool_argument(const std::string& host_path) {
    return host_path.empty() || host_path[0] == '/' ? host_path : "./" + host_path;
}

bool set_mtime(const std::string& path, std::int64_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(mtime);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// A host copy of source whose modification time is mtime, for mcopy -m.
int copy_with_mtime(const std::string& source, std::int64_t mtime, TemporaryFile* copy,
                    std::string* message) {
    int out = -1;
    int rc = make_temporary_file(copy, &out, message);
    if (rc != dos_ok)
        return rc;
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    if (ok) {
        int error = copy_file_contents(in, out);
        close(in);
        ok = error == 0;
        errno = error;
    }
    ok = close(out) == 0 && ok && set_mtime(copy->path, mtime);
    if (!ok) {
        *message = "Cannot read " + source + ": " + std::strerror(errno);
        return dos_access_denied;
    }
    return dos_ok;
}

// A name for the copy written aside before it replaces a file; unused in
// the listing.
std::string aside_name(const FatDirectory& listing) {
    for (unsigned n = static_cast<unsigned>(getpid()) & 0xFFFF, tries = 0; tries < 0x10000;
         ++n, ++tries) {
        char name[16];
        std::snprintf(name, sizeof name, "~DF%04X.$$$", n & 0xFFFF);
        bool taken = false;
        for (const FatDirEntry& e : listing.entries)
            if (dos_upper_text(e.name) == name)
                taken = true;
        if (!taken)
            return name;
    }
    return std::string();
}

class ImageVolume : public Volume {
   public:
    explicit ImageVolume(const std::string& path) : path_(path) {}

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
            if ((e.attribute & attr_volume) && !listing.is_root)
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
        const FatGeometry& g = image.geometry;
        space->total_clusters = g.cluster_count;
        space->available_clusters = fat_free_clusters(image);
        space->sectors_per_cluster = g.sectors_per_cluster;
        space->bytes_per_sector = g.bytes_per_sector;
        // A full root directory takes no new file, whatever clusters are free.
        if (root.free_slots == 0 && !root.can_grow)
            space->available_clusters = 0;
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
            if ((e.attribute & attr_volume) && !(e.attribute & attr_directory)) {
                *label = e.label_text;
                break;
            }
        *serial = image.geometry.serial;
        return dos_ok;
    }

    int open_for_reading(const std::string& path, HostFile* file, std::string* message) override {
        FatImage image;
        FatDirEntry entry;
        int rc = fat_open(path_, &image, message);
        if (rc == dos_ok)
            rc = fat_find_entry(image, path, &entry, message);
        if (rc != dos_ok)
            return rc;
        if (entry.attribute & (attr_directory | attr_volume)) {
            *message = "Access denied";
            return dos_access_denied;
        }
        TemporaryFile copy;
        int fd = -1;
        rc = make_temporary_file(&copy, &fd, message);
        if (rc != dos_ok)
            return rc;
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

    int store_file(const std::string& dir, const std::string& name, const std::string&,
                   const std::string& source, std::int64_t mtime, std::string* message) override {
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
        if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *message = "File not found";
            return dos_file_not_found;
        }
        FatImage image;
        FatDirectory listing;
        int rc = fat_open(path_, &image, message);
        if (rc == dos_ok)
            rc = fat_read_directory(image, dir, &listing, message);
        if (rc != dos_ok)
            return rc;

        const FatDirEntry* existing = nullptr;
        for (const FatDirEntry& e : listing.entries)
            if (!(e.attribute & attr_volume) && dos_upper_text(e.name) == dos_name)
                existing = &e;
        if (existing && (existing->attribute & attr_directory)) {
            *message = "File creation error";
            return dos_access_denied;
        }
        if (existing && (existing->attribute & attr_read_only)) {
            *message = "Access denied";
            return dos_access_denied;
        }

        // What the copy takes: its clusters, and a directory slot (a
        // subdirectory with none free grows by one cluster; the root of a
        // diskette cannot grow).
        const FatGeometry& g = image.geometry;
        std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        std::uint64_t needed = (size + g.cluster_bytes() - 1) / g.cluster_bytes();
        std::uint64_t free_clusters = fat_free_clusters(image);
        bool slot_possible = listing.free_slots > 0 || listing.can_grow;
        std::uint64_t slot_clusters = listing.free_slots > 0 ? 0 : 1;
        std::uint64_t old_clusters =
            existing ? fat_chain_length(image, existing->first_cluster) : 0;
        bool fits_beside = slot_possible && needed + slot_clusters <= free_clusters;
        bool fits_over = existing && needed <= free_clusters + old_clusters;
        if (size > 0xFFFFFFFFull || !(fits_beside || fits_over)) {
            *message = "Insufficient disk space";
            return dos_insufficient_space;
        }

        std::string from = tool_argument(source);
        TemporaryFile retimed;
        if (mtime != 0 && mtime != static_cast<std::int64_t>(st.st_mtime)) {
            rc = copy_with_mtime(source, mtime, &retimed, message);
            if (rc != dos_ok)
                return rc;
            from = retimed.path;
        }
        std::string target = mtools_path(join_path(dir, dos_name));
        if (!existing)
            return copy_in(from, target, true, message);
        if (!fits_beside)
            // Only room once the old file's clusters are freed: mtools
            // replaces it in place, which cannot run out of space now.
            return copy_in(from, target, false, message);
        // Written aside, then renamed over the old file in one step.
        std::string aside = aside_name(listing);
        if (aside.empty())
            return copy_in(from, target, false, message);
        std::string aside_target = mtools_path(join_path(dir, aside));
        rc = copy_in(from, aside_target, true, message);
        if (rc != dos_ok)
            return rc;
        std::string output;
        if (run_fat_tool({"mren", "-D", "o", "-i", path_, aside_target, dos_name}, &output) != 0) {
            std::string ignored;
            run_fat_tool({"mdel", "-i", path_, aside_target}, &ignored);
            *message = "File creation error: " + last_line_of(output);
            return dos_general_failure;
        }
        return dos_ok;
    }

    int remove_file(const std::string& path, std::string* message) override {
        if (read_only()) {
            *message = write_protect_message(path_);
            return dos_write_protected;
        }
        FatImage image;
        FatDirEntry entry;
        int rc = fat_open(path_, &image, message);
        if (rc == dos_ok)
            rc = fat_find_entry(image, path, &entry, message);
        if (rc != dos_ok)
            return rc;
        if (entry.attribute & (attr_directory | attr_volume | attr_read_only)) {
            *message = "Access denied";
            return dos_access_denied;
        }
        std::string output;
        if (run_fat_tool({"mdel", "-i", path_, mtools_path(path)}, &output) != 0) {
            *message = "General failure writing drive: " + last_line_of(output);
            return dos_general_failure;
        }
        return dos_ok;
    }

    int check_file_system(bool repair, std::string* report) override {
        FatImage image;
        int rc = fat_open(path_, &image, report);
        if (rc != dos_ok)
            return rc;
        if (repair && read_only()) {
            *report = write_protect_message(path_);
            return dos_write_protected;
        }
        std::string output;
        int status =
            run_fat_tool({"fsck.fat", repair ? "-a" : "-n", tool_argument(path_)}, &output);
        *report = without_banner(output);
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

   private:
    // Copies a host file in; when the target is new, a failed copy leaves
    // nothing behind under its name.
    int copy_in(const std::string& from, const std::string& target, bool is_new,
                std::string* message) {
        std::string output;
        int status = run_fat_tool({"mcopy", "-i", path_, "-o", "-m", from, target}, &output);
        if (status == 0)
            return dos_ok;
        if (is_new) {
            std::string ignored;
            run_fat_tool({"mdel", "-i", path_, target}, &ignored);
        }
        std::string why = last_line_of(output);
        if (why.find("Disk full") != std::string::npos ||
            why.find("No directory slots") != std::string::npos) {
            *message = "Insufficient disk space";
            return dos_insufficient_space;
        }
        *message = "File creation error" + (why.empty() ? std::string() : ": " + why);
        return dos_general_failure;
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
};

}  // namespace

std::unique_ptr<Volume> make_image_volume(const std::string& image_path) {
    return std::unique_ptr<Volume>(new ImageVolume(image_path));
}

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
    std::uint32_t serial = static_cast<std::uint32_t>(std::time(nullptr)) ^
                           (static_cast<std::uint32_t>(getpid()) << 16);
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (!S_ISBLK(st.st_mode)) {
            *message = "Invalid media type: " + path + " is no diskette image";
            return 1;
        }
        return make_blank_diskette(path, serial, message);
    }
    if (image->read_only()) {
        *message = write_protect_message(path);
        return 1;
    }
    // A file is formatted aside and renamed over the old one, so a failed
    // format leaves the old diskette as it was.
    std::string aside = path + ".format-XXXXXX";
    std::vector<char> buffer(aside.begin(), aside.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *message = "Format failure on " + path + ": " + std::strerror(errno);
        return 1;
    }
    fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
    close(fd);
    std::string temp = buffer.data();
    register_temporary_path(temp);
    int rc = make_blank_diskette(temp, serial, message);
    if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        *message = "Format failure on " + path + ": " + std::strerror(errno);
        rc = 1;
    }
    if (rc != 0)
        unlink(temp.c_str());
    unregister_temporary_path(temp);
    return rc;
}
