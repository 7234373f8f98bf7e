// The rules of DOS 8.3 names.
#include "hostdos/names/dos_names.h"

#include <cstring>

char dos_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string dos_upper_text(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = dos_upper(c);
    return out;
}

bool upper_cases_to(std::string_view host_name, std::string_view dos_name) {
    if (host_name.size() != dos_name.size())
        return false;
    for (std::size_t i = 0; i < dos_name.size(); ++i)
        if (dos_upper(host_name[i]) != dos_name[i])
            return false;
    return true;
}

bool is_short_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool has_wildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

bool is_reserved_device_name(const std::string& name) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    std::string base = dos_upper_text(name.substr(0, name.find('.')));
    for (const char* device : devices)
        if (base == device)
            return true;
    // COM1 to COM9 and LPT1 to LPT9: DOS opens every port a machine may
    // have, not only those it has.
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

static bool all_short_name_chars(const std::string& text) {
    for (char c : text)
        if (!is_short_name_char(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool is_valid_short_name(const std::string& name) {
    std::string base, ext;
    split_short_name(name, &base, &ext);
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return false;
    if (name.find('.') != std::string::npos && ext.empty())
        return false;  // a trailing dot
    return all_short_name_chars(base) && all_short_name_chars(ext) &&
           !is_reserved_device_name(name);
}

void split_short_name(const std::string& name, std::string* base, std::string* ext) {
    std::string::size_type dot = name.find('.');
    if (dot == std::string::npos) {
        *base = name;
        ext->clear();
    } else {
        *base = name.substr(0, dot);
        *ext = name.substr(dot + 1);
    }
}
