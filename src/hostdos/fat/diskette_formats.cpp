// The diskette sizes and their layouts (see diskette_formats.h).
#include "hostdos/fat/diskette_formats.h"

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

const std::vector<DisketteFormat>& diskette_formats() {
    // name, kilobytes, media, sectors per cluster, root entries, sectors per
    // track, heads, sectors, sectors of a table, clusters.
    static const std::vector<DisketteFormat> formats = {
        {"160K", 160, 0xFE, 1, 64, 8, 1, 320, 1, 313},
        {"180K", 180, 0xFC, 1, 64, 9, 1, 360, 2, 351},
        {"320K", 320, 0xFF, 2, 112, 8, 2, 640, 1, 315},
        {"360K", 360, 0xFD, 2, 112, 9, 2, 720, 2, 354},
        {"720K", 720, 0xF9, 2, 112, 9, 2, 1440, 3, 713},
        {"1.2M", 1200, 0xF9, 1, 224, 15, 2, 2400, 7, 2371},
        {"1.44M", 1440, 0xF0, 1, 224, 18, 2, 2880, 9, 2847},
        {"2.88M", 2880, 0xF0, 2, 240, 36, 2, 5760, 9, 2863},
    };
    return formats;
}

const DisketteFormat& default_diskette_format() {
    static const DisketteFormat& format = *find_diskette_format("1.44M");
    return format;
}

const DisketteFormat* find_diskette_format(const std::string& text) {
    std::string wanted = upper(text);
    for (const DisketteFormat& format : diskette_formats())
        if (wanted == format.name || wanted == std::to_string(format.kilobytes) + "K")
            return &format;
    return nullptr;
}

std::string diskette_format_names() {
    const std::vector<DisketteFormat>& formats = diskette_formats();
    std::string names;
    for (std::size_t i = 0; i < formats.size(); ++i)
        names += std::string(i == 0                    ? ""
                             : i + 1 == formats.size() ? " or "
                                                       : ", ") +
                 formats[i].name;
    return names;
}
