// Volume serial numbers as DOS's FORMAT makes them, from the date and time
// the diskette is made: the high word is the hours and minutes (hours in its
// high byte) plus the year, the low word the month and day (month in its
// high byte) plus the seconds and hundredths, each sum kept to 16 bits. So
// 26 Dec 1995, 21:55:41.94 gives 1D02-3578. Diskettes made a hundredth of a
// second apart get different serials; those made at once get the same, and
// whoever makes several steps past the ones in use.
#pragma once

#include <cstdint>
#include <functional>

std::uint32_t dos_volume_serial(int year, int month, int day, int hours, int minutes, int seconds,
                                int hundredths);
// The serial of a diskette made now, in local time, never 0 (which stands
// for no serial).
std::uint32_t dos_volume_serial_now();
// The first serial from wanted on that is neither 0 nor taken.
std::uint32_t unused_serial(std::uint32_t wanted, const std::function<bool(std::uint32_t)>& taken);
