// Files in pieces. Each file cut is one block from the platform's memory,
// the file's record and its pieces side by side, linked into
// pieced_files; its pieces are entries of file_list like any file's, of
// two sizes at most, so that they pack as files do. Every status change of
// a piece comes through here, which keeps the file's counts and the count
// of files left (pieces beyond one a file do not count as files) true.
#include "catalog/pieces.h"

#include <cstring>
#include <new>

#include "catalog/catalog.h"
#include "catalog/normalize_path.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "state/program_state.h"

namespace {

bool is_left(int status) {
    return status == NotCopied || status == PassedOver;
}

int beyond_one(int left) {
    return left > 1 ? left - 1 : 0;
}

// How many folders the folder lies below the start folder.
int folders_below_start(const char* dir_path) {
    std::size_t start_length = std::strlen(program_state.start_dir);
    if (std::strncmp(dir_path, program_state.start_dir, start_length) != 0)
        return 0;
    int folders = 0;
    bool in_name = false;
    for (const char* p = dir_path + start_length; *p != '\0'; ++p) {
        if (*p != '\\' && !in_name)
            ++folders;
        in_name = *p != '\\';
    }
    return folders;
}

// What the file's folders take on a blank diskette: under /T it goes into
// its folder there, and each folder takes a cluster.
std::int64_t folders_room(const char* dir_path) {
    if (!program_state.keep_trees)
        return 0;
    return folders_below_start(dir_path) * program_state.cluster_bytes;
}

PiecedFile* allocate_pieced_file(int count) {
    void* memory = allocate_memory(sizeof(PiecedFile) + count * sizeof(FilePiece));
    if (memory == nullptr)
        return nullptr;
    PiecedFile* file = new (memory) PiecedFile{};
    auto* pieces = reinterpret_cast<FilePiece*>(static_cast<char*>(memory) + sizeof(PiecedFile));
    for (int i = 0; i < count; ++i) new (&pieces[i]) FilePiece{};
    file->pieces = pieces;
    file->count = count;
    file->next = program_state.pieced_files;
    program_state.pieced_files = file;
    return file;
}

// A new piece, NotCopied: one more left of its file.
void count_new_piece(PiecedFile* file) {
    program_state.extra_pieces_left += beyond_one(file->left + 1) - beyond_one(file->left);
    ++file->left;
}

// Memory ran out before every piece was catalogued: those that were are
// taken out of the run, and the file is left out as a whole.
void give_up_pieces(PiecedFile* file, int catalogued) {
    for (int i = 0; i < catalogued; ++i) set_entry_status(file->pieces[i].entry, Skipped);
}

}  // namespace

std::int64_t piece_bytes_for(const char* dir_path, std::int64_t size) {
    if (!program_state.in_pieces || program_state.blank_bytes <= 0)
        return 0;
    std::int64_t room = program_state.blank_bytes - folders_room(dir_path);
    if (size < room || room <= 1)
        return 0;
    std::int64_t piece = room - 1;
    return (size + piece - 1) / piece <= most_pieces ? piece : 0;
}

int add_catalogued_file(char* path, const FindRecord* record) {
    char normalized[path_capacity];
    if (format_text(normalized, "%s", path) != 0)
        return 0;
    normalize_path(normalized);
    std::int64_t piece_bytes = piece_bytes_for(normalized, record->size);
    if (piece_bytes == 0)
        return add_file_entry(path, record);
    int count = static_cast<int>((record->size + piece_bytes - 1) / piece_bytes);
    PiecedFile* file = allocate_pieced_file(count);
    if (file == nullptr)
        return 0;
    file->size = record->size;
    file->piece_bytes = piece_bytes;
    FindRecord piece_record = *record;
    for (int n = 1; n <= count; ++n) {
        piece_record.size = n < count ? piece_bytes : record->size - (count - 1) * piece_bytes;
        CatalogEntry* entry = make_file_entry(path, &piece_record);
        if (entry == nullptr) {
            give_up_pieces(file, n - 1);
            return 0;
        }
        FilePiece& piece = file->pieces[n - 1];
        piece.file = file;
        piece.entry = entry;
        piece.number = n;
        piece.target[0] = '\0';
        entry->piece = &piece;
        count_new_piece(file);
    }
    file->complete = 1;
    return 1;
}

std::int64_t source_size(const CatalogEntry* entry) {
    return entry->piece != nullptr ? entry->piece->file->size : entry->find_record.size;
}

const PiecedFile* counted_pieced_file(const CatalogEntry* entry) {
    if (entry->piece == nullptr || !entry->piece->file->complete)
        return nullptr;
    return entry->piece->file;
}

void piece_status_changed(CatalogEntry* entry, int old_status) {
    PiecedFile* file = entry->piece->file;
    int left = file->left;
    if (is_left(old_status) != is_left(entry->status))
        file->left += is_left(entry->status) ? 1 : -1;
    program_state.extra_pieces_left += beyond_one(file->left) - beyond_one(left);
    file->copied += (entry->status == Copied) - (old_status == Copied);
    if (entry->status != Copied)
        entry->piece->target[0] = '\0';
}

void note_piece_target(CatalogEntry* entry, const char* name) {
    format_text(entry->piece->target, "%s", name);
}

void skip_pieces_left(const PiecedFile* file) {
    for (int i = 0; i < file->count; ++i)
        if (file->pieces[i].entry->status == NotCopied)
            set_entry_status(file->pieces[i].entry, Skipped);
}

int pieced_files_left(int* pieces) {
    int files = 0;
    *pieces = 0;
    for (const PiecedFile* f = program_state.pieced_files; f != nullptr; f = f->next) {
        if (f->left == 0)
            continue;
        ++files;
        *pieces += f->left;
    }
    return files;
}

void release_pieced_files() {
    while (program_state.pieced_files != nullptr) {
        PiecedFile* next = program_state.pieced_files->next;
        program_state.pieced_files->~PiecedFile();
        release_memory(program_state.pieced_files);
        program_state.pieced_files = next;
    }
    program_state.extra_pieces_left = 0;
}
