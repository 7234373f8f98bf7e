// DOS wildcard matching on the 8.3 fields, as the directory search does it.
#include "hostdos/names/wildcard.h"

#include "hostdos/names/dos_names.h"

// Fills one field of the template from pattern[*pos] up to a dot or the end.
static void fill_field(const std::string& pattern, std::string::size_type* pos, char* field,
                       int width) {
    int used = 0;
    while (*pos < pattern.size() && pattern[*pos] != '.') {
        char c = pattern[*pos];
        if (c == '*') {
            while (used < width) field[used++] = '?';
        } else if (used < width) {
            field[used++] = dos_upper(c);
        }
        ++*pos;
    }
}

NameTemplate make_name_template(const std::string& pattern) {
    NameTemplate t;
    t.fill(' ');
    if (pattern == "." || pattern == "..")
        return name_fields(pattern);
    std::string::size_type pos = 0;
    fill_field(pattern, &pos, t.data(), 8);
    if (pos < pattern.size() && pattern[pos] == '.') {
        ++pos;
        fill_field(pattern, &pos, t.data() + 8, 3);
        // A second dot belongs to no field: such a pattern matches nothing
        // (no name's fields are all dots) rather than something unintended.
        if (pos < pattern.size())
            t.fill('.');
    }
    return t;
}

NameTemplate name_fields(const std::string& dos_name) {
    NameTemplate f;
    f.fill(' ');
    if (dos_name == "." || dos_name == "..") {
        for (std::string::size_type i = 0; i < dos_name.size(); ++i) f[i] = '.';
        return f;
    }
    // The base up to the first dot, the extension after it, each cut to
    // its width: made in place, since every entry of a search goes through.
    std::string::size_type dot = dos_name.find('.');
    std::string::size_type base_end = dot == std::string::npos ? dos_name.size() : dot;
    for (std::string::size_type i = 0; i < base_end && i < 8; ++i) f[i] = dos_upper(dos_name[i]);
    if (dot != std::string::npos)
        for (std::string::size_type i = 0; dot + 1 + i < dos_name.size() && i < 3; ++i)
            f[8 + i] = dos_upper(dos_name[dot + 1 + i]);
    return f;
}

bool template_matches(const NameTemplate& name_template, const std::string& dos_name) {
    NameTemplate f = name_fields(dos_name);
    for (int i = 0; i < 11; ++i)
        if (name_template[i] != '?' && name_template[i] != f[i])
            return false;
    return true;
}

bool wildcard_matches(const std::string& pattern, const std::string& dos_name) {
    return template_matches(make_name_template(pattern), dos_name);
}

std::string template_name(const NameTemplate& t) {
    std::string base(t.data(), 8), ext(t.data() + 8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}
