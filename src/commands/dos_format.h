// Dates, times, names and numbers laid out as DOS prints them.
#pragma once

#include <cstdint>
#include <string>

// "12-22-26".
std::string dos_date_text(std::int64_t mtime);
// " 3:45a", "12:07p".
std::string dos_time_text(std::int64_t mtime);
// "REPORT   TXT": the base in 8 columns, a blank, the extension in 3.
std::string dos_name_columns(const std::string& dos_name);
// "1234-ABCD".
std::string serial_text(std::uint32_t serial);
// printf with a std::string result.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
