// Catalogue entries: each one allocated on its own through the platform's
// memory service when its folder or file is found, kept until the end of the
// run, and linked into dir_list or, in order of size, into file_list. The
// size index beside file_list finds each new file's place and keeps the
// count of what is left, so no operation here walks the list.
#include "catalog/catalog.h"

#include <cstring>
#include <new>

#include "catalog/file_index.h"
#include "catalog/folder_followers.h"
#include "catalog/normalize_path.h"
#include "catalog/pieces.h"
#include "platform/console.h"

namespace {

CatalogEntry* allocate_entry() {
    void* memory = allocate_memory(sizeof(CatalogEntry));
    return memory == nullptr ? nullptr : new (memory) CatalogEntry;
}

void copy_into_entry(CatalogEntry* entry, const char* path, const FindRecord* record) {
    std::memcpy(&entry->find_record, record, sizeof(FindRecord));
    std::memcpy(entry->dir_path, path, std::strlen(path) + 1);
    entry->status = NotCopied;
    entry->serial = 0;
    entry->piece = nullptr;
    entry->next = nullptr;
}

// A new entry goes in front of the first entry it is strictly larger than,
// that is behind the last entry of the smallest size not below its own, so
// entries of equal size keep the order in which they were added.
void insert_by_size(CatalogEntry* entry, const char* path, const FindRecord* record) {
    CatalogEntry* before = file_index_add(entry, record->size);
    CatalogEntry** link = before == nullptr ? &program_state.file_list : &before->next;
    copy_into_entry(entry, path, record);
    entry->next = *link;
    *link = entry;
}

void release_list(CatalogEntry*& head) {
    while (head != nullptr) {
        CatalogEntry* next = head->next;
        head->~CatalogEntry();
        release_memory(head);
        head = next;
    }
}

}  // namespace

int add_directory_entry(const char* path, const FindRecord* record) {
    if (std::strlen(path) >= path_capacity)
        return 0;
    CatalogEntry* entry = allocate_entry();
    if (entry == nullptr)
        return 0;
    copy_into_entry(entry, path, record);
    entry->next = program_state.dir_list;
    program_state.dir_list = entry;
    return 1;
}

CatalogEntry* make_file_entry(char* path, const FindRecord* record) {
    // Normalise a copy first, so that a failure leaves the caller's text alone.
    char normalized[path_capacity];
    std::size_t length = std::strlen(path);
    if (length >= path_capacity)
        return nullptr;
    std::memcpy(normalized, path, length + 1);
    normalize_path(normalized);
    // The index's room comes first: once the entry exists nothing can fail.
    if (!reserve_file_index_slot())
        return nullptr;
    CatalogEntry* entry = allocate_entry();
    if (entry == nullptr)
        return nullptr;
    std::memcpy(path, normalized, std::strlen(normalized) + 1);
    insert_by_size(entry, normalized, record);
    return entry;
}

int add_file_entry(char* path, const FindRecord* record) {
    return make_file_entry(path, record) != nullptr;
}

void set_entry_status(CatalogEntry* entry, int status) {
    int old_status = entry->status;
    entry->status = status;
    file_index_status_changed(entry, old_status);
    if (entry->piece != nullptr)
        piece_status_changed(entry, old_status);
}

const char* full_name(const CatalogEntry* entry, FullName& name) {
    format_text(name, "%s\\%s", entry->dir_path, entry->find_record.name);
    normalize_path(name);
    return name;
}

void release_catalog() {
    release_list(program_state.dir_list);
    release_list(program_state.file_list);
    release_file_index();
    release_pieced_files();
    release_folder_followers();
}
