// The size index of file_list: a treap of size groups, ordered by size, each
// node also counting the NotCopied entries of its whole subtree, so that the
// largest size below a free byte count that still has a NotCopied entry is
// found in one descent. Groups live in blocks of a fixed number, never moved
// and never given back before the catalogue is, and name each other by
// number (0 for none) to keep them small: with a size of its own for every
// file, the index adds 40 bytes to each entry.
//
// Within a group the entries lie together in file_list in the order they
// were added. A group's cursor is an entry of the group such that no
// NotCopied entry of the group lies before it: the fill loop and the walker
// only ever take entries out of NotCopied, so the cursor only moves forward
// and finding the first NotCopied entry of a size costs nothing over a run.
#include "catalog/file_index.h"

#include <cstring>
#include <new>

#include "catalog/catalog.h"
#include "control/program_state.h"

namespace {

constexpr std::uint32_t groups_per_block = 1024;

struct SizeGroup {
    std::int64_t size;
    CatalogEntry* last;             // the last entry of this size in file_list
    CatalogEntry* cursor;           // no NotCopied entry of this size lies before it
    std::int32_t waiting;           // NotCopied entries of this size
    std::int32_t subtree_waiting;   // NotCopied entries of this group and those below it
    std::uint32_t child[2];         // the subtrees of smaller and of larger sizes
};

constexpr int smaller = 0;
constexpr int larger = 1;

struct FileIndex {
    SizeGroup** blocks;
    std::uint32_t block_count;
    std::uint32_t block_capacity;  // room in blocks
    std::uint32_t used;            // groups handed out; group n is number n + 1
    std::uint32_t root;
    int waiting_count;
    std::int64_t waiting_bytes;
};

FileIndex index_state;

SizeGroup& group(std::uint32_t number) {
    std::uint32_t n = number - 1;
    return index_state.blocks[n / groups_per_block][n % groups_per_block];
}

std::int32_t subtree_waiting(std::uint32_t number) {
    return number == 0 ? 0 : group(number).subtree_waiting;
}

// The heap order of the treap: a fixed scramble of the group's number, so
// that the tree is balanced whatever order the sizes come in, and the same
// catalogue always gives the same tree.
std::uint32_t priority(std::uint32_t number) {
    std::uint32_t x = number * 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// Brings the child on one side up over the group at number. A rotation
// keeps the groups of the subtree, so the group that comes up takes over its
// count; the one that goes down loses the part that stays with the other and
// gains the part it takes over.
std::uint32_t rotate(std::uint32_t number, int side) {
    SizeGroup& g = group(number);
    std::uint32_t up = g.child[side];
    SizeGroup& u = group(up);
    std::int32_t whole = g.subtree_waiting;
    g.subtree_waiting += subtree_waiting(u.child[1 - side]) - u.subtree_waiting;
    g.child[side] = u.child[1 - side];
    u.child[1 - side] = number;
    u.subtree_waiting = whole;
    return up;
}

// Finds the group of size in the subtree at number, or puts a new group
// (fresh) there for it, and adds waiting to its NotCopied count and to
// every count on the way, in one descent; returns the subtree's root.
// *found is the group of the size; *above the group of the smallest larger
// size met on the way, which is the smallest larger size of all.
std::uint32_t place_group(std::uint32_t number, std::int64_t size, std::int32_t waiting,
                          std::uint32_t fresh, std::uint32_t* found, std::uint32_t* above) {
    if (number == 0) {
        *found = fresh;
        SizeGroup& g = group(fresh);
        g.size = size;
        g.last = nullptr;
        g.cursor = nullptr;
        g.waiting = waiting;
        g.subtree_waiting = waiting;
        g.child[smaller] = 0;
        g.child[larger] = 0;
        return fresh;
    }
    SizeGroup& g = group(number);
    g.subtree_waiting += waiting;
    if (size == g.size) {
        *found = number;
        g.waiting += waiting;
        return number;
    }
    int side = size < g.size ? smaller : larger;
    if (side == smaller) {
        *above = number;
        // The entry the new one may go behind: fetched while the descent
        // goes on, since it lies anywhere in a large catalogue.
        __builtin_prefetch(&g.last->next, 1);
    }
    g.child[side] = place_group(g.child[side], size, waiting, fresh, found, above);
    if (priority(g.child[side]) > priority(number))
        return rotate(number, side);
    return number;
}

std::uint32_t find_group(std::int64_t size) {
    std::uint32_t number = index_state.root;
    while (number != 0) {
        SizeGroup& g = group(number);
        if (size == g.size)
            return number;
        number = g.child[size < g.size ? smaller : larger];
    }
    return 0;
}

// The group of the smallest size above size.
std::uint32_t group_above(std::int64_t size) {
    std::uint32_t best = 0;
    std::uint32_t number = index_state.root;
    while (number != 0) {
        SizeGroup& g = group(number);
        if (g.size > size) {
            best = number;
            number = g.child[smaller];
        } else {
            number = g.child[larger];
        }
    }
    return best;
}

// Adds delta to the NotCopied count of the group of this size, which exists,
// and to every subtree count on the way down to it.
void add_waiting(std::int64_t size, std::int32_t delta) {
    std::uint32_t number = index_state.root;
    for (;;) {
        SizeGroup& g = group(number);
        g.subtree_waiting += delta;
        if (size == g.size) {
            g.waiting += delta;
            return;
        }
        number = g.child[size < g.size ? smaller : larger];
    }
}

// The group of the largest size below free_bytes that has a NotCopied entry,
// within the subtree at number. Recurses only towards larger sizes; once a
// subtree lies wholly below free_bytes its counts lead straight down.
std::uint32_t largest_waiting_below(std::uint32_t number, std::int64_t free_bytes) {
    while (number != 0) {
        SizeGroup& g = group(number);
        if (g.subtree_waiting == 0)
            return 0;
        if (g.size >= free_bytes) {
            number = g.child[smaller];
            continue;
        }
        std::uint32_t above = largest_waiting_below(g.child[larger], free_bytes);
        if (above != 0)
            return above;
        if (g.waiting > 0)
            return number;
        number = g.child[smaller];
    }
    return 0;
}

// The first entry of a group in file_list: the one after the last entry of
// the next larger size, or the head.
CatalogEntry* first_of_group(const SizeGroup& g) {
    std::uint32_t next_larger = group_above(g.size);
    return next_larger == 0 ? program_state.file_list : group(next_larger).last->next;
}

int grow_blocks() {
    FileIndex& x = index_state;
    if (x.block_count == x.block_capacity) {
        std::uint32_t capacity = x.block_capacity == 0 ? 16 : 2 * x.block_capacity;
        SizeGroup** blocks = new (std::nothrow) SizeGroup*[capacity];
        if (blocks == nullptr)
            return 0;
        if (x.block_count > 0)
            std::memcpy(blocks, x.blocks, x.block_count * sizeof *blocks);
        delete[] x.blocks;
        x.blocks = blocks;
        x.block_capacity = capacity;
    }
    SizeGroup* block = new (std::nothrow) SizeGroup[groups_per_block];
    if (block == nullptr)
        return 0;
    x.blocks[x.block_count++] = block;
    return 1;
}

}  // namespace

int reserve_file_index_slot() {
    if (index_state.used < index_state.block_count * groups_per_block)
        return 1;
    return grow_blocks();
}

CatalogEntry* file_index_add(CatalogEntry* entry) {
    std::int64_t size = entry->find_record.size;
    std::uint32_t found = 0;
    std::uint32_t above = 0;
    std::int32_t waiting = entry->status == NotCopied ? 1 : 0;
    std::uint32_t fresh = index_state.used + 1;
    index_state.root = place_group(index_state.root, size, waiting, fresh, &found, &above);
    SizeGroup& g = group(found);
    CatalogEntry* before;
    if (found == fresh) {
        ++index_state.used;
        before = above == 0 ? nullptr : group(above).last;
        g.cursor = entry;
    } else {
        before = g.last;
    }
    g.last = entry;
    index_state.waiting_count += waiting;
    index_state.waiting_bytes += waiting * size;
    return before;
}

void file_index_status_changed(CatalogEntry* entry, int old_status) {
    bool was_waiting = old_status == NotCopied;
    bool is_waiting = entry->status == NotCopied;
    if (was_waiting == is_waiting)
        return;
    std::int64_t size = entry->find_record.size;
    std::int32_t delta = is_waiting ? 1 : -1;
    add_waiting(size, delta);
    index_state.waiting_count += delta;
    index_state.waiting_bytes += is_waiting ? size : -size;
    if (is_waiting) {
        // Back to NotCopied, which the system never does: the cursor may
        // have passed the entry, so it starts again from the group's first.
        SizeGroup& g = group(find_group(size));
        g.cursor = first_of_group(g);
    }
}

CatalogEntry* file_index_first_waiting_below(std::int64_t free_bytes) {
    std::uint32_t number = largest_waiting_below(index_state.root, free_bytes);
    if (number == 0)
        return nullptr;
    SizeGroup& g = group(number);
    while (g.cursor->status != NotCopied) g.cursor = g.cursor->next;
    return g.cursor;
}

int file_index_waiting(std::int64_t* total) {
    *total = index_state.waiting_bytes;
    return index_state.waiting_count;
}

void release_file_index() {
    for (std::uint32_t i = 0; i < index_state.block_count; ++i) delete[] index_state.blocks[i];
    delete[] index_state.blocks;
    index_state = FileIndex{};
}

std::size_t file_index_bytes() {
    return static_cast<std::size_t>(index_state.block_count) * groups_per_block * sizeof(SizeGroup) +
           static_cast<std::size_t>(index_state.block_capacity) * sizeof(SizeGroup*);
}
