// Host times in DOS's packed form: the time as hours<<11 | minutes<<5 |
// seconds/2, the date as (year-1980)<<9 | month<<5 | day, in local time.
#pragma once

#include <cstdint>

// Times before 1980 give 1-1-1980 0:00, times after 2107 the last DOS day.
void pack_dos_time(std::int64_t mtime, std::uint16_t* time, std::uint16_t* date);
