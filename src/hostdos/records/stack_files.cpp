// The files a changer's stack holds, from its records (see stack_files.h).
#include "hostdos/records/stack_files.h"

#include <dirent.h>

#include <algorithm>

#include "hostdos/fat/fat_image.h"
#include "hostdos/records/image_names.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/record_location.h"
#include "hostdos/records/stack_list.h"

namespace {

// The live records of the folder's images, by number: DISKnnn.TXT, not
// those set aside.
std::vector<std::pair<int, std::string>> records_in(const std::string& folder) {
    std::vector<std::pair<int, std::string>> records;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return records;
    while (struct dirent* e = readdir(dir)) {
        int number = changer_record_number(e->d_name);
        if (number > 0)
            records.emplace_back(number, folder + "/" + e->d_name);
    }
    closedir(dir);
    std::sort(records.begin(), records.end());
    return records;
}

// The serial in the boot sector of the record's image; false when there
// is no image, or none that can be read.
bool image_serial(const std::string& record_path, std::uint32_t* serial) {
    FatImage image;
    std::string message;
    if (fat_open_boot_sector(diskette_image_for_record(record_path), &image, &message) != 0)
        return false;
    *serial = image.geometry.serial;
    return true;
}

std::string base_name(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

void add_record(const DisketteRecord& record, int number, const std::string& image,
                StackFiles* files) {
    for (const RecordedFile& line : record.files) {
        if (line.origin_unknown || line.host_path.empty())
            continue;
        StackFileCopy copy;
        copy.number = record.stack_number > 0 ? record.stack_number : number;
        copy.image = image;
        copy.serial = record.serial;
        copy.start = line.start;
        copy.size = line.size;
        copy.mtime = line.mtime;
        copy.piece = line.piece;
        files->by_host_path[line.host_path].push_back(copy);
    }
}

bool same_piece(const StackFileCopy& copy, const StackFileQuery& query) {
    if (query.piece == nullptr)
        return copy.piece.number == 0 && copy.size == query.size;
    const RecordedPiece& p = *query.piece;
    return copy.piece.number == p.number && copy.piece.count == p.count &&
           copy.piece.offset == p.offset && copy.piece.whole_size == query.size &&
           copy.size == query.piece_size;
}

}  // namespace

StackFiles load_stack_files(const std::string& folder) {
    StackFiles files;
    StackList list;
    std::string why;
    bool listed = load_stack_list(folder, &list, &why) && !list.stack.empty();
    for (const auto& [number, path] : records_in(folder)) {
        std::uint32_t serial = 0;
        if (!image_serial(path, &serial))
            continue;
        DisketteRecord record;
        std::vector<RecordProblem> problems;
        std::string message;
        RecordStatus status = load_diskette_record(path, &record, &problems, &message);
        if (status != RecordStatus::read && status != RecordStatus::damaged)
            continue;
        if (record.serial != serial)
            continue;
        if (listed && !record.stack.empty() && record.stack != list.stack)
            continue;
        ++files.diskettes;
        add_record(record, number, base_name(diskette_image_for_record(path)), &files);
    }
    for (auto& [path, copies] : files.by_host_path)
        std::stable_sort(
            copies.begin(), copies.end(),
            [](const StackFileCopy& a, const StackFileCopy& b) { return a.number < b.number; });
    return files;
}

const StackFileCopy* find_stack_file(const StackFiles& files, const StackFileQuery& query) {
    auto found = files.by_host_path.find(query.host_path);
    if (found == files.by_host_path.end())
        return nullptr;
    for (const StackFileCopy& copy : found->second)
        if (copy.start == query.start && copy.mtime == query.mtime && same_piece(copy, query))
            return &copy;
    return nullptr;
}
