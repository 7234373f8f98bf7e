// Running the FAT tools (mformat to make a blank diskette, fsck.fat to check
// one) on an image: always with an argument vector and never a shell, with
// standard input closed so that no tool can ever ask, and with the user's
// own mtools settings kept out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostdos/fat/diskette_formats.h"

// Runs a tool (argv[0] found along PATH, then in /usr/sbin and /sbin) and
// collects what it writes to standard output and standard error. Returns its
// exit status, 128+N when signal N ended it, -1 when it could not be started
// (with the reason in *output).
int run_fat_tool(const std::vector<std::string>& argv, std::string* output);

// Makes a blank diskette (FAT12, no label) of the format's size and layout
// with the given serial number at path, over whatever the path held; a
// diskette whose boot sector then says another layout than DOS's for that
// size is a failed format. Non-zero with a message.
int make_blank_diskette(const std::string& path, std::uint32_t serial, std::string* message,
                        const DisketteFormat& format = default_diskette_format());
