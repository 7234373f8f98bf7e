// A short hash of a text that is the same from run to run and host to host
// (32-bit FNV-1a): the digits of a short name, the serial of a host folder.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint32_t fnv1a_start = 2166136261u;

// The hash continued over the text's bytes; from the start, the hash of it.
std::uint32_t fnv1a(const std::string& text, std::uint32_t hash = fnv1a_start);
