// The rules of DOS 8.3 names: which characters are legal, what a valid short
// name is, the reserved device names, and DOS's upper-casing (a-z only).
#pragma once

#include <string>
#include <string_view>

char dos_upper(char c);
std::string dos_upper_text(const std::string& text);
// Whether a host name upper-cases, as DOS upper-cases, to the DOS name.
bool upper_cases_to(std::string_view host_name, std::string_view dos_name);

// A character allowed in a short name on this host: A-Z, 0-9 and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~. Bytes from 128 up are legal on DOS but
// mean code-page characters there, not parts of UTF-8 host names, so this
// host never puts them in a short name.
bool is_short_name_char(unsigned char c);
bool has_wildcard(const std::string& text);
// The names DOS opens as devices, not files: CON, PRN, AUX, NUL, CLOCK$,
// COM1-COM9 and LPT1-LPT9, with any extension, in any case.
bool is_reserved_device_name(const std::string& name);
// A name DOS could hold as it stands: upper case, a base of 1 to 8 legal
// characters, optionally a dot and 1 to 3 more, and no device name.
bool is_valid_short_name(const std::string& name);
// Splits "NAME.EXT" at its dot; ext is empty when there is none.
void split_short_name(const std::string& name, std::string* base, std::string* ext);
