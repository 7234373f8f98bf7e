// Finding the diskettes and reading their records (see restore_sources.h).
// Each record is read under the image's shared lock, with the image's serial,
// so that the two are seen as one command left them.
#include "restore/restore_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "hostdos/fat/fat_image.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/records/image_names.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/records/record_text.h"
#include "hostdos/volumes/image_record.h"
#include "restore/diskette_reader.h"

namespace {

struct Finder {
    const EnvironmentLookup& environment;
    Report* report;
    std::vector<Diskette> diskettes;
    std::set<std::string> records_taken;  // canonical paths

    void problem(const std::string& text) {
        report_warning(report, text);
        ++report->problems;
    }
};

std::string joined(const std::string& folder, const std::string& name) {
    if (folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool is_image_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

bool is_record_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    char head[64];
    ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, head, sizeof head) : -1;
    close(fd);
    return n > 0 && looks_like_diskette_record(std::string(head, static_cast<std::size_t>(n)));
}

std::string canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    std::string out = real ? real : path;
    std::free(real);
    return out;
}

// Reads the image's serial (and whether it holds any file) under its lock;
// false when it holds no FAT file system one can read.
bool read_image(const std::string& path, std::uint32_t* serial, bool* has_files) {
    std::string why;
    int lock = lock_image_shared(path, &why);
    if (lock < 0)
        return false;
    FatImage image;
    std::string message;
    bool read = fat_open(path, &image, &message) == dos_ok;
    if (read) {
        *serial = image.geometry.serial;
        FatDirectory root;
        *has_files = false;
        if (fat_read_directory(image, "\\", &root, &message) == dos_ok)
            for (const FatDirEntry& entry : root.entries)
                if (!(entry.attribute & dos_attr_volume_label))
                    *has_files = true;
    }
    close(lock);
    return read;
}

// Every file on the image as a found line, by its name there, for an image
// whose record cannot be used for it; false when the image cannot be read.
bool read_image_files(const std::string& path, DisketteRecord* record) {
    FatImage image;
    std::string message;
    if (fat_open(path, &image, &message) != dos_ok)
        return false;
    *record = DisketteRecord();
    record->serial = image.geometry.serial;
    record_match_diskette(image, record);
    return true;
}

// Reads a diskette's record; false (reported) when it cannot be read at all.
bool read_record(Finder* finder, Diskette* diskette) {
    std::vector<RecordProblem> problems;
    std::string message;
    RecordStatus status =
        load_diskette_record(diskette->record_path, &diskette->record, &problems, &message);
    if (status == RecordStatus::unreadable || status == RecordStatus::missing) {
        finder->problem(status == RecordStatus::missing
                            ? diskette->record_path + ": " + std::strerror(ENOENT)
                            : message);
        return false;
    }
    for (const RecordProblem& p : problems)
        finder->problem(diskette->record_path +
                        (p.line > 0 ? ": line " + std::to_string(p.line) : std::string()) + ": " +
                        p.message + (p.line > 0 ? "; that line is left out" : ""));
    return true;
}

// A record whose serial is not its image's is another diskette's, and is not
// used for the image: the image's files are taken by their names on it, as
// found there (already in *alone), and the record stands for its own
// diskette, which is not at hand here (unless another source holds it).
void add_apart(Finder* finder, Diskette diskette, Diskette alone) {
    ++finder->report->foreign_records;
    report_warning(finder->report,
                   diskette.shown + ": its record " + diskette.record_path + " is diskette " +
                       format_serial(diskette.record.serial) + "'s, not this one's (" +
                       format_serial(diskette.image_serial) +
                       "), and is not used for it: its files are taken by their names on it "
                       "(restored below " +
                       unrecorded_folder(diskette) + "/)");
    diskette.shown = "diskette " + format_serial(diskette.record.serial) + " (of the record " +
                     diskette.record_path + ")";
    diskette.image_path.clear();
    diskette.image_present = false;
    finder->diskettes.push_back(std::move(alone));
    finder->diskettes.push_back(std::move(diskette));
}

void add(Finder* finder, Diskette diskette) {
    if (!finder->records_taken.insert(canonical(diskette.record_path)).second)
        return;
    int lock = -1;
    std::string why;
    if (diskette.image_present) {
        bool has_files = false;
        lock = lock_image_shared(diskette.image_path, &why);
        diskette.serial_known = read_image(diskette.image_path, &diskette.image_serial, &has_files);
    }
    bool read = read_record(finder, &diskette);
    bool apart = read && diskette.serial_known && diskette.image_serial != diskette.record.serial;
    Diskette alone;
    if (apart) {
        alone.shown = diskette.shown;
        alone.image_path = diskette.image_path;
        alone.image_present = true;
        alone.serial_known = true;
        alone.image_serial = diskette.image_serial;
        if (!read_image_files(diskette.image_path, &alone.record)) {
            finder->problem(diskette.shown + ": its files cannot be read");
            apart = false;
            read = false;
        }
    }
    if (lock >= 0)
        close(lock);
    if (apart)
        return add_apart(finder, std::move(diskette), std::move(alone));
    if (read)
        finder->diskettes.push_back(std::move(diskette));
}

// An image with no record beside it: its record by its serial, if any.
void add_by_serial(Finder* finder, const std::string& image_path, const std::string& shown,
                   bool named) {
    std::uint32_t serial = 0;
    bool has_files = false;
    bool read = read_image(image_path, &serial, &has_files);
    std::string record = read ? diskette_record_by_serial(serial, finder->environment) : "";
    if (!record.empty() && is_record_file(record)) {
        Diskette diskette;
        diskette.shown = shown;
        diskette.image_path = image_path;
        diskette.record_path = record;
        diskette.image_present = true;
        add(finder, std::move(diskette));
    } else if (named) {
        finder->problem(shown + ": no record of this diskette");
    } else if (has_files || !read) {
        report_warning(finder->report,
                       shown + ": no record of this diskette; its files are left out");
    }
}

// A destination folder: its record at its top lists the files in it.
void add_destination(Finder* finder, const std::string& folder, const std::string& record) {
    Diskette diskette;
    diskette.shown = folder;
    diskette.image_path = folder;
    diskette.record_path = record;
    diskette.image_present = true;
    diskette.folder = true;
    if (finder->records_taken.insert(canonical(record)).second && read_record(finder, &diskette))
        finder->diskettes.push_back(std::move(diskette));
}

void add_folder(Finder* finder, const std::string& folder) {
    std::string record = folder_record_path(folder);
    if (is_record_file(record))
        return add_destination(finder, folder, record);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return finder->problem(folder + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    std::set<std::string> images_with_records;
    for (const std::string& name : names) {
        std::string path = joined(folder, name);
        if (!is_record_file(path))
            continue;
        if (is_record_set_aside(name)) {
            report_warning(finder->report,
                           path +
                               ": a record set aside when a new diskette took its image's name; "
                               "left out");
            continue;
        }
        Diskette diskette;
        diskette.record_path = path;
        diskette.image_path = diskette_image_for_record(path);
        diskette.shown = diskette.image_path.empty() ? path : diskette.image_path;
        diskette.image_present = !diskette.image_path.empty() && is_image_file(diskette.image_path);
        if (!diskette.image_path.empty())
            images_with_records.insert(diskette.image_path);
        add(finder, std::move(diskette));
    }
    for (const std::string& name : names) {
        std::string path = joined(folder, name);
        if (has_image_suffix(name) && is_image_file(path) && !images_with_records.count(path))
            add_by_serial(finder, path, path, false);
    }
}

void add_image(Finder* finder, const std::string& image) {
    std::uint32_t serial = 0;
    bool has_files = false;
    read_image(image, &serial, &has_files);
    std::string beside = diskette_record_path(image, serial, finder->environment);
    if (!beside.empty() && is_record_file(beside)) {
        Diskette diskette;
        diskette.shown = image;
        diskette.image_path = image;
        diskette.record_path = beside;
        diskette.image_present = true;
        return add(finder, std::move(diskette));
    }
    add_by_serial(finder, image, image, true);
}

}  // namespace

std::string unrecorded_folder(const Diskette& diskette) {
    std::size_t slash = diskette.shown.rfind('/');
    return "unrecorded/" +
           (slash == std::string::npos ? diskette.shown : diskette.shown.substr(slash + 1));
}

std::vector<Diskette> find_diskettes(const std::vector<std::string>& sources,
                                     const EnvironmentLookup& environment, Report* report) {
    Finder finder{environment, report, {}, {}};
    for (const std::string& source : sources) {
        struct stat st;
        if (stat(source.c_str(), &st) != 0)
            finder.problem(source + ": " + std::strerror(errno));
        else if (S_ISDIR(st.st_mode))
            add_folder(&finder, source);
        else if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
            add_image(&finder, source);
        else
            finder.problem(source + ": neither a folder nor a diskette image");
    }
    return finder.diskettes;
}
