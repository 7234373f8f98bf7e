// The size index of file_list: a B+ tree of size groups, ordered by size.
// Its leaves hold the groups, up to 32 each, side by side in arrays so that
// a search within a leaf touches a few cache lines, and are linked from
// smaller to larger sizes; its inner nodes route by the smallest size below
// each child and count the NotCopied entries below each child, so that the
// largest size below a free byte count that still has a NotCopied entry is
// found in one descent. Nodes are split on the way down, so an addition
// never has to go back up; the nodes an addition may need are made sure of
// before the entry is made.
//
// Within a group the entries lie together in file_list in the order they
// were added. A group's cursor is an entry of the group such that no
// NotCopied entry of the group lies before it: the fill loop and the walker
// only ever take entries out of NotCopied, so the cursor only moves forward
// and finding the first NotCopied entry of a size costs nothing over a run.
// The tree's root and running totals are fields of ProgramState, and its
// nodes come from the platform's memory.
#include "catalog/file_index.h"

#include <algorithm>
#include <new>

#include "catalog/catalog.h"
#include "platform/dos.h"
#include "state/program_state.h"

constexpr int node_capacity = 32;
constexpr int half_capacity = node_capacity / 2;

// The nodes, declared in ProgramState by name only.
struct FileIndexLeaf {
    std::int64_t size[node_capacity];
    CatalogEntry* last[node_capacity];       // the last entry of the size in file_list
    CatalogEntry* cursor[node_capacity];     // no NotCopied entry of the size lies before it
    std::int32_t not_copied[node_capacity];  // NotCopied entries of the size
    int count;
    FileIndexLeaf* next;  // the leaf of the next larger sizes
};

struct FileIndexInner {
    std::int64_t low[node_capacity];         // the smallest size below each child
    void* child[node_capacity];              // leaves at the lowest inner level
    std::int32_t not_copied[node_capacity];  // NotCopied entries below each child
    int count;
};

namespace {

// A group: a leaf and a place in it.
struct Place {
    FileIndexLeaf* leaf;
    int at;
};

FileIndexLeaf* take_leaf() {
    FileIndexLeaf* leaf = program_state.file_index.spare_leaf;
    program_state.file_index.spare_leaf = nullptr;
    leaf->count = 0;
    leaf->next = nullptr;
    return leaf;
}

FileIndexInner* take_inner() {
    FileIndexInner* inner =
        program_state.file_index.spare_inner[--program_state.file_index.spare_inners];
    inner->count = 0;
    return inner;
}

// The child of an inner node that sizes of this value go to: the last whose
// smallest size is not above it, or the first.
int route(const FileIndexInner* inner, std::int64_t size) {
    const std::int64_t* above = std::upper_bound(inner->low + 1, inner->low + inner->count, size);
    return static_cast<int>(above - inner->low) - 1;
}

// The first place in a leaf whose size is not below size.
int lower_place(const FileIndexLeaf* leaf, std::int64_t size) {
    return static_cast<int>(std::lower_bound(leaf->size, leaf->size + leaf->count, size) -
                            leaf->size);
}

std::int32_t sum(const std::int32_t* counts, int n) {
    std::int32_t total = 0;
    for (int i = 0; i < n; ++i) total += counts[i];
    return total;
}

// Moves the upper half of a full child into a new node beside it.
void split_child(FileIndexInner* parent, int i, int child_height) {
    void* fresh;
    std::int64_t low;
    std::int32_t moved_not_copied;
    if (child_height == 0) {
        FileIndexLeaf* full = static_cast<FileIndexLeaf*>(parent->child[i]);
        FileIndexLeaf* upper = take_leaf();
        std::copy(full->size + half_capacity, full->size + node_capacity, upper->size);
        std::copy(full->last + half_capacity, full->last + node_capacity, upper->last);
        std::copy(full->cursor + half_capacity, full->cursor + node_capacity, upper->cursor);
        std::copy(full->not_copied + half_capacity, full->not_copied + node_capacity,
                  upper->not_copied);
        upper->count = half_capacity;
        full->count = half_capacity;
        upper->next = full->next;
        full->next = upper;
        fresh = upper;
        low = upper->size[0];
        moved_not_copied = sum(upper->not_copied, half_capacity);
    } else {
        FileIndexInner* full = static_cast<FileIndexInner*>(parent->child[i]);
        FileIndexInner* upper = take_inner();
        std::copy(full->low + half_capacity, full->low + node_capacity, upper->low);
        std::copy(full->child + half_capacity, full->child + node_capacity, upper->child);
        std::copy(full->not_copied + half_capacity, full->not_copied + node_capacity,
                  upper->not_copied);
        upper->count = half_capacity;
        full->count = half_capacity;
        fresh = upper;
        low = upper->low[0];
        moved_not_copied = sum(upper->not_copied, half_capacity);
    }
    int n = parent->count;
    std::copy_backward(parent->low + i + 1, parent->low + n, parent->low + n + 1);
    std::copy_backward(parent->child + i + 1, parent->child + n, parent->child + n + 1);
    std::copy_backward(parent->not_copied + i + 1, parent->not_copied + n,
                       parent->not_copied + n + 1);
    parent->low[i + 1] = low;
    parent->child[i + 1] = fresh;
    parent->not_copied[i + 1] = moved_not_copied;
    parent->not_copied[i] -= moved_not_copied;
    parent->count = n + 1;
}

bool is_full(const void* node, int height) {
    int count = height == 0 ? static_cast<const FileIndexLeaf*>(node)->count
                            : static_cast<const FileIndexInner*>(node)->count;
    return count == node_capacity;
}

// Puts a new inner root above a full root and splits the old one.
void grow_root() {
    FileIndexInner* root = take_inner();
    root->count = 1;
    root->child[0] = program_state.file_index.root;
    if (program_state.file_index.height == 0) {
        const FileIndexLeaf* leaf =
            static_cast<const FileIndexLeaf*>(program_state.file_index.root);
        root->low[0] = leaf->size[0];
        root->not_copied[0] = sum(leaf->not_copied, leaf->count);
    } else {
        const FileIndexInner* inner =
            static_cast<const FileIndexInner*>(program_state.file_index.root);
        root->low[0] = inner->low[0];
        root->not_copied[0] = sum(inner->not_copied, inner->count);
    }
    split_child(root, 0, program_state.file_index.height);
    program_state.file_index.root = root;
    ++program_state.file_index.height;
}

// The leaf and place of an indexed size, adding delta to every count on
// the way down to it.
Place find_place(std::int64_t size, std::int32_t delta) {
    void* node = program_state.file_index.root;
    for (int h = program_state.file_index.height; h > 0; --h) {
        FileIndexInner* inner = static_cast<FileIndexInner*>(node);
        int i = route(inner, size);
        inner->not_copied[i] += delta;
        node = inner->child[i];
    }
    FileIndexLeaf* leaf = static_cast<FileIndexLeaf*>(node);
    int at = lower_place(leaf, size);
    leaf->not_copied[at] += delta;
    return {leaf, at};
}

// The group after a place, in order of size; its leaf is null past the end.
Place next_place(Place p) {
    if (p.at + 1 < p.leaf->count)
        return {p.leaf, p.at + 1};
    return {p.leaf->next, 0};
}

// The place of the largest size below free_bytes with a NotCopied entry,
// within the subtree at node; its leaf is null when there is none. Only the
// child where free_bytes falls is searched for sizes below it; the children
// before it lie wholly below, so their counts lead straight down.
Place largest_not_copied(void* node, int height, std::int64_t free_bytes, bool bounded) {
    if (height == 0) {
        FileIndexLeaf* leaf = static_cast<FileIndexLeaf*>(node);
        int at = bounded ? lower_place(leaf, free_bytes) : leaf->count;
        while (--at >= 0)
            if (leaf->not_copied[at] > 0)
                return {leaf, at};
        return {nullptr, 0};
    }
    const FileIndexInner* inner = static_cast<const FileIndexInner*>(node);
    int i = inner->count - 1;
    if (bounded) {
        const std::int64_t* reaching =
            std::lower_bound(inner->low, inner->low + inner->count, free_bytes);
        i = static_cast<int>(reaching - inner->low) - 1;
    }
    for (; i >= 0; --i) {
        if (inner->not_copied[i] == 0)
            continue;
        bool edge = bounded && (i == inner->count - 1 || inner->low[i + 1] >= free_bytes);
        Place found = largest_not_copied(inner->child[i], height - 1, free_bytes, edge);
        if (found.leaf != nullptr)
            return found;
    }
    return {nullptr, 0};
}

// The index's nodes come from the platform's memory, as the entries do, so
// that running out of it is met (and can be tested) the same way.
template <typename Node>
Node* allocate_node() {
    void* memory = allocate_memory(sizeof(Node));
    if (memory == nullptr)
        return nullptr;
    program_state.file_index.bytes += sizeof(Node);
    return new (memory) Node;
}

template <typename Node>
void release_node_memory(Node* node) {
    node->~Node();
    release_memory(node);
}

void release_node(void* node, int height) {
    if (height == 0) {
        release_node_memory(static_cast<FileIndexLeaf*>(node));
        return;
    }
    FileIndexInner* inner = static_cast<FileIndexInner*>(node);
    for (int i = 0; i < inner->count; ++i) release_node(inner->child[i], height - 1);
    release_node_memory(inner);
}

}  // namespace

int reserve_file_index_slot() {
    // An addition splits at most one leaf and one inner node a level, and
    // may put a new root on top.
    FileIndexRoot& x = program_state.file_index;
    if (x.spare_leaf == nullptr) {
        x.spare_leaf = allocate_node<FileIndexLeaf>();
        if (x.spare_leaf == nullptr)
            return 0;
    }
    while (x.spare_inners < x.height + 1) {
        FileIndexInner* inner = allocate_node<FileIndexInner>();
        if (inner == nullptr)
            return 0;
        x.spare_inner[x.spare_inners++] = inner;
    }
    return 1;
}

CatalogEntry* file_index_add(CatalogEntry* entry, std::int64_t size) {
    ++program_state.file_index.left_count;
    program_state.file_index.left_bytes += size;
    if (program_state.file_index.root == nullptr)
        program_state.file_index.root = take_leaf();
    else if (is_full(program_state.file_index.root, program_state.file_index.height))
        grow_root();

    void* node = program_state.file_index.root;
    for (int h = program_state.file_index.height; h > 0; --h) {
        FileIndexInner* inner = static_cast<FileIndexInner*>(node);
        int i = route(inner, size);
        if (is_full(inner->child[i], h - 1)) {
            split_child(inner, i, h - 1);
            if (size >= inner->low[i + 1])
                ++i;
        }
        if (size < inner->low[i])
            inner->low[i] = size;  // only ever the first child
        ++inner->not_copied[i];
        node = inner->child[i];
    }

    FileIndexLeaf* leaf = static_cast<FileIndexLeaf*>(node);
    int at = lower_place(leaf, size);
    CatalogEntry* before;
    if (at < leaf->count && leaf->size[at] == size) {
        before = leaf->last[at];
        ++leaf->not_copied[at];
    } else {
        // The smallest larger size is the one now at this place, or the
        // first of the next leaf.
        Place larger = at < leaf->count ? Place{leaf, at} : Place{leaf->next, 0};
        before = larger.leaf == nullptr ? nullptr : larger.leaf->last[larger.at];
        int n = leaf->count;
        std::copy_backward(leaf->size + at, leaf->size + n, leaf->size + n + 1);
        std::copy_backward(leaf->last + at, leaf->last + n, leaf->last + n + 1);
        std::copy_backward(leaf->cursor + at, leaf->cursor + n, leaf->cursor + n + 1);
        std::copy_backward(leaf->not_copied + at, leaf->not_copied + n, leaf->not_copied + n + 1);
        leaf->size[at] = size;
        leaf->cursor[at] = entry;
        leaf->not_copied[at] = 1;
        leaf->count = n + 1;
    }
    leaf->last[at] = entry;
    return before;
}

// An entry is counted as left while it is NotCopied or PassedOver, and may
// be chosen only while it is NotCopied: the totals follow the first, the
// counts of the tree the second.
void file_index_status_changed(CatalogEntry* entry, int old_status) {
    auto is_left = [](int status) { return status == NotCopied || status == PassedOver; };
    std::int64_t size = entry->find_record.size;
    if (is_left(old_status) != is_left(entry->status)) {
        int delta = is_left(entry->status) ? 1 : -1;
        program_state.file_index.left_count += delta;
        program_state.file_index.left_bytes += delta * size;
    }
    bool was_not_copied = old_status == NotCopied;
    bool is_not_copied = entry->status == NotCopied;
    if (was_not_copied == is_not_copied)
        return;
    Place p = find_place(size, is_not_copied ? 1 : -1);
    if (is_not_copied) {
        // Back to NotCopied: the cursor may have passed the entry, so it
        // starts again from the group's first, the one after the last entry
        // of the next larger size.
        Place larger = next_place(p);
        p.leaf->cursor[p.at] =
            larger.leaf == nullptr ? program_state.file_list : larger.leaf->last[larger.at]->next;
    }
}

CatalogEntry* pick_largest_fitting(std::int64_t free_bytes) {
    const FileIndexRoot& x = program_state.file_index;
    if (x.root == nullptr)
        return nullptr;
    Place p = largest_not_copied(x.root, x.height, free_bytes, true);
    if (p.leaf == nullptr)
        return nullptr;
    CatalogEntry*& cursor = p.leaf->cursor[p.at];
    while (cursor->status != NotCopied) cursor = cursor->next;
    return cursor;
}

int count_remaining(std::int64_t* total) {
    *total = program_state.file_index.left_bytes;
    return program_state.file_index.left_count - program_state.extra_pieces_left;
}

void release_file_index() {
    FileIndexRoot& x = program_state.file_index;
    if (x.root != nullptr)
        release_node(x.root, x.height);
    if (x.spare_leaf != nullptr)
        release_node_memory(x.spare_leaf);
    for (int i = 0; i < x.spare_inners; ++i) release_node_memory(x.spare_inner[i]);
    x = FileIndexRoot{};
}

std::size_t file_index_bytes() {
    return program_state.file_index.bytes;
}
