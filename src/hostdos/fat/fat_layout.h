// The layout of a FAT directory entry (a 32-byte slot) as it lies on the
// disk, named once for the reader and the writer, and the little-endian
// numbers that it, the boot sector and the allocation table are made of.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint32_t fat_get16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
inline std::uint32_t fat_get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void fat_put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
inline void fat_put32(unsigned char* p, std::uint32_t v) {
    fat_put16(p, v & 0xFFFF);
    fat_put16(p + 2, v >> 16);
}

// A directory slot: where each field starts. Times and dates are DOS's
// packed ones; a first cluster is split in two halves, the high one used on
// FAT32 only.
constexpr std::size_t fat_slot_bytes = 32;
constexpr std::size_t fat_slot_name_at = 0;  // base (8) then extension (3), blank-padded
constexpr std::size_t fat_slot_base_bytes = 8;
constexpr std::size_t fat_slot_extension_bytes = 3;
constexpr std::size_t fat_slot_name_bytes = fat_slot_base_bytes + fat_slot_extension_bytes;
constexpr std::size_t fat_slot_attribute_at = 11;
constexpr std::size_t fat_slot_case_flags_at = 12;  // lower-case base and extension (NT)
constexpr std::size_t fat_slot_created_tenths_at = 13;
constexpr std::size_t fat_slot_created_time_at = 14;
constexpr std::size_t fat_slot_created_date_at = 16;
constexpr std::size_t fat_slot_accessed_date_at = 18;
constexpr std::size_t fat_slot_cluster_high_at = 20;
constexpr std::size_t fat_slot_time_at = 22;  // of the last write
constexpr std::size_t fat_slot_date_at = 24;
constexpr std::size_t fat_slot_cluster_low_at = 26;
constexpr std::size_t fat_slot_size_at = 28;
// A long-name slot carries the checksum of its entry's short name here.
constexpr std::size_t fat_long_name_checksum_at = 13;

// The first byte of a slot: the end of the directory (this slot and all
// after it free), a deleted entry, and the stand-in for a name whose first
// character is 0xE5 itself.
constexpr unsigned char fat_slot_end = 0x00;
constexpr unsigned char fat_slot_deleted = 0xE5;
constexpr unsigned char fat_slot_e5_stand_in = 0x05;

inline unsigned char fat_slot_attribute(const unsigned char* slot) {
    return slot[fat_slot_attribute_at];
}
inline std::uint32_t fat_slot_first_cluster(const unsigned char* slot) {
    return fat_get16(slot + fat_slot_cluster_low_at) |
           (fat_get16(slot + fat_slot_cluster_high_at) << 16);
}
inline void fat_slot_set_first_cluster(unsigned char* slot, std::uint32_t cluster) {
    fat_put16(slot + fat_slot_cluster_high_at, cluster >> 16);
    fat_put16(slot + fat_slot_cluster_low_at, cluster & 0xFFFF);
}
inline std::uint32_t fat_slot_size(const unsigned char* slot) {
    return fat_get32(slot + fat_slot_size_at);
}
