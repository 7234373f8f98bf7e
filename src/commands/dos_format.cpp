// Text layouts shared by DIR, CHKDSK and the other commands.
#include "commands/dos_format.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

static std::tm local_time(std::int64_t mtime) {
    std::time_t t = static_cast<std::time_t>(mtime);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

std::string dos_date_text(std::int64_t mtime) {
    std::tm t = local_time(mtime);
    return format("%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
}

std::string dos_time_text(std::int64_t mtime) {
    std::tm t = local_time(mtime);
    int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    return format("%2d:%02d%c", hour, t.tm_min, t.tm_hour < 12 ? 'a' : 'p');
}

std::string dos_name_columns(const std::string& dos_name) {
    if (dos_name == "." || dos_name == "..")
        return format("%-12s", dos_name.c_str());
    std::size_t dot = dos_name.find('.');
    std::string base = dos_name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : dos_name.substr(dot + 1);
    return format("%-8s %-3s", base.c_str(), ext.c_str());
}

std::string serial_text(std::uint32_t serial) {
    return format("%04X-%04X", static_cast<unsigned>(serial >> 16),
                  static_cast<unsigned>(serial & 0xffff));
}

std::string format(const char* pattern, ...) {
    char small[256];
    va_list args;
    va_start(args, pattern);
    int n = std::vsnprintf(small, sizeof small, pattern, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, pattern);
    std::vsnprintf(&big[0], big.size(), pattern, args);
    va_end(args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}
