// Changing a FAT12/16 image in an order that survives an interruption (see
// fat_writer.h). A directory is read raw, slot by slot with where each slot
// lies, so that an entry is rewritten in place; the allocation table is
// changed in memory and then written, both copies, in one write that spans
// them, so that no moment shows two tables that differ. On a block device
// (a real drive) each phase is also flushed to the device before the next
// begins, since the device may reorder what it was given; an image file
// needs no flush for that, because every process reads it through the same
// page cache, which keeps the writes in the order they were made.
#include "hostdos/fat/fat_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "hostdos/fat/fat_layout.h"
#include "hostdos/host/held_signals.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/names/dos_time.h"

namespace {

const unsigned char attr_settable =
    dos_attr_read_only | dos_attr_hidden | dos_attr_system | dos_attr_archive;

// The most bytes of a file read and written in one piece: a whole diskette,
// so that a file stored in one run of clusters is one write.
const std::size_t piece_most = std::size_t(2) << 20;

bool is_long_name_slot(const unsigned char* slot) {
    return (fat_slot_attribute(slot) & dos_attr_long_name_mask) == dos_attr_long_name;
}

std::string write_fault(const FatImage& image) {
    return "Write fault error writing drive: " + image.path + ": " + std::strerror(errno);
}

// Writes bytes to the image at offset, whole.
bool write_to_image(FatImage* image, std::uint64_t offset, const unsigned char* data,
                    std::size_t length, std::string* message) {
    if (fat_device_write(&image->device, offset, data, length))
        return true;
    *message = write_fault(*image);
    return false;
}

// The end of a phase: on a real drive, what was written reaches the device
// before anything of the next phase is written.
bool end_phase(FatImage* image, std::string* message) {
    if (fat_device_flush(&image->device))
        return true;
    *message = write_fault(*image);
    return false;
}

std::uint32_t end_of_chain(const FatGeometry& g) {
    return g.fat_bits == 12 ? 0xFFF : 0xFFFF;
}

// The allocation table as it is being changed: entries set in memory, the
// bytes they touch noted, then written to every copy at once.
struct TableChange {
    FatImage* image;
    std::size_t low = SIZE_MAX;
    std::size_t high = 0;

    void set(std::uint32_t cluster, std::uint32_t value) {
        std::vector<unsigned char>& t = image->fat_table;
        std::size_t at;
        if (image->geometry.fat_bits == 12) {
            at = cluster + cluster / 2;
            if (cluster & 1) {
                t[at] = static_cast<unsigned char>((t[at] & 0x0F) | ((value & 0x0F) << 4));
                t[at + 1] = static_cast<unsigned char>((value >> 4) & 0xFF);
            } else {
                t[at] = static_cast<unsigned char>(value & 0xFF);
                t[at + 1] = static_cast<unsigned char>((t[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
            }
        } else {
            at = cluster * 2;
            fat_put16(&t[at], value);
        }
        image->fat[cluster] = value;
        low = std::min(low, at);
        high = std::max(high, at + 2);
    }

    void link(const std::vector<std::uint32_t>& chain) {
        for (std::size_t i = 0; i < chain.size(); ++i)
            set(chain[i], i + 1 < chain.size() ? chain[i + 1] : end_of_chain(image->geometry));
    }

    void free(const std::vector<std::uint32_t>& chain) {
        for (std::uint32_t cluster : chain) set(cluster, 0);
    }

    // One write from the first changed byte of the first copy to the last
    // changed byte of the last: the copies lie one after the other, so the
    // bytes between are theirs too and are written as they stand.
    bool write(std::string* message) {
        if (low >= high)
            return true;
        const FatGeometry& g = image->geometry;
        const std::vector<unsigned char>& t = image->fat_table;
        std::size_t copy = t.size();
        std::size_t span = (g.fat_count - 1) * copy + high - low;
        std::vector<unsigned char> bytes(span);
        for (std::size_t i = 0; i < span; ++i) bytes[i] = t[(low + i) % copy];
        bool ok = write_to_image(image, g.fat_offset + low, bytes.data(), span, message);
        low = SIZE_MAX;
        high = 0;
        return ok && end_phase(image, message);
    }
};

// A directory read raw: its slots in order, and where each lies.
struct RawDirectory {
    bool fixed_root = false;           // the root of FAT12/16: a fixed region
    std::uint32_t first_cluster = 0;   // 0 for the root
    std::vector<std::uint32_t> chain;  // the clusters of any other directory
    std::vector<unsigned char> bytes;  // every slot, in order
    std::uint64_t piece_bytes = 0;     // the bytes of one cluster, or of the whole root

    std::size_t slot_count() const { return bytes.size() / fat_slot_bytes; }
    unsigned char* slot(std::size_t index) { return &bytes[index * fat_slot_bytes]; }
    const unsigned char* slot(std::size_t index) const { return &bytes[index * fat_slot_bytes]; }
    std::uint64_t slot_offset(const FatGeometry& g, std::size_t index) const {
        std::uint64_t at = index * fat_slot_bytes;
        if (fixed_root)
            return g.root_offset + at;
        return fat_cluster_offset(g, chain[at / piece_bytes]) + at % piece_bytes;
    }
    std::size_t slots_per_piece() const {
        return static_cast<std::size_t>(piece_bytes / fat_slot_bytes);
    }
};

std::string general_failure(const FatImage& image, const char* why) {
    return "General failure reading drive: " + image.path + ": " + why;
}

int load_directory(const FatImage& image, std::uint32_t first_cluster, RawDirectory* dir,
                   std::string* message) {
    const FatGeometry& g = image.geometry;
    *dir = RawDirectory();
    dir->first_cluster = first_cluster;
    if (first_cluster == 0) {
        dir->fixed_root = true;
        dir->piece_bytes = static_cast<std::uint64_t>(g.root_entries) * fat_slot_bytes;
        dir->bytes.resize(static_cast<std::size_t>(dir->piece_bytes));
        if (!fat_device_read(image.device, g.root_offset, dir->bytes.data(), dir->bytes.size())) {
            *message = fat_read_failure(image, g.root_offset, dir->bytes.size());
            return dos_general_failure;
        }
        return dos_ok;
    }
    dir->piece_bytes = g.cluster_bytes();
    if (!fat_follow_chain(image, first_cluster, &dir->chain)) {
        *message = general_failure(image, "a directory's cluster chain is broken");
        return dos_general_failure;
    }
    dir->bytes.resize(dir->chain.size() * static_cast<std::size_t>(dir->piece_bytes));
    for (std::size_t i = 0; i < dir->chain.size(); ++i) {
        unsigned char* at = &dir->bytes[i * static_cast<std::size_t>(dir->piece_bytes)];
        std::uint64_t offset = fat_cluster_offset(g, dir->chain[i]);
        std::size_t length = static_cast<std::size_t>(dir->piece_bytes);
        if (!fat_device_read(image.device, offset, at, length)) {
            *message = fat_read_failure(image, offset, length);
            return dos_general_failure;
        }
    }
    return dos_ok;
}

// The slot of the entry named `name` (no long-name slot, no label), or -1.
long find_slot(const RawDirectory& dir, const std::string& name) {
    for (std::size_t i = 0; i < dir.slot_count(); ++i) {
        const unsigned char* slot = dir.slot(i);
        if (slot[0] == fat_slot_end)
            break;
        if (slot[0] == fat_slot_deleted || is_long_name_slot(slot) ||
            (fat_slot_attribute(slot) & dos_attr_volume_label))
            continue;
        if (fat_same_name(fat_slot_name(slot), name))
            return static_cast<long>(i);
    }
    return -1;
}

// The first slot a new entry may take, or -1 when the directory is full.
long free_slot(const RawDirectory& dir) {
    for (std::size_t i = 0; i < dir.slot_count(); ++i) {
        unsigned char first = dir.slot(i)[0];
        if (first == fat_slot_end || first == fat_slot_deleted)
            return static_cast<long>(i);
    }
    return -1;
}

bool is_dot_name(const std::string& name) {
    return name == "." || name == "..";
}

// The directory a path in DOS form names ("\" or "\SUB\DEEPER").
int resolve_directory(const FatImage& image, const std::string& path, RawDirectory* dir,
                      std::string* message) {
    int rc = load_directory(image, 0, dir, message);
    for (const std::string& part : fat_split_path(path)) {
        if (rc != dos_ok)
            return rc;
        long at = is_dot_name(part) ? -1 : find_slot(*dir, part);
        if (at < 0 ||
            !(fat_slot_attribute(dir->slot(static_cast<std::size_t>(at))) & dos_attr_directory)) {
            *message = "Path not found";
            return dos_path_not_found;
        }
        std::uint32_t first = fat_slot_first_cluster(dir->slot(static_cast<std::size_t>(at)));
        if (first == 0) {
            *message = general_failure(image, "a directory has no cluster");
            return dos_general_failure;
        }
        rc = load_directory(image, first, dir, message);
    }
    return rc;
}

// A path split into the directory that holds it and its last part.
struct Place {
    RawDirectory dir;
    std::string name;
    long slot = -1;  // the entry of that name, or -1
};

int find_place(const FatImage& image, const std::string& path, Place* place, std::string* message) {
    std::vector<std::string> parts = fat_split_path(path);
    if (parts.empty() || is_dot_name(parts.back())) {
        *message = "File not found";
        return dos_file_not_found;
    }
    std::string dir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir += "\\" + parts[i];
    int rc = resolve_directory(image, dir, &place->dir, message);
    if (rc != dos_ok)
        return rc;
    place->name = parts.back();
    place->slot = find_slot(place->dir, place->name);
    return dos_ok;
}

// The name field of a slot: base and extension padded with blanks.
void pack_name(const std::string& name, unsigned char* slot) {
    std::string base, ext;
    split_short_name(dos_upper_text(name), &base, &ext);
    unsigned char* field = slot + fat_slot_name_at;
    std::memset(field, ' ', fat_slot_name_bytes);
    std::memcpy(field, base.data(), std::min(base.size(), fat_slot_base_bytes));
    std::memcpy(field + fat_slot_base_bytes, ext.data(),
                std::min(ext.size(), fat_slot_extension_bytes));
    if (field[0] == fat_slot_deleted)
        field[0] = fat_slot_e5_stand_in;
}

// A slot's name field set to "." or "..", which no 8.3 name packs to.
void pack_dot_name(const char* dots, unsigned char* slot) {
    std::memset(slot + fat_slot_name_at, ' ', fat_slot_name_bytes);
    std::memcpy(slot + fat_slot_name_at, dots, std::strlen(dots));
}

void fill_entry(unsigned char* slot, unsigned char attribute, std::uint32_t first_cluster,
                std::uint32_t size, std::int64_t mtime) {
    std::uint16_t time = 0, date = 0;
    pack_dos_time(mtime, &time, &date);
    slot[fat_slot_attribute_at] = attribute;
    slot[fat_slot_created_tenths_at] = 0;
    fat_put16(slot + fat_slot_created_time_at, time);
    fat_put16(slot + fat_slot_created_date_at, date);
    fat_put16(slot + fat_slot_accessed_date_at, date);
    fat_put16(slot + fat_slot_time_at, time);
    fat_put16(slot + fat_slot_date_at, date);
    fat_slot_set_first_cluster(slot, first_cluster);
    fat_put32(slot + fat_slot_size_at, size);
}

void make_entry(unsigned char* slot, const std::string& name, unsigned char attribute,
                std::uint32_t first_cluster, std::uint32_t size, std::int64_t mtime) {
    std::memset(slot, 0, fat_slot_bytes);
    pack_name(name, slot);
    fill_entry(slot, attribute, first_cluster, size, mtime);
}

unsigned char long_name_checksum(const unsigned char* slot) {
    const unsigned char* name = slot + fat_slot_name_at;
    unsigned char sum = 0;
    for (std::size_t i = 0; i < fat_slot_name_bytes; ++i)
        sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// The first of the long-name slots that belong to the entry at `slot` (the
// entry itself when it has none): the run just before it that carries the
// checksum of its short name.
std::size_t long_name_start(const RawDirectory& dir, std::size_t slot) {
    unsigned char sum = long_name_checksum(dir.slot(slot));
    std::size_t start = slot;
    while (start > 0) {
        const unsigned char* before = dir.slot(start - 1);
        if (!is_long_name_slot(before) || before[0] == fat_slot_deleted ||
            before[0] == fat_slot_end || before[fat_long_name_checksum_at] != sum)
            break;
        --start;
    }
    return start;
}

// Writes the slots first..last (in memory already) to the image in the
// order they lie, a piece (cluster, or the root) at a time, so that the
// last slot is the last one written.
bool write_slots(FatImage* image, const RawDirectory& dir, std::size_t first, std::size_t last,
                 std::string* message) {
    const FatGeometry& g = image->geometry;
    std::size_t per_piece = dir.slots_per_piece();
    std::size_t at = first;
    while (at <= last) {
        std::size_t piece_end = (at / per_piece + 1) * per_piece - 1;
        std::size_t end = std::min(last, piece_end);
        if (!write_to_image(image, dir.slot_offset(g, at), dir.slot(at),
                            (end - at + 1) * fat_slot_bytes, message))
            return false;
        at = end + 1;
    }
    return end_phase(image, message);
}

// Marks the long-name slots of the entry at `slot` deleted in memory: the
// first of the slots to write, or the entry's own when it has none.
std::size_t drop_long_name(RawDirectory* dir, std::size_t slot) {
    std::size_t start = long_name_start(*dir, slot);
    for (std::size_t i = start; i < slot; ++i) dir->slot(i)[0] = fat_slot_deleted;
    return start;
}

// Free clusters for a file: the first run of consecutive free clusters long
// enough when there is one (a file in one piece is read and written in one
// piece), else the first free ones.
std::vector<std::uint32_t> pick_clusters(std::size_t count,
                                         std::vector<std::uint32_t>* free_clusters) {
    std::vector<std::uint32_t> picked;
    if (count == 0)
        return picked;
    const std::vector<std::uint32_t>& f = *free_clusters;
    std::size_t start = 0;
    bool run_found = false;
    for (std::size_t i = 0; i + count <= f.size(); ++i) {
        if (f[i + count - 1] - f[i] == count - 1) {
            start = i;
            run_found = true;
            break;
        }
        // Skip to the end of the run that starts here.
        std::size_t j = i;
        while (j + 1 < f.size() && f[j + 1] == f[j] + 1) ++j;
        i = j;
    }
    if (run_found) {
        picked.assign(f.begin() + static_cast<long>(start),
                      f.begin() + static_cast<long>(start + count));
        free_clusters->erase(free_clusters->begin() + static_cast<long>(start),
                             free_clusters->begin() + static_cast<long>(start + count));
    } else {
        picked.assign(f.begin(), f.begin() + static_cast<long>(count));
        free_clusters->erase(free_clusters->begin(),
                             free_clusters->begin() + static_cast<long>(count));
    }
    return picked;
}

// Whether a table entry may point from one cluster to another. mtools
// (4.0.32) takes the number of the last data cluster for one past the end
// when any cluster but the one just before it points at it, and then
// refuses the whole image ("Cluster # at 863 too big"); so the last cluster
// is linked from its neighbour alone, and is otherwise the first of a
// chain, which only a directory entry points at.
bool may_link(const FatGeometry& g, std::uint32_t from, std::uint32_t to) {
    return to != g.cluster_count + 1 || from + 1 == to;
}

// A chain that would link the last cluster from elsewhere starts with it.
void keep_last_cluster_linkable(const FatGeometry& g, std::vector<std::uint32_t>* chain) {
    for (std::size_t i = 1; i < chain->size(); ++i) {
        if (!may_link(g, (*chain)[i - 1], (*chain)[i])) {
            std::rotate(chain->begin(), chain->begin() + static_cast<long>(i),
                        chain->begin() + static_cast<long>(i) + 1);
            return;
        }
    }
}

// The cluster a full directory grows by, linked from its last one
// (dir_end): the first free cluster; or, when that is the last cluster and
// may not be linked from there, the first of own_chain (the new entry's
// own clusters), whose place the last cluster takes. False when neither
// can be.
bool pick_grown_cluster(const FatGeometry& g, std::uint32_t dir_end,
                        const std::vector<std::uint32_t>& free_clusters,
                        std::vector<std::uint32_t>* own_chain, std::uint32_t* grown) {
    if (free_clusters.empty())
        return false;
    *grown = free_clusters.front();
    if (may_link(g, dir_end, *grown))
        return true;
    if (own_chain->empty())
        return false;
    std::swap(*grown, own_chain->front());
    return true;
}

std::vector<std::uint32_t> free_cluster_list(const FatImage& image) {
    std::vector<std::uint32_t> list;
    for (std::uint32_t n = 2; n < image.fat.size(); ++n)
        if (image.fat[n] == 0)
            list.push_back(n);
    return list;
}

int refuse_unless_writable(const FatImage& image, std::string* message) {
    if (!image.for_change || image.device.fd < 0) {
        *message = "General failure writing drive: " + image.path + " is not open for a change";
        return dos_general_failure;
    }
    if (image.geometry.fat_bits == 32) {
        *message = "Write protect error writing drive: " + image.path +
                   " is a FAT32 volume, which is only read here";
        return dos_write_protected;
    }
    return dos_ok;
}

// The place of the existing entry at path, on an image open for a change.
int find_entry_to_change(const FatImage& image, const std::string& path, Place* place,
                         std::string* message) {
    int rc = refuse_unless_writable(image, message);
    if (rc == dos_ok)
        rc = find_place(image, path, place, message);
    if (rc == dos_ok && place->slot < 0) {
        *message = "File not found";
        rc = dos_file_not_found;
    }
    return rc;
}

int insufficient_space(std::string* message) {
    *message = "Insufficient disk space";
    return dos_insufficient_space;
}

// Writes the file's bytes into its clusters, each run of consecutive
// clusters in pieces of at most piece_most, the tail of the last cluster
// zeroed.
int write_data(FatImage* image, const std::vector<std::uint32_t>& clusters, int source_fd,
               std::uint64_t size, Sha256* digest, std::string* message) {
    const FatGeometry& g = image->geometry;
    std::uint64_t cluster_bytes = g.cluster_bytes();
    std::vector<unsigned char> buffer;
    std::uint64_t left = size;
    std::size_t at = 0;
    while (at < clusters.size()) {
        std::size_t end = at + 1;
        while (end < clusters.size() && clusters[end] == clusters[end - 1] + 1 &&
               (end - at + 1) * cluster_bytes <= piece_most)
            ++end;
        std::size_t piece = static_cast<std::size_t>((end - at) * cluster_bytes);
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece));
        buffer.assign(piece, 0);
        std::size_t got = 0;
        while (got < wanted) {
            ssize_t n = read(source_fd, buffer.data() + got, wanted - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *message = std::string("Read fault error reading the file to store: ") +
                           (n == 0 ? "it is shorter than it was" : std::strerror(errno));
                return dos_general_failure;
            }
            got += static_cast<std::size_t>(n);
        }
        if (digest)
            sha256_update(digest, buffer.data(), wanted);
        if (!write_to_image(image, fat_cluster_offset(g, clusters[at]), buffer.data(), piece,
                            message))
            return dos_general_failure;
        left -= wanted;
        at = end;
    }
    return end_phase(image, message) ? dos_ok : dos_general_failure;
}

// Marks the clusters of a chain reached; false when it is broken or meets
// a cluster reached before (two chains that share one, a folder in itself).
bool reach_chain(const FatImage& image, std::uint32_t first, std::vector<bool>* reached) {
    std::vector<std::uint32_t> chain;
    if (!fat_follow_chain(image, first, &chain))
        return false;
    for (std::uint32_t cluster : chain) {
        if ((*reached)[cluster])
            return false;
        (*reached)[cluster] = true;
    }
    return true;
}

// Every cluster that an entry of the image reaches, folder by folder from
// the root; false when the walk meets damage.
bool reach_every_entry(const FatImage& image, std::vector<bool>* reached) {
    reached->assign(image.fat.size(), false);
    std::vector<std::uint32_t> folders = {0};
    while (!folders.empty()) {
        FatDirectory dir;
        std::string ignored;
        if (fat_read_directory_at(image, folders.back(), &dir, &ignored) != dos_ok)
            return false;
        folders.pop_back();
        for (const FatDirEntry& e : dir.entries) {
            bool folder = (e.attribute & dos_attr_directory) != 0;
            if ((e.attribute & dos_attr_volume_label) || is_dot_name(e.name))
                continue;
            if (e.first_cluster == 0) {
                if (folder || e.size != 0)
                    return false;
                continue;
            }
            if (!reach_chain(image, e.first_cluster, reached))
                return false;
            if (folder)
                folders.push_back(e.first_cluster);
        }
    }
    return true;
}

// A table entry of a cluster in some chain: the next cluster, or the end.
bool is_chain_link(const FatGeometry& g, std::uint32_t value) {
    return (value >= 2 && value < g.cluster_count + 2) || value >= (end_of_chain(g) & ~7u);
}

// A new cluster for a directory that has no free slot: zeroed, with the
// new entry in its first slot, written while nothing refers to it yet.
int write_grown_cluster(FatImage* image, std::uint32_t cluster, const unsigned char* entry,
                        std::string* message) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(image->geometry.cluster_bytes()), 0);
    std::memcpy(bytes.data(), entry, fat_slot_bytes);
    return write_to_image(image, fat_cluster_offset(image->geometry, cluster), bytes.data(),
                          bytes.size(), message)
               ? dos_ok
               : dos_general_failure;
}

// Where a new entry goes: a free slot of the directory, or the first slot
// of a cluster it grows by. False when the directory cannot take one.
struct NewSlot {
    long slot = -1;
    bool grows = false;
};

bool find_new_slot(const RawDirectory& dir, NewSlot* out) {
    out->slot = free_slot(dir);
    out->grows = out->slot < 0;
    return out->slot >= 0 || !dir.fixed_root;
}

// Puts the new entry in place. For a free slot it is the one write that
// makes the entry seen; for a grown directory the entry is in the new
// cluster already, and linking that cluster (with the table) made it seen.
int place_entry(FatImage* image, RawDirectory* dir, const NewSlot& where,
                const unsigned char* entry, std::string* message) {
    if (where.grows)
        return dos_ok;
    std::size_t slot = static_cast<std::size_t>(where.slot);
    std::memcpy(dir->slot(slot), entry, fat_slot_bytes);
    return write_slots(image, *dir, slot, slot, message) ? dos_ok : dos_general_failure;
}

// Removes the entry found at place: the entry (with its long-name slots)
// first, then its clusters, so that an interruption between the two leaves
// lost clusters and never an entry whose clusters are free.
int remove_entry(FatImage* image, Place* place, std::string* message) {
    std::size_t slot = static_cast<std::size_t>(place->slot);
    unsigned char* entry = place->dir.slot(slot);
    std::vector<std::uint32_t> chain;
    std::uint32_t first = fat_slot_first_cluster(entry);
    if (first != 0 && !fat_follow_chain(*image, first, &chain))
        chain.clear();

    HeldSignals held;
    std::size_t start = drop_long_name(&place->dir, slot);
    entry[0] = fat_slot_deleted;
    if (!write_slots(image, place->dir, start, slot, message))
        return dos_general_failure;
    TableChange table{image};
    table.free(chain);
    return table.write(message) ? dos_ok : dos_general_failure;
}

// Whether a folder holds nothing but its "." and "..".
bool holds_nothing(const RawDirectory& dir) {
    for (std::size_t i = 0; i < dir.slot_count(); ++i) {
        const unsigned char* slot = dir.slot(i);
        if (slot[0] == fat_slot_end)
            break;
        if (slot[0] == fat_slot_deleted)
            continue;
        if (!is_long_name_slot(slot) && is_dot_name(fat_slot_name(slot)))
            continue;
        return false;
    }
    return true;
}

}  // namespace

int fat_store_file(FatImage* image, const std::string& dir_path, const std::string& name,
                   int source_fd, std::uint64_t size, std::int64_t mtime, std::string* message,
                   Sha256* digest, const FatStoreFinish& finish,
                   const FatStoreFinish& data_written) {
    int rc = refuse_unless_writable(*image, message);
    if (rc != dos_ok)
        return rc;
    std::string dos_name = dos_upper_text(name);
    if (!is_valid_short_name(dos_name)) {
        *message = "File creation error";
        return dos_access_denied;
    }
    RawDirectory dir;
    rc = resolve_directory(*image, dir_path, &dir, message);
    if (rc != dos_ok)
        return rc;
    long existing = find_slot(dir, dos_name);
    std::vector<std::uint32_t> old_chain;
    if (existing >= 0) {
        const unsigned char* slot = dir.slot(static_cast<std::size_t>(existing));
        if (fat_slot_attribute(slot) & dos_attr_directory) {
            *message = "File creation error";
            return dos_access_denied;
        }
        if (fat_slot_attribute(slot) & dos_attr_read_only) {
            *message = "Access denied";
            return dos_access_denied;
        }
        // A chain that cannot be followed is left alone (lost clusters for
        // CHKDSK) rather than freed into another file.
        std::uint32_t first = fat_slot_first_cluster(slot);
        if (first != 0 && !fat_follow_chain(*image, first, &old_chain))
            old_chain.clear();
    }
    NewSlot where;
    if (existing < 0 && !find_new_slot(dir, &where))
        return insufficient_space(message);

    const FatGeometry& g = image->geometry;
    std::uint64_t needed = (size + g.cluster_bytes() - 1) / g.cluster_bytes();
    std::vector<std::uint32_t> free_clusters = free_cluster_list(*image);
    // The new bytes never go where the old ones are: a replacement that
    // would fit only in the old file's clusters is refused.
    if (size > 0xFFFFFFFFull || needed + (where.grows ? 1 : 0) > free_clusters.size())
        return insufficient_space(message);
    std::vector<std::uint32_t> clusters =
        pick_clusters(static_cast<std::size_t>(needed), &free_clusters);
    keep_last_cluster_linkable(g, &clusters);
    std::uint32_t grown = 0;
    if (where.grows && !pick_grown_cluster(g, dir.chain.back(), free_clusters, &clusters, &grown))
        return insufficient_space(message);
    std::uint32_t first = clusters.empty() ? 0 : clusters.front();

    unsigned char entry[fat_slot_bytes];
    if (existing >= 0) {
        std::memcpy(entry, dir.slot(static_cast<std::size_t>(existing)), fat_slot_bytes);
        fill_entry(entry, dos_attr_archive, first, static_cast<std::uint32_t>(size), mtime);
    } else {
        make_entry(entry, dos_name, dos_attr_archive, first, static_cast<std::uint32_t>(size),
                   mtime);
    }

    rc = write_data(image, clusters, source_fd, size, digest, message);
    if (rc == dos_ok && where.grows)
        rc = write_grown_cluster(image, grown, entry, message);
    if (rc == dos_ok && data_written)
        rc = data_written(message);
    if (rc != dos_ok)
        return rc;

    HeldSignals held;
    TableChange table{image};
    table.link(clusters);
    if (where.grows)
        table.link({dir.chain.back(), grown});
    if (!table.write(message))
        return dos_general_failure;
    if (existing >= 0) {
        std::size_t slot = static_cast<std::size_t>(existing);
        std::memcpy(dir.slot(slot), entry, fat_slot_bytes);
        if (!write_slots(image, dir, slot, slot, message))
            return dos_general_failure;
        table.free(old_chain);
        rc = table.write(message) ? dos_ok : dos_general_failure;
    } else {
        rc = place_entry(image, &dir, where, entry, message);
    }
    return rc == dos_ok && finish ? finish(message) : rc;
}

int fat_remove_file(FatImage* image, const std::string& path, std::string* message) {
    Place place;
    int rc = find_entry_to_change(*image, path, &place, message);
    if (rc != dos_ok)
        return rc;
    std::size_t slot = static_cast<std::size_t>(place.slot);
    unsigned char* entry = place.dir.slot(slot);
    if (fat_slot_attribute(entry) &
        (dos_attr_directory | dos_attr_volume_label | dos_attr_read_only)) {
        *message = "Access denied";
        return dos_access_denied;
    }
    return remove_entry(image, &place, message);
}

int fat_rename_entry(FatImage* image, const std::string& path, const std::string& new_name,
                     std::string* message) {
    Place place;
    int rc = find_entry_to_change(*image, path, &place, message);
    if (rc != dos_ok)
        return rc;
    std::string dos_name = dos_upper_text(new_name);
    if (!is_valid_short_name(dos_name)) {
        *message = "Invalid file name";
        return dos_access_denied;
    }
    long other = find_slot(place.dir, dos_name);
    if (other >= 0 && other != place.slot) {
        *message = "Duplicate file name or file not found";
        return dos_file_exists;
    }
    std::size_t slot = static_cast<std::size_t>(place.slot);
    HeldSignals held;
    std::size_t start = drop_long_name(&place.dir, slot);
    unsigned char* entry = place.dir.slot(slot);
    pack_name(dos_name, entry);
    entry[fat_slot_case_flags_at] = 0;  // no lower-case flags: the name is as DOS shows it
    return write_slots(image, place.dir, start, slot, message) ? dos_ok : dos_general_failure;
}

int fat_make_directory(FatImage* image, const std::string& path, std::int64_t mtime,
                       std::string* message) {
    int rc = refuse_unless_writable(*image, message);
    Place place;
    if (rc == dos_ok)
        rc = find_place(*image, path, &place, message);
    if (rc != dos_ok)
        return rc;
    std::string dos_name = dos_upper_text(place.name);
    if (place.slot >= 0 || !is_valid_short_name(dos_name)) {
        *message = "Unable to create directory";
        return dos_access_denied;
    }
    NewSlot where;
    std::vector<std::uint32_t> free_clusters = free_cluster_list(*image);
    if (!find_new_slot(place.dir, &where) || free_clusters.empty())
        return insufficient_space(message);
    const FatGeometry& g = image->geometry;
    std::vector<std::uint32_t> own = {free_clusters.front()};
    free_clusters.erase(free_clusters.begin());
    std::uint32_t grown = 0;
    if (where.grows && !pick_grown_cluster(g, place.dir.chain.back(), free_clusters, &own, &grown))
        return insufficient_space(message);
    std::uint32_t cluster = own.front();

    // The folder's own cluster, "." and ".." in it, written while nothing
    // refers to it.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(g.cluster_bytes()), 0);
    make_entry(bytes.data(), "", dos_attr_directory, cluster, 0, mtime);
    pack_dot_name(".", bytes.data());
    make_entry(bytes.data() + fat_slot_bytes, "", dos_attr_directory, place.dir.first_cluster, 0,
               mtime);
    pack_dot_name("..", bytes.data() + fat_slot_bytes);
    unsigned char entry[fat_slot_bytes];
    make_entry(entry, dos_name, dos_attr_directory, cluster, 0, mtime);
    if (!write_to_image(image, fat_cluster_offset(g, cluster), bytes.data(), bytes.size(), message))
        return dos_general_failure;
    if (where.grows)
        rc = write_grown_cluster(image, grown, entry, message);
    if (rc != dos_ok || !end_phase(image, message))
        return dos_general_failure;

    HeldSignals held;
    TableChange table{image};
    table.link({cluster});
    if (where.grows)
        table.link({place.dir.chain.back(), grown});
    if (!table.write(message))
        return dos_general_failure;
    return place_entry(image, &place.dir, where, entry, message);
}

int fat_set_attributes(FatImage* image, const std::string& path, unsigned char attributes,
                       std::string* message) {
    Place place;
    int rc = find_entry_to_change(*image, path, &place, message);
    if (rc != dos_ok)
        return rc;
    std::size_t slot = static_cast<std::size_t>(place.slot);
    unsigned char* entry = place.dir.slot(slot);
    entry[fat_slot_attribute_at] = static_cast<unsigned char>(
        (fat_slot_attribute(entry) & ~attr_settable) | (attributes & attr_settable));
    HeldSignals held;
    return write_slots(image, place.dir, slot, slot, message) ? dos_ok : dos_general_failure;
}

int fat_remove_directory(FatImage* image, const std::string& path, std::string* message) {
    Place place;
    int rc = find_entry_to_change(*image, path, &place, message);
    if (rc == dos_file_not_found) {
        *message = "Path not found";
        return dos_path_not_found;
    }
    if (rc != dos_ok)
        return rc;
    const unsigned char* entry = place.dir.slot(static_cast<std::size_t>(place.slot));
    if (!(fat_slot_attribute(entry) & dos_attr_directory) ||
        (fat_slot_attribute(entry) & dos_attr_volume_label)) {
        *message = "Path not found";
        return dos_path_not_found;
    }
    std::uint32_t first = fat_slot_first_cluster(entry);
    if (first == 0) {
        *message = general_failure(*image, "a directory has no cluster");
        return dos_general_failure;
    }
    RawDirectory folder;
    rc = load_directory(*image, first, &folder, message);
    if (rc != dos_ok)
        return rc;
    // A read-only folder is refused as a read-only file is.
    if (!holds_nothing(folder) || (fat_slot_attribute(entry) & dos_attr_read_only)) {
        *message = "Access denied";
        return dos_access_denied;
    }
    return remove_entry(image, &place, message);
}

int fat_reclaim_lost_clusters(FatImage* image, std::uint32_t* reclaimed, std::string* message) {
    *reclaimed = 0;
    if (image->geometry.fat_bits == 32)
        return dos_ok;
    int rc = refuse_unless_writable(*image, message);
    std::vector<bool> reached;
    if (rc != dos_ok || !reach_every_entry(*image, &reached))
        return rc;
    std::vector<std::uint32_t> lost;
    for (std::uint32_t n = 2; n < image->fat.size(); ++n)
        if (!reached[n] && is_chain_link(image->geometry, image->fat[n]))
            lost.push_back(n);
    if (lost.empty())
        return dos_ok;
    HeldSignals held;
    TableChange table{image};
    table.free(lost);
    if (!table.write(message))
        return dos_general_failure;
    *reclaimed = static_cast<std::uint32_t>(lost.size());
    return dos_ok;
}
