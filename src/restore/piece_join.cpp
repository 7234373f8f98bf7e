// The pieces of a file joined into one, each checked, then the whole (see
// piece_join.h).
#include "restore/piece_join.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The copies of piece `number` of the version to restore, in diskette order.
std::vector<RecordedCopy> copies_of_piece(const RestoreItem& item, int number) {
    std::vector<RecordedCopy> copies;
    for (const RecordedCopy& copy : item.pieces)
        if (copy.file->piece.number == number)
            copies.push_back(copy);
    return copies;
}

bool recorded_of_other_contents(const RestoreItem& item, int number) {
    for (const RecordedCopy& copy : item.older)
        if (copy.file->piece.number == number)
            return true;
    return false;
}

std::string where(const std::vector<Diskette>& diskettes, const RecordedCopy& copy) {
    return copy.file->name + " on " + diskettes[copy.diskette].shown;
}

// Reads one copy of a piece onto the end of the aside file, which holds
// `at` bytes: true when it then holds the piece as recorded; else the file
// is cut back to `at` bytes, with why in *why and *absent set when the
// diskette holds no such file.
bool append_piece(const std::vector<Diskette>& diskettes, const RecordedCopy& copy,
                  OpenDiskette* open, const AsideFile& aside, std::int64_t at, bool* absent,
                  std::string* why) {
    const Diskette& diskette = diskettes[copy.diskette];
    *absent = false;
    if (open->index != copy.diskette && !open_diskette(diskette.image_path, diskette.shown,
                                                       copy.diskette, open, why, diskette.folder))
        return false;
    ReadResult read = read_recorded_file(open, *copy.file, aside.fd, why);
    if (read == ReadResult::copied &&
        !aside_tail_matches(aside, at, copy.file->size, copy.file->sha256, why)) {
        read = ReadResult::failed;
        *why = where(diskettes, copy) + ": " + *why;
    }
    if (read == ReadResult::copied)
        return true;
    *absent = read == ReadResult::absent;
    if (ftruncate(aside.fd, static_cast<off_t>(at)) != 0 ||
        lseek(aside.fd, static_cast<off_t>(at), SEEK_SET) < 0)
        *why += std::string("; the file written aside cannot be cut back: ") + std::strerror(errno);
    return false;
}

}  // namespace

std::string piece_text(const RecordedFile& file) {
    return "piece " + std::to_string(file.piece.number) + " of " + std::to_string(file.piece.count);
}

std::vector<std::string> pieces_out_of_reach(const std::vector<Diskette>& diskettes,
                                             const RestoreItem& item) {
    std::vector<std::string> reasons;
    for (int number = 1; number <= item.piece_count; ++number) {
        std::string piece =
            "piece " + std::to_string(number) + " of " + std::to_string(item.piece_count);
        std::vector<RecordedCopy> copies = copies_of_piece(item, number);
        if (copies.empty()) {
            reasons.push_back(piece + (recorded_of_other_contents(item, number)
                                           ? " is recorded only of other contents (the file "
                                             "changed between its pieces)"
                                           : " is on none of the diskettes given"));
            continue;
        }
        std::vector<std::string> gone;
        for (const RecordedCopy& copy : copies)
            if (!diskettes[copy.diskette].image_present)
                gone.push_back(piece + ": " + diskettes[copy.diskette].shown + " is not there");
        if (gone.size() == copies.size())
            reasons.insert(reasons.end(), gone.begin(), gone.end());
    }
    return reasons;
}

bool join_pieces(const std::vector<Diskette>& diskettes, const RestoreItem& item,
                 OpenDiskette* open, const AsideFile& aside, Report* report,
                 std::vector<std::string>* missing, std::vector<std::string>* failed) {
    std::int64_t at = 0;
    for (int number = 1; number <= item.piece_count; ++number) {
        bool joined = false;
        std::vector<std::string> absent, bad;
        for (const RecordedCopy& copy : copies_of_piece(item, number)) {
            if (!diskettes[copy.diskette].image_present)
                continue;
            report_progress(report, copy.diskette + 1, 0, 0);
            bool not_there = false;
            std::string why;
            if (append_piece(diskettes, copy, open, aside, at, &not_there, &why)) {
                joined = true;
                at += copy.file->size;
                break;
            }
            (not_there ? absent : bad).push_back(piece_text(*copy.file) + ": " + why);
        }
        missing->insert(missing->end(), absent.begin(), absent.end());
        failed->insert(failed->end(), bad.begin(), bad.end());
        if (!joined)
            return false;
    }
    std::string why;
    if (aside_matches(aside, item.size, item.sha256, &why))
        return true;
    failed->push_back("the pieces joined: " + why);
    return false;
}
