// Reading recorded files back out of a diskette image: a plain file straight
// from the FAT file system, a member out of the ZIP archive that holds it.
// The image is read under a shared lock, so that no command changes it
// meanwhile; the archive last opened is kept for the members that follow.
// A destination folder (a stick) that keeps a record is read the same way,
// its files found by their DOS names through a host folder volume.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>

#include "hostdos/fat/fat_image.h"
#include "hostdos/records/recorded_file.h"
#include "hostdos/volumes/volume.h"

// A descriptor of the image holding a shared flock, or -1 with why.
int lock_image_shared(const std::string& path, std::string* why);

struct OpenDiskette {
    int index = -1;  // which diskette, -1 for none
    std::string shown;
    int lock_fd = -1;
    std::unique_ptr<FatImage> image;
    std::unique_ptr<Volume> folder;  // a destination folder's, in place of an image
    std::string archive_name;        // the archive open below, "" for none
    zip_t* archive = nullptr;
    std::string archive_problem;  // why archive_name could not be opened
    OpenDiskette() = default;
    OpenDiskette(const OpenDiskette&) = delete;
    OpenDiskette& operator=(const OpenDiskette&) = delete;
    ~OpenDiskette();
};

// Opens and locks the image (or opens the destination folder at that path,
// for a folder); false with why.
bool open_diskette(const std::string& image_path, const std::string& shown, int index,
                   OpenDiskette* open, std::string* why, bool folder = false);
void close_diskette(OpenDiskette* open);

enum class ReadResult {
    copied,  // the bytes are written to the descriptor
    absent,  // the diskette holds no such file or member
    failed,  // it is there but cannot be read whole
};

// Writes the recorded file's bytes (the member's, for an archive) to out_fd.
ReadResult read_recorded_file(OpenDiskette* open, const RecordedFile& file, int out_fd,
                              std::string* why);
