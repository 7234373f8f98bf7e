// The free-space reading of the destination, shown on the first row.
#pragma once

#include <cstdint>

// Clears the screen, shows the free bytes on the drive that the text's first
// character names, and returns them; 0 when the query fails.
std::int64_t query_free_space(const char* destination);
