// The DOS names of the entries of one host folder.
#include "hostdos/names/short_names.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "hostdos/names/dos_names.h"
#include "hostdos/names/stable_hash.h"

namespace {

constexpr int stem_width = 3;
constexpr int hash_digits = 4;

// How many values hash_digits base-36 digits can show.
constexpr std::uint32_t hash_values() {
    std::uint32_t values = 1;
    for (int i = 0; i < hash_digits; ++i) values *= 36;
    return values;
}

// Over the folder, a separator no host name holds, and the name.
std::uint32_t alias_hash(const std::string& folder, const std::string& text, unsigned salt) {
    std::uint32_t h = fnv1a(text, fnv1a(folder + "/"));
    return salt == 0 ? h : fnv1a("#" + std::to_string(salt), h);
}

std::string base36(std::uint32_t value, int digits) {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out(digits, '0');
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = alphabet[value % 36];
        value /= 36;
    }
    return out;
}

}  // namespace

std::string genuine_short_name(const std::string& host_name) {
    std::string upper = dos_upper_text(host_name);
    return is_valid_short_name(upper) ? upper : std::string();
}

std::string short_name_alias(const std::string& folder, const std::string& host_name,
                             unsigned salt) {
    // Leading dots are dropped; the extension follows the last dot left.
    std::string::size_type start = host_name.find_first_not_of('.');
    std::string rest = start == std::string::npos ? std::string() : host_name.substr(start);
    std::string::size_type dot = rest.rfind('.');
    std::string base = dot == std::string::npos ? rest : rest.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot + 1);

    std::string stem;
    for (char c : base) {
        if (static_cast<int>(stem.size()) == stem_width)
            break;
        if (c == ' ' || c == '.')
            continue;
        char u = dos_upper(c);
        stem += is_short_name_char(static_cast<unsigned char>(u)) ? u : '_';
    }
    std::string short_ext;
    for (char c : ext) {
        if (short_ext.size() == 3)
            break;
        char u = dos_upper(c);
        if (is_short_name_char(static_cast<unsigned char>(u)))
            short_ext += u;
    }
    std::string alias =
        stem + "~" + base36(alias_hash(folder, host_name, salt) % hash_values(), hash_digits);
    return short_ext.empty() ? alias : alias + "." + short_ext;
}

std::vector<std::string> short_names_for_folder(const std::string& folder,
                                                const std::vector<std::string>& host_names) {
    const std::size_t n = host_names.size();
    std::vector<std::string> names(n);

    // Genuine 8.3 names are kept when no other host name upper-cases to them.
    std::unordered_map<std::string, int> genuine_count;
    genuine_count.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        names[i] = genuine_short_name(host_names[i]);
        if (!names[i].empty())
            ++genuine_count[names[i]];
    }
    std::unordered_set<std::string> taken;
    taken.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        if (!names[i].empty() && genuine_count[names[i]] == 1)
            taken.insert(names[i]);
        else
            names[i].clear();
    }

    // Plain aliases for the rest; those that clash with a kept name or with
    // each other are settled below.
    std::unordered_map<std::string, std::vector<std::size_t>> by_alias;
    for (std::size_t i = 0; i < n; ++i)
        if (names[i].empty())
            by_alias[short_name_alias(folder, host_names[i], 0)].push_back(i);
    std::vector<std::size_t> clashing;
    for (auto& [alias, holders] : by_alias) {
        if (holders.size() == 1 && !taken.count(alias)) {
            names[holders[0]] = alias;
            taken.insert(alias);
        } else {
            clashing.insert(clashing.end(), holders.begin(), holders.end());
        }
    }
    if (clashing.empty())
        return names;

    std::sort(clashing.begin(), clashing.end(),
              [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
    for (std::size_t i : clashing) {
        unsigned salt = 0;
        std::string alias = short_name_alias(folder, host_names[i], salt);
        while (taken.count(alias)) alias = short_name_alias(folder, host_names[i], ++salt);
        names[i] = alias;
        taken.insert(alias);
    }
    return names;
}
