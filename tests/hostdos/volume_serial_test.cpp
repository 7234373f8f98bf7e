// Volume serials made as DOS's FORMAT makes them, held to the two worked
// examples published for it.
#include "hostdos/names/volume_serial.h"

#include <gtest/gtest.h>

TEST(VolumeSerial, IsMadeFromTheDateAndTimeAsDosMakesIt) {
    struct Row {
        int year, month, day, hours, minutes, seconds, hundredths;
        std::uint32_t serial;
    } rows[] = {
        {1995, 12, 26, 21, 55, 41, 94, 0x1D023578},
        {1991, 7, 21, 8, 32, 43, 65, 0x0FE73256},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dos_volume_serial(row.year, row.month, row.day, row.hours, row.minutes,
                                    row.seconds, row.hundredths),
                  row.serial);
    }
    EXPECT_NE(dos_volume_serial_now(), 0u);
}

TEST(VolumeSerial, AnUnusedOneStepsPastThoseTaken) {
    auto taken = [](std::uint32_t serial) { return serial >= 0x1D023578 && serial <= 0x1D02357A; };
    EXPECT_EQ(unused_serial(0x1D023578, taken), 0x1D02357Bu);
    EXPECT_EQ(unused_serial(0x1D023577, taken), 0x1D023577u);
    EXPECT_EQ(unused_serial(0, taken), 1u) << "0 stands for no serial";
    EXPECT_EQ(unused_serial(0xFFFFFFFF, [](std::uint32_t s) { return s == 0xFFFFFFFF; }), 1u);
}
