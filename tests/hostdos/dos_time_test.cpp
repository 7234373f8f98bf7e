// Tests of host times packed as DOS packs them.
#include "hostdos/names/dos_time.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

std::int64_t local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    when.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&when));
}

}  // namespace

TEST(DosTime, PacksLocalTimeAndClampsToDosRange) {
    struct Row {
        const char* what;
        std::int64_t mtime;
        std::uint16_t time, date;
    } rows[] = {
        {"an ordinary time", local_time(2024, 3, 15, 13, 45, 31), (13 << 11) | (45 << 5) | 15,
         (44 << 9) | (3 << 5) | 15},
        {"the first DOS day", local_time(1980, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
        {"before 1980", local_time(1975, 6, 1, 12, 0, 0), 0, (1 << 5) | 1},
        {"after 2107", local_time(2110, 1, 1, 0, 0, 0), (23 << 11) | (59 << 5) | 29,
         (127 << 9) | (12 << 5) | 31},
        {"the last second of a day", local_time(1999, 12, 31, 23, 59, 59),
         (23 << 11) | (59 << 5) | 29, (19 << 9) | (12 << 5) | 31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::uint16_t time = 1, date = 1;
        pack_dos_time(row.mtime, &time, &date);
        EXPECT_EQ(time, row.time);
        EXPECT_EQ(date, row.date);
    }
}
