// Paths inside a volume in DOS form.
#include "hostdos/names/dos_paths.h"

#include "hostdos/names/dos_names.h"

std::vector<std::string> dos_path_parts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(dos_upper_text(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(dos_upper_text(part));
    return parts;
}

std::string dos_path_from_parts(const std::vector<std::string>& parts) {
    if (parts.empty())
        return "\\";
    std::string out;
    for (const std::string& part : parts) out += "\\" + part;
    return out;
}

std::string dos_path_join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '\\')
        return dir.empty() ? "\\" + name : dir + name;
    return dir + "\\" + name;
}
