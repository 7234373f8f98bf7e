// The index kept beside file_list, so that no operation on the catalogue
// walks the list: one group per distinct file size, each holding the last
// entry of that size (where the next one of that size goes) and where its
// first NotCopied entry lies, in a tree ordered by size; and the count and
// total size of the files left. The list itself keeps its order; the index
// only finds places in it. Its answers to the rest of the system, the pick
// and the count, are declared in catalog.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct CatalogEntry;

// Makes sure the next new size can be indexed without asking for memory.
// 0 when memory could not be had; nothing has changed then.
int reserve_file_index_slot();
// Records a new NotCopied file entry of this size, whose fields need not be
// filled in yet, and gives the entry it goes behind in file_list: the last
// entry of the smallest size not below its own; null when it goes to the
// head. The caller links it there at once. A size not yet indexed takes the
// room that reserve_file_index_slot made sure of.
CatalogEntry* file_index_add(CatalogEntry* entry, std::int64_t size);
// Records that the status of a file entry was old_status and is now the one
// it holds.
void file_index_status_changed(CatalogEntry* entry, int old_status);
// Gives back the index's memory; the index is then empty.
void release_file_index();
// The bytes the index holds, for the benchmarks.
std::size_t file_index_bytes();
