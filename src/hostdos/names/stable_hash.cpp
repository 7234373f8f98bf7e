// 32-bit FNV-1a.
#include "hostdos/names/stable_hash.h"

std::uint32_t fnv1a(const std::string& text, std::uint32_t hash) {
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}
