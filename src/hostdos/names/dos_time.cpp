// Host times in DOS's packed form.
#include "hostdos/names/dos_time.h"

#include <time.h>

void pack_dos_time(std::int64_t mtime, std::uint16_t* time, std::uint16_t* date) {
    time_t when = static_cast<time_t>(mtime);
    struct tm local;
    if (!localtime_r(&when, &local) || local.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;
        return;
    }
    if (local.tm_year > 207) {
        *time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
        *date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                       (local.tm_sec / 2));
    *date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                       local.tm_mday);
}
