// PIECE SOURCE [TARGET] /P:n /L:bytes: piece n of a file cut into pieces of
// `bytes` bytes (the last holds the rest), stored whole or not at all as a
// file of its own, for a file too large for one diskette. The target is a
// drive or folder, where the piece is named after the file's base name and
// its number (REPORT.001), or a file name; the target's folders that are
// missing are made (A:SUB\DEEP\REPORT.001). A diskette's record gives the
// piece its number, the count of pieces, its offset, and the whole file's
// host path, size and time; the command of the first piece also reads the
// whole file for its SHA-256, so that the pieces joined can be checked,
// while every other reads only its own bytes. Exit codes as XCOPY's: 0
// stored, 1 no such file, 4 bad parameters or no room, 5 a read or write
// failed or the file changed while it was read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands/argument_check.h"
#include "commands/commands.h"
#include "commands/dos_format.h"
#include "commands/file_set.h"
#include "commands/file_transfer.h"
#include "commands/messages.h"
#include "commands/record_origin.h"
#include "commands/target_folders.h"
#include "hostdos/host/file_contents.h"
#include "hostdos/host/sha256.h"
#include "hostdos/names/dos_attributes.h"
#include "hostdos/world/dos_world.h"

namespace {

enum PieceExit { piece_stored = 0, piece_none_found = 1, piece_bad_start = 4, piece_failed = 5 };

// What cut_piece returns for a piece the file does not have, beside DOS's codes.
constexpr int no_such_piece = -1;

// Pieces named after their number take a three-digit extension.
constexpr int most_named_pieces = 999;

// Which piece, of pieces how large: the switches as given.
struct PieceCut {
    std::int64_t number = 0;  // from 1
    std::int64_t bytes = 0;   // of every piece but the last
};

// The value of a switch such as "/P:12"; false when it is not a whole
// number from 1 on.
bool switch_number(const std::string& option, std::int64_t* value) {
    std::string digits = option.substr(3);
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoll(digits);
    return *value > 0;
}

int read_cut(Session& session, const CommandArgs& args, PieceCut* cut) {
    for (const std::string& option : args.switches) {
        bool number = option.compare(0, 3, "/P:") == 0;
        bool bytes = option.compare(0, 3, "/L:") == 0;
        if (!number && !bytes) {
            report_failure(session, std::string(msg::invalid_switch) + " - " + option);
            return 1;
        }
        if (!switch_number(option, number ? &cut->number : &cut->bytes)) {
            report_failure(session, std::string(msg::invalid_parameter) + " - " + option);
            return 1;
        }
    }
    if (cut->number == 0 || cut->bytes == 0) {
        report_failure(session, std::string(msg::required_parameter_missing) + " - " +
                                    (cut->number == 0 ? "/P:n" : "/L:bytes"));
        return 1;
    }
    return 0;
}

// "REPORT.007" for piece 7 of REPORT.PDF.
std::string piece_name(const std::string& dos_name, std::int64_t number) {
    return dos_name.substr(0, dos_name.find('.')) + format(".%03d", static_cast<int>(number));
}

// Where the piece goes: into a folder under its numbered name, or under the
// file name given. Non-zero with the message when the target is unusable.
int find_target(Session& session, const std::string& text, const DosEntry& entry,
                const PieceCut& cut, FileTarget* target, std::string* message) {
    DosWorld& world = *session.world;
    ResolvedPath path;
    std::string typed = text.empty() ? world.current_directory_text(world.current_drive()) : text;
    // A file name's folders need not be there yet: they are made.
    int rc = world.resolve_for_search(typed, &path);
    std::string file_name;
    if (place_target(world, rc, path, target, &file_name, message) != 0)
        return 1;
    target->start = command_start_folder(session);
    if (!file_name.empty()) {
        if (has_wildcard(file_name)) {
            *message = msg::invalid_path;
            return 1;
        }
        target->name = file_name;
        target->host_name = last_part_as_typed(text);
        return 0;
    }
    if (cut.number > most_named_pieces) {
        *message = std::string(msg::invalid_path) + " - piece " + std::to_string(cut.number) +
                   " needs a target file name";
        return 1;
    }
    target->name = piece_name(entry.dos_name, cut.number);
    target->host_name = target->name;
    return 0;
}

// The SHA-256 of the whole open file, as it was when its state was taken;
// empty when it cannot be read whole or changed meanwhile (*changed).
std::string whole_digest(int fd, const SourceState& state, const std::string& path, bool* changed) {
    Sha256 hash;
    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t size = static_cast<std::uint64_t>(state.size);
    for (std::uint64_t at = 0; at < size;) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        if (!read_at(fd, at, buffer.data(), want)) {
            *changed = source_changed_since(state, fd, path);
            return std::string();
        }
        sha256_update(&hash, buffer.data(), want);
        at += want;
    }
    *changed = source_changed_since(state, fd, path);
    return *changed ? std::string() : sha256_final_hex(&hash);
}

// The piece of the open source file that the cut names, as the store is to
// take it and its record to say it. Non-zero with the message when the file
// has no such piece, or cannot be read for its whole digest.
int cut_piece(int fd, const std::string& path, const PieceCut& cut, StoreSource* source,
              RecordedPiece* piece, std::string* message) {
    SourceState state = source_state_of(fd);
    if (!state.known) {
        *message = msg::read_error;
        return dos_general_failure;
    }
    std::int64_t whole = static_cast<std::int64_t>(state.size);
    std::int64_t count = whole == 0 ? 1 : (whole - 1) / cut.bytes + 1;
    if (cut.number > count) {
        *message = std::string(msg::invalid_parameter) + " - /P:" + std::to_string(cut.number) +
                   " (the file has " + std::to_string(count) + " pieces of " +
                   std::to_string(cut.bytes) + " bytes)";
        return no_such_piece;
    }
    if (count > INT32_MAX) {
        *message = std::string(msg::invalid_parameter) + " - /L:" + std::to_string(cut.bytes);
        return no_such_piece;
    }
    piece->number = static_cast<int>(cut.number);
    piece->count = static_cast<int>(count);
    piece->offset = (cut.number - 1) * cut.bytes;
    piece->whole_size = whole;
    if (cut.number == 1) {
        bool changed = false;
        piece->whole_sha256 = whole_digest(fd, state, path, &changed);
        if (piece->whole_sha256.empty()) {
            *message = changed ? msg::file_changed : msg::read_error;
            return dos_general_failure;
        }
    }
    source->range = true;
    source->offset = piece->offset;
    source->length = std::min(cut.bytes, whole - piece->offset);
    source->expected = state;
    return 0;
}

// Stores the piece of the entry, a file of the set's folder.
int store_piece(const FileSet& set, const DosEntry& entry, const PieceCut& cut,
                const FileTarget& target, std::string* message) {
    HostFile file;
    int rc = open_copy_source(set.volume, set.drive, set.dir, entry, target, &file, message);
    if (rc != 0)
        return rc;
    int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *message = msg::access_denied;
        return dos_access_denied;
    }
    StoreSource source(file.path);
    StoreRecord record = record_origin(target.start, set.volume, set.dir, entry);
    rc = cut_piece(fd, file.path, cut, &source, &record.piece, message);
    close(fd);
    if (rc != 0)
        return rc;
    print_line(format("%s (piece %d of %d)",
                      drive_path_text(set.drive, set.dir, entry.dos_name).c_str(),
                      record.piece.number, record.piece.count));
    // The target's folders that are not there yet are made, as XCOPY makes
    // them, and taken away again when the piece is not stored.
    MadeFolders made;
    rc = make_missing_folders(target.volume, target.dir, &made, message);
    if (rc == 0)
        rc = target.volume->store_file(target.dir, target.name, target.host_name, source,
                                       static_cast<std::int64_t>(source.expected.mtime.tv_sec),
                                       record, message);
    if (rc != 0)
        remove_made_folders(&made);
    return rc;
}

void print_count(int copied) {
    print_line(format("%9d File(s) copied", copied));
}

}  // namespace

int piece_command(Session& session, const CommandArgs& args) {
    PieceCut cut;
    if (read_cut(session, args, &cut) != 0 ||
        check_arguments(session, args, nullptr, 1, 2, msg::invalid_parameter_count) != 0)
        return piece_bad_start;
    const std::string& source_text = args.names[0];
    FileSet source;
    std::string message;
    if (expand_file_set(session, source_text, SetRule::NamedFiles, &source, &message) != 0) {
        report_failure(session, message);
        return piece_bad_start;
    }
    print_line(msg::reading_source);
    if (source.entries.empty()) {
        report_failure(session, std::string(msg::file_not_found) + " - " + source_text);
        print_count(0);
        return piece_none_found;
    }
    if (source.entries.size() != 1) {
        report_failure(session, std::string(msg::invalid_path) + " - " + source_text +
                                    " names more than one file");
        print_count(0);
        return piece_bad_start;
    }
    const DosEntry& entry = source.entries.front();
    FileTarget target;
    if (find_target(session, args.names.size() > 1 ? args.names[1] : std::string(), entry, cut,
                    &target, &message) != 0) {
        report_failure(session, message);
        print_count(0);
        return piece_bad_start;
    }
    int rc = store_piece(source, entry, cut, target, &message);
    if (rc != 0) {
        if (rc == dos_insufficient_space)
            message = msg::insufficient_space;
        else if (message.empty())
            message = std::string(msg::file_creation_error) + " - " + target.name;
        report_failure(session, message);
        print_count(0);
        bool bad_start =
            rc == dos_file_exists || rc == dos_insufficient_space || rc == no_such_piece;
        return bad_start ? piece_bad_start : piece_failed;
    }
    print_count(1);
    return piece_stored;
}
