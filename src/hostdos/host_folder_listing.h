// One host folder as DOS sees it: its names as read (no dot entries), each
// item's figures once stat'ed, and, built only when something needs more
// than a single lookup, its DOS names, its orders by host name and by DOS
// name, and its entries in directory order. Reading needs no volume, so a
// listing may be read on another thread and handed over whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostdos/volume.h"

// One name read from a host folder. Its figures come from a stat made only
// when they are asked for (or when the whole folder is read with them),
// except for links and names of unknown type, which are stat'ed as they are
// read to decide whether they are reported at all.
struct FolderItem {
    std::string host_name;
    unsigned type = 0;  // the S_IFMT bits
    bool stated = false;
    bool gone = false;  // the stat failed: removed since it was read
    unsigned mode = 0;
    std::int64_t size = 0;
    std::int64_t mtime = 0;
};

struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};
    std::string host_dir;
    DosEntry self;  // the folder's own figures, for its dot entries
    std::vector<FolderItem> items;
    bool named = false;
    std::vector<std::string> dos_names;  // by item
    std::vector<std::uint32_t> by_host;  // items in host name order (directory order)
    std::vector<std::uint32_t> by_dos;   // items in DOS name order, for lookups
    SharedDosEntries entries;            // once listed in full
    bool entries_have_dots = false;
    bool read_ahead = false;    // read by the read-ahead, for a walk
    bool looked_ahead = false;  // the folders a walk goes to next were asked for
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

// Builds the DOS names and both orders, once.
void name_items(FolderListing* listing);
// The item whose DOS name is name, or no_item.
std::size_t find_dos_name(FolderListing* listing, const std::string& name);
// The item of that host name, or no_item.
std::size_t find_host_name(const FolderListing& listing, const std::string& host_name);
// The position in by_host of the item of that host name in a named listing,
// or no_item.
std::size_t directory_position(const FolderListing& listing, const std::string& host_name);
// The DOS name of an item.
std::string dos_name_of(FolderListing* listing, std::size_t i);
// The entry of an item with its figures; false when it has gone.
bool entry_of(FolderListing* listing, std::size_t i, DosEntry* entry);
// The entries of a full listing in directory order, "." and ".." first when
// with_dots, made once per listing and shared from then on.
const SharedDosEntries& listing_entries(FolderListing* listing, bool with_dots);
// How many host names upper-case to name; *first is the first of them.
std::size_t count_upper_casing_to(const FolderListing& listing, const std::string& name,
                                  std::size_t* first);
