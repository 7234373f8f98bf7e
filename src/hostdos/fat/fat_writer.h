// Changing a FAT12 or FAT16 image in place, beside the reader of
// fat_image.h: storing, replacing, removing and renaming files, making
// folders, removing empty ones and setting attributes. Each change writes
// in an order that an interruption at any moment (the process killed
// between any two writes) leaves harmless: first the new data into free
// clusters, which nothing refers to yet; then both allocation tables in one
// write; then the directory entry; and only after that are old clusters
// freed. What is left after an interruption is the old state or the new
// one, at worst with clusters that belong to no file (lost clusters, which
// CHKDSK /F reclaims): never a file with wrong contents, never a cluster in
// two chains. Ending signals are held off during the few metadata writes
// and take effect right after them. Names are 8.3 only: no long-name
// entries are made, and those of an entry removed or renamed are removed
// with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "hostdos/fat/fat_image.h"
#include "hostdos/host/sha256.h"

// Each function works on an image opened with fat_open_for_change, so under
// its exclusive lock, and keeps the image's allocation table in memory up to
// date, so that changes can follow one another on one open image. Each
// returns 0 or a DOS error with a message in DOS's words; a refused change
// writes nothing. FAT32 volumes are refused with dos_write_protected: they
// are only read here.

// Stores `size` bytes read from source_fd as the file `name` (an 8.3 name)
// in directory `dir` ("\" or "\SUB"), written mtime (host seconds, kept as
// DOS's local two-second time). A file of that name is replaced: the new
// bytes go to clusters of their own, the entry is switched to them, and the
// old clusters are freed after. dos_insufficient_space ("Insufficient disk
// space") when the bytes, and a directory slot for a new file, do not fit
// beside everything already there; dos_access_denied for a read-only file
// of that name, or a folder. When digest is given, every byte stored goes
// into it as it is read, so that the bytes are hashed without a second read.
// When finish is given, it is called once the file is stored, while the
// ending signals are still held off (for the record beside the diskette,
// which must change with it); what it returns is the store's result.
// When data_written is given, it is called once the bytes are in their free
// clusters, before the allocation tables or any entry refer to them (to see
// that the source did not change while it was read): a non-zero result
// ends the store there with that error, the image as it was.
using FatStoreFinish = std::function<int(std::string* message)>;
int fat_store_file(FatImage* image, const std::string& dir, const std::string& name, int source_fd,
                   std::uint64_t size, std::int64_t mtime, std::string* message,
                   Sha256* digest = nullptr, const FatStoreFinish& finish = nullptr,
                   const FatStoreFinish& data_written = nullptr);
// Removes a file: its entry first, then its clusters. Folders, labels and
// read-only files are refused with dos_access_denied.
int fat_remove_file(FatImage* image, const std::string& path, std::string* message);
// Gives the file or folder at path the 8.3 name new_name in the same folder;
// dos_file_exists when another entry has that name.
int fat_rename_entry(FatImage* image, const std::string& path, const std::string& new_name,
                     std::string* message);
// Makes the folder at path, its time mtime; dos_access_denied ("Unable to
// create directory") when the name is taken, dos_insufficient_space when no
// cluster or slot is left.
int fat_make_directory(FatImage* image, const std::string& path, std::int64_t mtime,
                       std::string* message);
// Removes the empty folder at path: its entry first, then its clusters.
// dos_path_not_found when path names no folder, dos_access_denied when the
// folder holds any entry besides "." and ".." or is read-only.
int fat_remove_directory(FatImage* image, const std::string& path, std::string* message);
// Gives back the clusters that no entry reaches: marked used in the
// allocation table, yet in the chain of no file or folder (lost clusters,
// such as a change killed between its tables and its entry leaves). Both
// tables are written in one write, and only when some were lost; *reclaimed
// gets how many. An image whose entries cannot all be followed (a broken or
// shared chain, a folder or a file with data but no first cluster, a
// directory that cannot be read) is left as it is: only CHKDSK can tell
// what its clusters hold. FAT32 volumes are left alone.
int fat_reclaim_lost_clusters(FatImage* image, std::uint32_t* reclaimed, std::string* message);
// Sets the read-only, hidden, system and archive bits (0x27) of the entry
// at path to those of `attributes`; the folder and label bits stay.
int fat_set_attributes(FatImage* image, const std::string& path, unsigned char attributes,
                       std::string* message);
