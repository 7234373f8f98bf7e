// The record beside a diskette image around a change and a repair (see
// image_record.h). The files a record names are read here straight from the
// image's clusters, under the lock the caller holds.
#include "hostdos/volumes/image_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "hostdos/host/environment.h"
#include "hostdos/host/sha256.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/names/dos_error.h"
#include "hostdos/names/dos_names.h"
#include "hostdos/records/record_changes.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"

namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The first folder of path that exists: a record's folder is made when it
// is first written (a block device's records folder), so whether it can be
// written is asked of the nearest one that is there.
std::string existing_folder_of(const std::string& path) {
    std::string folder = folder_of(path);
    while (folder != "/" && folder != "." && access(folder.c_str(), F_OK) != 0)
        folder = folder_of(folder);
    return folder;
}

std::string dos_path_of(const std::string& record_name) {
    std::string path = "\\";
    for (char c : record_name) path += c == '/' ? '\\' : c;
    return path;
}

bool is_file(const FatDirEntry& entry) {
    return !(entry.attribute & (dos_attr_directory | dos_attr_volume_label));
}

// The SHA-256 of a file's bytes, read straight from its clusters; "" when
// they cannot be read whole.
std::string digest_of(const FatImage& image, const FatDirEntry& entry) {
    const FatGeometry& g = image.geometry;
    std::vector<std::uint32_t> chain;
    if (entry.first_cluster != 0 && !fat_follow_chain(image, entry.first_cluster, &chain))
        return std::string();
    std::uint64_t left = entry.size;
    if (chain.size() * g.cluster_bytes() < left)
        return std::string();
    Sha256 hash;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(g.cluster_bytes()));
    for (std::uint32_t cluster : chain) {
        if (left == 0)
            break;
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!fat_device_read(image.device, fat_cluster_offset(g, cluster), buffer.data(), piece))
            return std::string();
        sha256_update(&hash, buffer.data(), piece);
        left -= piece;
    }
    return sha256_final_hex(&hash);
}

// "SIZE:SHA256" of the file at a DOS path, or "" when there is no file
// there whose bytes can be read whole.
std::string contents_key(const FatImage& image, const std::string& dos_path) {
    FatDirEntry entry;
    std::string ignored;
    if (fat_find_entry(image, dos_path, &entry, &ignored) != dos_ok || !is_file(entry))
        return std::string();
    std::string digest = digest_of(image, entry);
    return digest.empty() ? std::string() : std::to_string(entry.size) + ":" + digest;
}

// A file on the diskette under its name as the record keeps it.
struct DisketteFile {
    std::string name;  // "SUB/R.TXT"
    FatDirEntry entry;
};

// Deeper than a DOS path of 64 characters can reach: a folder that leads
// there is one that loops back into itself.
const int deepest_folder = 32;

// Every file in the folder dir ("\SUB") and the folders below it, in slot
// order; false when a folder among them could not be read.
bool list_files(const FatImage& image, const std::string& dir, const std::string& prefix, int depth,
                std::vector<DisketteFile>* files) {
    FatDirectory listing;
    std::string ignored;
    if (depth > deepest_folder || fat_read_directory(image, dir, &listing, &ignored) != dos_ok)
        return false;
    bool whole = true;
    for (const FatDirEntry& entry : listing.entries) {
        if (entry.name == "." || entry.name == ".." || (entry.attribute & dos_attr_volume_label))
            continue;
        if (entry.attribute & dos_attr_directory)
            whole = list_files(image, (dir == "\\" ? "" : dir) + "\\" + entry.name,
                               prefix + entry.name + "/", depth + 1, files) &&
                    whole;
        else
            files->push_back({prefix + entry.name, entry});
    }
    return whole;
}

std::string key_of(const RecordedFile& line) {
    return std::to_string(line.size) + ":" + line.sha256;
}

}  // namespace

bool begin_record_change(const FatImage& image, ImageRecord* record, std::string* message) {
    record->path = diskette_record_path(image.path, image.geometry.serial, process_environment());
    record->flush = image.device.block_device;
    if (!load_record_for_change(record->path, image.geometry.serial, &record->record, message))
        return false;
    record->loaded = record->record;
    if (!record->path.empty() && access(existing_folder_of(record->path).c_str(), W_OK) != 0) {
        *message = "The record " + record->path + " cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool end_record_change(const ImageRecord& record, std::string* message) {
    return save_diskette_record_change(record.path, record.loaded, record.record, message,
                                       record.flush);
}

RecordedContents contents_of_recorded_files(const FatImage& image, const DisketteRecord& record) {
    RecordedContents contents;
    for (const RecordedFile& line : record.files)
        if (!contents.count(line.name))
            contents[line.name] = contents_key(image, dos_path_of(line.name));
    return contents;
}

bool record_match_diskette(const FatImage& image, DisketteRecord* record) {
    std::vector<DisketteFile> files;
    bool whole = list_files(image, "\\", "", 0, &files);
    std::map<std::string, const FatDirEntry*> on_diskette;  // by the name upper-cased
    for (const DisketteFile& file : files) on_diskette[dos_upper_text(file.name)] = &file.entry;
    std::vector<RecordedFile> kept;
    std::set<std::string> lined;
    for (const RecordedFile& line : record->files) {
        auto found = on_diskette.find(dos_upper_text(line.name));
        // A line below a folder that could not be read may still be true.
        bool there = found == on_diskette.end()
                         ? !whole
                         : !line.member.empty() || found->second->size == line.size;
        if (!there)
            continue;
        kept.push_back(line);
        lined.insert(dos_upper_text(line.name));
    }
    bool changed = kept.size() != record->files.size();
    for (const DisketteFile& file : files) {
        if (lined.count(dos_upper_text(file.name)))
            continue;
        RecordedFile line;
        line.name = file.name;
        line.size = file.entry.size;
        line.mtime = fat_time_to_epoch(file.entry.date, file.entry.time);
        line.sha256 = digest_of(image, file.entry);
        line.origin_unknown = true;
        if (line.sha256.empty())
            continue;  // its bytes cannot be read: nothing true can be said of them
        kept.push_back(line);
        changed = true;
    }
    record->files.swap(kept);
    return changed;
}

bool record_match_repair(DisketteRecord* record, const RecordedContents& before,
                         const RecordedContents& after) {
    std::vector<RecordedFile> kept;
    for (const RecordedFile& line : record->files) {
        auto was = before.find(line.name);
        auto now = after.find(line.name);
        if (now == after.end() || now->second.empty())
            continue;
        // A plain file must hold what its line says; an archive's members
        // are kept while the archive is as it was before the repair.
        bool holds = line.member.empty() ? now->second == key_of(line)
                                         : was != before.end() && now->second == was->second;
        if (holds)
            kept.push_back(line);
    }
    bool dropped = kept.size() != record->files.size();
    record->files.swap(kept);
    return dropped;
}
