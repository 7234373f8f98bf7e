// The diskette sizes DOS formats, each with DOS's own layout: the media byte,
// the sectors of a cluster, the entries of the root directory, the sectors of
// a track and the heads, as FORMAT writes them and mformat -f makes them. A
// changer makes its blank diskettes in one of them and DOTHEWORK formats an
// image in one (DFILL_FORMAT_<L>); 1.44M is the default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DisketteFormat {
    const char* name;  // as a setting names it: "720K", "1.44M"
    int kilobytes;     // mformat -f: 720, 1440
    unsigned char media;
    std::uint32_t sectors_per_cluster;
    std::uint32_t root_entries;
    std::uint32_t sectors_per_track;
    std::uint32_t heads;
    std::uint32_t total_sectors;  // of 512 bytes
    std::uint32_t fat_sectors;    // of each of the two tables
    std::uint32_t clusters;       // data clusters of a blank diskette
};

// Every size, the smallest first.
const std::vector<DisketteFormat>& diskette_formats();
// 1.44M.
const DisketteFormat& default_diskette_format();
// The size a setting's value names ("720K", "1.44m", and the kilobytes of
// the larger ones, "1440K"), or null when it names none.
const DisketteFormat* find_diskette_format(const std::string& text);
// "160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M or 2.88M".
std::string diskette_format_names();
