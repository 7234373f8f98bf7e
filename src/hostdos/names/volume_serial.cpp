// DOS's volume serial numbers from the date and time (see volume_serial.h).
#include "hostdos/names/volume_serial.h"

#include <time.h>

std::uint32_t dos_volume_serial(int year, int month, int day, int hours, int minutes, int seconds,
                                int hundredths) {
    std::uint32_t high =
        (static_cast<std::uint32_t>(hours << 8 | minutes) + static_cast<std::uint32_t>(year)) &
        0xFFFF;
    std::uint32_t low = (static_cast<std::uint32_t>(month << 8 | day) +
                         static_cast<std::uint32_t>(seconds << 8 | hundredths)) &
                        0xFFFF;
    return high << 16 | low;
}

std::uint32_t dos_volume_serial_now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    if (!localtime_r(&now.tv_sec, &local))
        return 1;
    std::uint32_t serial =
        dos_volume_serial(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10000000));
    return serial != 0 ? serial : 1;
}

std::uint32_t unused_serial(std::uint32_t wanted, const std::function<bool(std::uint32_t)>& taken) {
    std::uint32_t serial = wanted;
    while (serial == 0 || taken(serial)) ++serial;
    return serial;
}
