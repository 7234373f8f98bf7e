// The attribute bits of a DOS directory entry, as a FAT directory stores
// them and the directory search reports them: the one list of them for the
// DOS world on this host, its volumes and the bundled commands.
#pragma once

constexpr unsigned char dos_attr_read_only = 0x01;
constexpr unsigned char dos_attr_hidden = 0x02;
constexpr unsigned char dos_attr_system = 0x04;
constexpr unsigned char dos_attr_volume_label = 0x08;
constexpr unsigned char dos_attr_directory = 0x10;
constexpr unsigned char dos_attr_archive = 0x20;

// A file with any of these bits set is one that a copy may not replace:
// DOS's create refuses it with "Access denied", and it stays as it is.
constexpr unsigned char dos_attr_protected = dos_attr_read_only | dos_attr_hidden | dos_attr_system;

// A FAT slot that holds a piece of a long name rather than an entry has
// read-only, hidden, system and volume label all set, among the low six bits.
constexpr unsigned char dos_attr_long_name = 0x0F;
constexpr unsigned char dos_attr_long_name_mask = 0x3F;
