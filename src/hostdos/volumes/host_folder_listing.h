// One host folder as DOS sees it: its names as read (no dot entries), in
// host name order, which is its directory order; each item's figures once
// stat'ed; and, built only when something needs more than a single lookup,
// its DOS names and its order by DOS name. A listing keeps each host name
// once, in one block of characters, and items of a fixed 32 bytes: a whole
// tree's listings are kept through a scan. Entries are made from the items
// when asked for, and shared while someone holds them. Reading needs no
// volume, so a listing may be read on another thread and handed over whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostdos/volumes/volume.h"

// One name read from a host folder. Its figures come from a stat made only
// when they are asked for (or when the whole folder is read with them),
// except for links and names of unknown type, which are stat'ed as they are
// read to decide whether they are items at all (LinkLeftOut).
struct FolderItem {
    std::uint32_t name_at = 0;  // where its host name starts in the listing's names
    std::uint16_t name_size = 0;
    std::uint16_t type = 0;  // the S_IFMT bits
    std::uint32_t mode = 0;
    bool stated = false;
    bool gone = false;        // the stat failed: removed since it was read
    bool unreadable = false;  // a regular file this user may not read
    // A diskette changer's folder, or an image or record in one
    // (mark_changer_parts): its search entry says so.
    HostKind host_kind = HostKind::Plain;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};
static_assert(sizeof(FolderItem) == 32, "a tree's listings are kept through a scan");

// A link that the listing leaves out: one to a folder (never followed, so
// that a walk meets no loop and no folder twice) or one whose target cannot
// be reached. Only a directory search reports it, flagged, so that a walk
// can name it.
struct LinkLeftOut {
    std::string host_name;
    HostKind kind = HostKind::BrokenLink;
};

// An 8.3 name padded with zeros (none after a name of 12 characters).
using ShortName = std::array<char, 12>;

struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};
    struct timespec read_at = {};  // the host's clock just before the names were read
    bool has_links = false;        // a link, or a name of unknown type, was met
    std::string host_dir;
    std::int64_t self_mtime = 0;     // the folder's own, for its dot entries
    std::vector<char> names;         // every item's host name, each ended by a zero
    std::vector<FolderItem> items;   // in host name order (directory order)
    std::vector<LinkLeftOut> links;  // left out of items, in the order read
    bool named = false;
    std::vector<ShortName> dos_names;   // by item
    std::vector<std::uint32_t> by_dos;  // items in DOS name order, for lookups
    bool listed_in_full = false;        // every item stat'ed and named for a full listing
    // The entries last made, while anyone holds them, and whether they
    // start with "." and "..".
    std::weak_ptr<const std::vector<DosEntry>> entries;
    bool entries_have_dots = false;
    std::weak_ptr<const std::vector<SearchEntry>> search_entries;
    bool search_entries_have_dots = false;
    // The search entries the read-ahead made, held until first asked for.
    SharedSearchEntries search_entries_ahead;
    bool search_entries_ahead_have_dots = false;
    bool read_ahead = false;    // read by the read-ahead, for a walk
    bool looked_ahead = false;  // the folders a walk goes to next were asked for
    // How many times its volume had been told to forget (a command ran) when
    // its figures were taken.
    std::uint64_t forgotten_at = 0;
};

constexpr std::size_t no_item = static_cast<std::size_t>(-1);

// The DOS error code of an errno from a host call on a folder or file.
int host_error_code(int error);

// Reads the names of host_dir, whose stat is info. With with_figures every
// item is stat'ed too, relative to the open folder.
int read_folder_listing(const std::string& host_dir, const struct stat& info, bool with_figures,
                        FolderListing* listing);
// Reads host_dir whole, every item stat'ed: the folder's own figures come
// from the open folder before its names are read, so that a change made
// meanwhile leaves the folder newer than the listing.
int read_whole_folder(const std::string& host_dir, FolderListing* listing);
// Whether a listing still stands for the folder whose stat is info: the
// same folder, not modified or changed since it was read.
bool listing_is_current(const FolderListing& listing, const struct stat& info);
// Whether a current listing's names may be kept even after other processes
// ran (a command): its folder's times were already older than the reading
// by more than time stamps can blur (a change in the same tick of the
// file system's clock as the reading leaves them as they were), and it has
// no links, whose targets can change with the folder left as it was. Its
// figures are never kept: forget_figures drops them.
bool listing_outlasts_commands(const FolderListing& listing);
// Whether a folder whose stat is info has been left alone long enough that a
// listing read now would outlast commands.
bool folder_left_alone(const struct stat& info);
// Drops every item's figures and the entries made from them, keeping the
// names, so that each figure asked for is taken afresh.
void forget_figures(FolderListing* listing);

// Marks the items that belong to a diskette changer whose folder is one of
// changer_folders (canonical host paths): that folder in its parent's
// listing, and the changer's images and records in its own.
void mark_changer_parts(FolderListing* listing, const std::vector<std::string>& changer_folders);
// Builds the DOS names and both orders, once.
void name_items(FolderListing* listing);
// The item whose DOS name is name, or no_item.
std::size_t find_dos_name(FolderListing* listing, const std::string& name);
// The item of that host name, or no_item.
std::size_t find_host_name(const FolderListing& listing, std::string_view host_name);
// The host name of an item, zero-ended in the listing's names.
inline std::string_view item_name(const FolderListing& listing, std::size_t i) {
    const FolderItem& item = listing.items[i];
    return std::string_view(listing.names.data() + item.name_at, item.name_size);
}
inline const char* item_name_text(const FolderListing& listing, std::size_t i) {
    return listing.names.data() + listing.items[i].name_at;
}
// The DOS name of an item.
std::string dos_name_of(FolderListing* listing, std::size_t i);
// The attribute byte of a host file, from its name and mode: 0x10 for a
// folder, 0x20 for a regular file, +0x01 when the owner may not write it,
// +0x02 when its name starts with a dot; 0x04 alone for a FIFO, socket or
// device.
unsigned char host_attribute(std::string_view host_name, unsigned mode);
// The entry of a host name of host_dir found without a listing, from what it
// leads to (info, a link followed), as entry_of gives it; its DOS name is
// left for the caller, who knows it.
DosEntry entry_of_item(const std::string& host_dir, std::string_view host_name,
                       const struct stat& info);
// The entry of an item with its figures; false when it has gone.
bool entry_of(FolderListing* listing, std::size_t i, DosEntry* entry);
// The entries of a full listing in directory order, "." and ".." first when
// with_dots: the same vector again while anyone holds it, else made anew
// from the items (the figures of each item are taken once).
SharedDosEntries listing_entries(FolderListing* listing, bool with_dots);
// Makes a listing ready for a full listing: every item stat'ed and named.
void prepare_full_listing(FolderListing* listing);
// The same entries in the compact form of a directory search, and after
// them the links the listing leaves out, each flagged with its kind, as a
// system entry (hidden too when its name starts with a dot) under a DOS name
// that no item of the folder has.
SharedSearchEntries listing_search_entries(FolderListing* listing, bool with_dots);
// Makes the search entries ahead of their use (on a read-ahead thread),
// held by the listing until they are first asked for.
void make_search_entries_ahead(FolderListing* listing, bool with_dots);
// How many host names upper-case to name; *first is the first of them.
std::size_t count_upper_casing_to(const FolderListing& listing, const std::string& name,
                                  std::size_t* first);
// The host names of a listing, in its order.
std::vector<std::string> host_names_of(const FolderListing& listing);
