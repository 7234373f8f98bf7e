// Reading a FAT file system straight from an image: boot sector, allocation
// table, directories, file contents, under the image's lock. Every read is
// checked against the image's own figures, so a damaged or foreign image
// gives a message, never a read out of bounds or an endless cluster chain.
#include "hostdos/fat/fat_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "hostdos/fat/fat_layout.h"
#include "hostdos/host/file_lock.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_error.h"

namespace {

std::string trim_blanks(const std::string& text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// A drive with no diskette in it.
bool is_no_medium(int error) {
#ifdef ENOMEDIUM
    return error == ENOMEDIUM;
#else
    (void)error;
    return false;
#endif
}

bool is_power_of_two(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

std::string general_failure(const std::string& path, const char* why) {
    return "General failure reading drive: " + path + ": " + why;
}

// What DOS says of a sector that cannot be read.
std::string data_error(const std::string& path) {
    return "Data error reading drive: " + path;
}

bool cluster_in_range(const FatGeometry& g, std::uint32_t cluster) {
    return cluster >= 2 && cluster < g.cluster_count + 2;
}

bool is_end_of_chain(const FatGeometry& g, std::uint32_t value) {
    switch (g.fat_bits) {
        case 12:
            return value >= 0xFF8;
        case 16:
            return value >= 0xFFF8;
        default:
            return value >= 0x0FFFFFF8;
    }
}

// Adds the slots of one directory region; false once the end marker is met.
bool parse_slots(const unsigned char* data, std::size_t length, FatDirectory* out, bool* ended) {
    for (std::size_t at = 0; at + fat_slot_bytes <= length; at += fat_slot_bytes) {
        const unsigned char* slot = data + at;
        if (*ended || slot[0] == fat_slot_end) {
            *ended = true;
            ++out->free_slots;
            continue;
        }
        if (slot[0] == fat_slot_deleted) {
            ++out->free_slots;
            continue;
        }
        unsigned char attribute = fat_slot_attribute(slot);
        if ((attribute & dos_attr_long_name_mask) == dos_attr_long_name)
            continue;
        FatDirEntry entry;
        entry.attribute = attribute;
        entry.name = fat_slot_name(slot);
        if (attribute & dos_attr_volume_label)
            entry.label_text = trim_blanks(std::string(
                reinterpret_cast<const char*>(slot + fat_slot_name_at), fat_slot_name_bytes));
        entry.time = static_cast<std::uint16_t>(fat_get16(slot + fat_slot_time_at));
        entry.date = static_cast<std::uint16_t>(fat_get16(slot + fat_slot_date_at));
        entry.first_cluster = fat_slot_first_cluster(slot);
        entry.size = fat_slot_size(slot);
        out->entries.push_back(entry);
    }
    return true;
}

int read_region(const FatImage& image, std::uint64_t offset, std::size_t length,
                std::vector<unsigned char>* data, std::string* message) {
    data->resize(length);
    if (!fat_device_read(image.device, offset, data->data(), length)) {
        *message = fat_read_failure(image, offset, length);
        return dos_general_failure;
    }
    return dos_ok;
}

// A directory kept in a cluster chain: every subdirectory, and the root on
// FAT32. Such a directory can grow by a cluster.
int read_chained_directory(const FatImage& image, std::uint32_t first_cluster, const char* what,
                           FatDirectory* out, std::string* message) {
    const FatGeometry& g = image.geometry;
    out->can_grow = true;
    std::vector<std::uint32_t> chain;
    if (!fat_follow_chain(image, first_cluster, &chain)) {
        *message =
            general_failure(image.path, (std::string(what) + "'s cluster chain is broken").c_str());
        return dos_general_failure;
    }
    bool ended = false;
    std::vector<unsigned char> data;
    for (std::uint32_t cluster : chain) {
        int rc =
            read_region(image, fat_cluster_offset(g, cluster), g.cluster_bytes(), &data, message);
        if (rc != dos_ok)
            return rc;
        parse_slots(data.data(), data.size(), out, &ended);
    }
    return dos_ok;
}

int read_root(const FatImage& image, FatDirectory* out, std::string* message) {
    const FatGeometry& g = image.geometry;
    out->is_root = true;
    if (g.fat_bits == 32)
        return read_chained_directory(image, g.root_cluster, "the root directory", out, message);
    bool ended = false;
    std::vector<unsigned char> data;
    int rc = read_region(image, g.root_offset, g.root_entries * fat_slot_bytes, &data, message);
    if (rc != dos_ok)
        return rc;
    parse_slots(data.data(), data.size(), out, &ended);
    return dos_ok;
}

int read_subdirectory(const FatImage& image, const FatDirEntry& dir, FatDirectory* out,
                      std::string* message) {
    return read_chained_directory(image, dir.first_cluster, "a directory", out, message);
}

const FatDirEntry* find_in(const FatDirectory& dir, const std::string& name) {
    for (const FatDirEntry& e : dir.entries)
        if (!(e.attribute & dos_attr_volume_label) && fat_same_name(e.name, name))
            return &e;
    return nullptr;
}

std::uint32_t fat_entry(const std::vector<unsigned char>& table, int bits, std::uint32_t n) {
    if (bits == 12) {
        std::uint32_t v = fat_get16(&table[n + n / 2]);
        return (n & 1) ? v >> 4 : v & 0xFFF;
    }
    if (bits == 16)
        return fat_get16(&table[n * 2]);
    return fat_get32(&table[n * 4]) & 0x0FFFFFFF;
}

// Every entry of a stored allocation table, which the boot sector's figures
// have shown to hold count entries: twelve-bit entries two at a time from
// their three bytes, since every opening of an image decodes the table.
void decode_table(const std::vector<unsigned char>& table, int bits, std::uint32_t count,
                  std::vector<std::uint32_t>* fat) {
    fat->resize(count);
    std::uint32_t* out = fat->data();
    const unsigned char* in = table.data();
    std::uint32_t n = 0;
    if (bits == 12) {
        for (; n + 1 < count; n += 2, in += 3) {
            out[n] = in[0] | ((in[1] & 0x0Fu) << 8);
            out[n + 1] = (in[1] >> 4) | (static_cast<std::uint32_t>(in[2]) << 4);
        }
    }
    for (; n < count; ++n) out[n] = fat_entry(table, bits, n);
}

}  // namespace

bool fat_parse_boot_sector(const unsigned char* s, std::uint64_t image_bytes, FatGeometry* g) {
    *g = FatGeometry();
    g->bytes_per_sector = fat_get16(s + 11);
    g->sectors_per_cluster = s[13];
    g->reserved_sectors = fat_get16(s + 14);
    g->fat_count = s[16];
    g->root_entries = fat_get16(s + 17);
    g->total_sectors = fat_get16(s + 19);
    if (g->total_sectors == 0)
        g->total_sectors = fat_get32(s + 32);
    unsigned media = s[21];
    g->media = static_cast<unsigned char>(media);
    g->fat_sectors = fat_get16(s + 22);
    g->sectors_per_track = fat_get16(s + 24);
    g->heads = fat_get16(s + 26);
    bool fat32_layout = g->fat_sectors == 0;
    if (fat32_layout)
        g->fat_sectors = fat_get32(s + 36);

    std::uint32_t bps = g->bytes_per_sector;
    if (bps < 512 || bps > 4096 || !is_power_of_two(bps) ||
        !is_power_of_two(g->sectors_per_cluster) || g->reserved_sectors == 0 || g->fat_count == 0 ||
        g->fat_count > 4 || media < 0xF0 || g->total_sectors == 0 || g->fat_sectors == 0)
        return false;
    if ((g->root_entries * fat_slot_bytes) % bps != 0)
        return false;
    std::uint64_t root_sectors = g->root_entries * fat_slot_bytes / bps;
    std::uint64_t meta = g->reserved_sectors +
                         static_cast<std::uint64_t>(g->fat_count) * g->fat_sectors + root_sectors;
    if (meta >= g->total_sectors)
        return false;
    std::uint64_t clusters = (g->total_sectors - meta) / g->sectors_per_cluster;
    g->cluster_count = static_cast<std::uint32_t>(clusters);
    g->fat_bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    if ((g->fat_bits == 32) != fat32_layout || (g->fat_bits == 32 && g->root_entries != 0) ||
        (g->fat_bits != 32 && g->root_entries == 0) || clusters == 0)
        return false;
    std::uint64_t fat_capacity = static_cast<std::uint64_t>(g->fat_sectors) * bps * 8 / g->fat_bits;
    if (fat_capacity < clusters + 2)
        return false;
    if (image_bytes != 0 && static_cast<std::uint64_t>(g->total_sectors) * bps > image_bytes)
        return false;

    g->fat_offset = static_cast<std::uint64_t>(g->reserved_sectors) * bps;
    g->root_offset =
        g->fat_offset + static_cast<std::uint64_t>(g->fat_count) * g->fat_sectors * bps;
    g->data_offset = g->root_offset + root_sectors * bps;
    const unsigned char* ext = s + (g->fat_bits == 32 ? 64 : 36);
    if (g->fat_bits == 32)
        g->root_cluster = fat_get32(s + 44);
    if (ext[2] == 0x29) {
        g->serial = fat_get32(ext + 3);
        g->boot_label = trim_blanks(std::string(reinterpret_cast<const char*>(ext + 7), 11));
    }
    if (g->fat_bits == 32 && !cluster_in_range(*g, g->root_cluster))
        return false;
    return true;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the image and takes its lock. The lock is taken on what the path
// names after the wait too: an image formatted afresh meanwhile is a new
// file renamed over the old one, and a change to the old one would be lost.
int open_and_lock(const std::string& path, bool for_change, FatImage* image, std::string* message) {
    const char* doing = for_change ? "writing" : "reading";
    for (int attempt = 0;; ++attempt) {
        int error = fat_device_open(path, for_change, &image->device);
        struct stat opened;
        if (error == 0 && fstat(image->device.fd, &opened) != 0)
            error = errno;
        if (error == ENOENT || error == ENOTDIR || error == ENXIO || is_no_medium(error)) {
            *message = std::string("Not ready ") + doing + " drive: no diskette image " + path;
            return dos_not_ready;
        }
        if (for_change && (error == EACCES || error == EPERM || error == EROFS)) {
            *message = "Write protect error writing drive: " + path;
            return dos_write_protected;
        }
        if (error == ENODEV) {
            *message = std::string("Invalid media type ") + doing + " drive: " + path +
                       " is no diskette image";
            return dos_general_failure;
        }
        if (error != 0) {
            *message = general_failure(path, std::strerror(error));
            return dos_general_failure;
        }
        if (!lock_file(image->device.fd, for_change)) {
            if (errno == EWOULDBLOCK) {
                *message = std::string("Not ready ") + doing + " drive: diskette " + path +
                           " is busy (another program is using it)";
                return dos_drive_busy;
            }
            *message = general_failure(path, std::strerror(errno));
            return dos_general_failure;
        }
        struct stat now;
        if (attempt < 10 && (stat(path.c_str(), &now) != 0 || !same_file(now, opened)))
            continue;
        // The figures taken once the lock is held: the image may have grown
        // meanwhile.
        error = fat_device_restat(&image->device);
        if (error != 0) {
            *message = general_failure(path, std::strerror(error));
            return dos_general_failure;
        }
        return dos_ok;
    }
}

// The boot sector's figures of an open image.
int read_figures(FatImage* image, std::string* message) {
    const std::string& path = image->path;
    unsigned char sector[512];
    if (!fat_device_read(image->device, 0, sector, sizeof sector)) {
        if (errno == EIO || is_no_medium(errno)) {
            *message = general_failure(path, std::strerror(errno));
            return dos_general_failure;
        }
        *message = "Invalid media type reading drive: " + path + " is no FAT diskette";
        return dos_general_failure;
    }
    if (!fat_parse_boot_sector(sector, image->device.size, &image->geometry)) {
        *message = "Invalid media type reading drive: " + path + " is no FAT diskette";
        return dos_general_failure;
    }
    return dos_ok;
}

// How an image is opened: for a change, or for a read-back, which must see
// what a real drive's diskette holds.
enum class Opening { Reading, Change, ReadBack };

// Opens the image under its lock and reads its boot sector's figures.
int open_boot_sector(const std::string& path, Opening opening, FatImage* image,
                     std::string* message) {
    image->path = path;
    image->for_change = opening == Opening::Change;
    int rc = open_and_lock(path, image->for_change, image, message);
    if (rc != dos_ok)
        return rc;
    if (opening == Opening::ReadBack)
        fat_device_read_around_cache(&image->device);
    return read_figures(image, message);
}

// The allocation table of an open image whose figures are read.
int read_allocation_table(FatImage* image, std::string* message) {
    const FatGeometry& g = image->geometry;
    std::vector<unsigned char>& table = image->fat_table;
    table.resize(static_cast<std::size_t>(g.fat_sectors) * g.bytes_per_sector);
    if (!fat_device_read(image->device, g.fat_offset, table.data(), table.size())) {
        *message = errno == EIO
                       ? data_error(image->path)
                       : general_failure(image->path, "the allocation table cannot be read");
        return dos_general_failure;
    }
    decode_table(table, g.fat_bits, g.cluster_count + 2, &image->fat);
    return dos_ok;
}

int open_image(const std::string& path, Opening opening, FatImage* image, std::string* message) {
    int rc = open_boot_sector(path, opening, image, message);
    if (rc != dos_ok)
        return rc;
    return read_allocation_table(image, message);
}

}  // namespace

int fat_open(const std::string& path, FatImage* image, std::string* message) {
    return open_image(path, Opening::Reading, image, message);
}

int fat_open_for_change(const std::string& path, FatImage* image, std::string* message) {
    return open_image(path, Opening::Change, image, message);
}

int fat_open_for_read_back(const std::string& path, FatImage* image, std::string* message) {
    return open_image(path, Opening::ReadBack, image, message);
}

int fat_reread(FatImage* image, std::string* message) {
    if (image->device.fd < 0 || fat_device_restat(&image->device) != 0) {
        *message = general_failure(image->path, "the image is not open");
        return dos_general_failure;
    }
    int rc = read_figures(image, message);
    if (rc != dos_ok)
        return rc;
    return read_allocation_table(image, message);
}

int fat_open_boot_sector(const std::string& path, FatImage* image, std::string* message) {
    return open_boot_sector(path, Opening::Reading, image, message);
}

std::string fat_read_failure(const FatImage& image, std::uint64_t offset, std::size_t length) {
    if (errno == EIO && offset + length <= image.device.size)
        return data_error(image.path);
    return general_failure(image.path, "the image is cut short");
}

std::uint32_t fat_free_clusters(const FatImage& image) {
    std::uint32_t free_count = 0;
    for (std::size_t n = 2; n < image.fat.size(); ++n)
        if (image.fat[n] == 0)
            ++free_count;
    return free_count;
}

int fat_read_directory(const FatImage& image, const std::string& dir, FatDirectory* out,
                       std::string* message) {
    *out = FatDirectory();
    int rc = read_root(image, out, message);
    for (const std::string& part : fat_split_path(dir)) {
        if (rc != dos_ok)
            return rc;
        const FatDirEntry* sub = find_in(*out, part);
        if (!sub || !(sub->attribute & dos_attr_directory) || part == "." || part == "..") {
            *message = "Path not found";
            return dos_path_not_found;
        }
        FatDirEntry found = *sub;
        *out = FatDirectory();
        rc = read_subdirectory(image, found, out, message);
    }
    return rc;
}

int fat_read_directory_at(const FatImage& image, std::uint32_t first_cluster, FatDirectory* out,
                          std::string* message) {
    *out = FatDirectory();
    if (first_cluster == 0)
        return read_root(image, out, message);
    return read_chained_directory(image, first_cluster, "a directory", out, message);
}

int fat_find_entry(const FatImage& image, const std::string& path, FatDirEntry* entry,
                   std::string* message) {
    std::vector<std::string> parts = fat_split_path(path);
    if (parts.empty()) {
        *message = "File not found";
        return dos_file_not_found;
    }
    std::string dir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir += "\\" + parts[i];
    FatDirectory listing;
    int rc = fat_read_directory(image, dir, &listing, message);
    if (rc != dos_ok)
        return rc;
    const FatDirEntry* found = find_in(listing, parts.back());
    if (!found) {
        *message = "File not found";
        return dos_file_not_found;
    }
    *entry = *found;
    return dos_ok;
}

std::uint32_t fat_chain_length(const FatImage& image, std::uint32_t first_cluster) {
    if (first_cluster == 0)
        return 0;
    std::vector<std::uint32_t> chain;
    fat_follow_chain(image, first_cluster, &chain);
    return static_cast<std::uint32_t>(chain.size());
}

int fat_copy_file_out(const FatImage& image, const FatDirEntry& entry, int out_fd,
                      std::string* message) {
    bool write_failed = false;
    int rc = fat_send_file(image, entry, out_fd, &write_failed, message);
    if (rc != dos_ok && write_failed)
        *message = std::string("Write fault writing a temporary file: ") + std::strerror(errno);
    return rc;
}

int fat_send_file(const FatImage& image, const FatDirEntry& entry, int out_fd, bool* write_failed,
                  std::string* message) {
    const FatGeometry& g = image.geometry;
    *write_failed = false;
    std::uint64_t left = entry.size;
    if (left == 0)
        return dos_ok;
    std::vector<std::uint32_t> chain;
    if (!fat_follow_chain(image, entry.first_cluster, &chain) ||
        static_cast<std::uint64_t>(chain.size()) * g.cluster_bytes() < left) {
        *message = general_failure(image.path, "the file's cluster chain is broken");
        return dos_general_failure;
    }
    // Each run of consecutive clusters goes in one piece, straight from the
    // image to the output: a file that lies in one piece is one transfer.
    std::size_t at = 0;
    while (left > 0 && at < chain.size()) {
        std::size_t end = at + 1;
        std::uint64_t run = g.cluster_bytes();
        while (end < chain.size() && chain[end] == chain[end - 1] + 1 && run < left) {
            ++end;
            run += g.cluster_bytes();
        }
        std::uint64_t n = std::min<std::uint64_t>(left, run);
        std::uint64_t offset = fat_cluster_offset(g, chain[at]);
        int error = fat_device_send(image.device, offset, n, out_fd, write_failed);
        if (error != 0) {
            errno = error;
            *message = *write_failed  ? std::string("Write fault: ") + std::strerror(error)
                       : error == EIO ? fat_read_failure(image, offset, static_cast<std::size_t>(n))
                                      : general_failure(image.path, std::strerror(error));
            errno = error;
            return dos_general_failure;
        }
        left -= n;
        at = end;
    }
    return dos_ok;
}

std::int64_t fat_time_to_epoch(std::uint16_t date, std::uint16_t time) {
    if (date == 0)
        return 0;
    struct tm t;
    std::memset(&t, 0, sizeof t);
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_mday = date & 0x1F;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&t));
}

bool fat_follow_chain(const FatImage& image, std::uint32_t first,
                      std::vector<std::uint32_t>* chain) {
    const FatGeometry& g = image.geometry;
    chain->clear();
    std::uint32_t cluster = first;
    while (true) {
        if (!cluster_in_range(g, cluster) || chain->size() > g.cluster_count)
            return false;
        chain->push_back(cluster);
        std::uint32_t next = image.fat[cluster];
        if (is_end_of_chain(g, next))
            return true;
        cluster = next;
    }
}

std::uint64_t fat_cluster_offset(const FatGeometry& g, std::uint32_t cluster) {
    return g.data_offset + static_cast<std::uint64_t>(cluster - 2) * g.cluster_bytes();
}

std::string fat_slot_name(const unsigned char* slot) {
    const char* name = reinterpret_cast<const char*>(slot + fat_slot_name_at);
    std::string base(name, fat_slot_base_bytes);
    std::string ext(name + fat_slot_base_bytes, fat_slot_extension_bytes);
    if (static_cast<unsigned char>(base[0]) == fat_slot_e5_stand_in)
        base[0] = static_cast<char>(fat_slot_deleted);
    base = trim_blanks(base);
    ext = trim_blanks(ext);
    return ext.empty() ? base : base + "." + ext;
}

bool fat_same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

std::vector<std::string> fat_split_path(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}
