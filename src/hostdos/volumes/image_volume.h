// FAT diskette images as volumes (read and written in process, under the
// image's lock), and the image changer: a folder holding a stack of
// diskette images DISK001.IMG, DISK002.IMG, ..., the highest-numbered one
// being the diskette in the drive.
#pragma once

#include <memory>
#include <string>

#include "hostdos/fat/diskette_formats.h"
#include "hostdos/volumes/volume.h"

struct FatDeviceFaults;

// An image file or block device. A missing or unreadable image still gives a
// volume whose operations fail with a message.
// A test may give it a faulty device (fat/fat_device.h) that every change
// writes through. format_image makes it a blank diskette of `format`.
std::unique_ptr<Volume> make_image_volume(const std::string& image_path,
                                          const FatDeviceFaults* faults = nullptr,
                                          const DisketteFormat& format = default_diskette_format());
// A changer over a folder, whose blank diskettes are of `format`. The
// folder (when missing) and a blank image (when it holds none) are made by
// the first operation on the diskette in the drive, not by this.
std::unique_ptr<Volume> make_changer_volume(
    const std::string& folder, const DisketteFormat& format = default_diskette_format());
// The host folder of a changer's images; false when the volume is no changer.
bool changer_folder(Volume* volume, std::string* folder);

// On a changer: files the diskette in the drive away as it is, its record
// kept, and puts a new blank one in, numbered one higher; *inserted names it
// (DISK002.IMG). A record of that name left from an earlier stack is set
// aside first, so that it never describes the new diskette.
// Non-zero with a message when the volume is no changer or the image cannot
// be made.
int changer_insert_blank(Volume* volume, std::string* inserted, std::string* message);
// On an image: a fresh format as a blank diskette (FAT12) of the volume's
// format that keeps the old one's serial number (a new one when it had none), made
// while no other process changes the image; its record is cleared in the
// same step. Non-zero with a message when the volume is no image, the image
// is busy or the format fails; 0, with a note in *message for the user,
// when the format stands but its record had to be set aside.
int format_image(Volume* volume, std::string* message);
