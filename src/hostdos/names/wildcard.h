// DOS wildcard matching on the 8.3 fields. A pattern becomes an 11-character
// template (8 name characters, 3 extension characters, blank-padded): `*`
// fills the rest of its field with `?` and the text after it in that field is
// ignored; `?` matches any character, the blank padding included, so A?.TXT
// matches A.TXT; `*.*` matches everything, `*` and `*.` only names without
// an extension. Text beyond a field's width is cut, as DOS does.
#pragma once

#include <array>
#include <string>

using NameTemplate = std::array<char, 11>;

NameTemplate make_name_template(const std::string& pattern);
// The 11-character form of a DOS name; "." and ".." keep their dots.
NameTemplate name_fields(const std::string& dos_name);
bool template_matches(const NameTemplate& name_template, const std::string& dos_name);
// The pattern matched against one DOS name (both compared in upper case).
bool wildcard_matches(const std::string& pattern, const std::string& dos_name);
// The DOS name that a template without wildcards stands for ("FOO.TXT").
std::string template_name(const NameTemplate& name_template);
