// The console operations that every platform shares: the formatting of
// print_text and format_text, to_upper, flush_keys and pause_for_key, written
// over the platform's own read_key, key_waiting and console_write.
#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

// One conversion: an optional '-', a minimum width, an optional 'l', and
// then 's' or 'd'. Anything else after '%' is copied as it stands.
struct Conversion {
    bool left = false;
    int width = 0;
    char type = 0;
    std::size_t length = 0;  // characters of the format it takes, '%' included
};

Conversion parse_conversion(const char* at) {
    Conversion c;
    const char* p = at + 1;
    if (*p == '-') {
        c.left = true;
        ++p;
    }
    // Widths beyond any screen are held at a bound, so that no format can
    // overflow the count.
    constexpr int widest = 4096;
    while (*p >= '0' && *p <= '9') {
        c.width = c.width >= widest ? widest : c.width * 10 + (*p - '0');
        if (c.width > widest)
            c.width = widest;
        ++p;
    }
    if (*p == 'l')
        ++p;
    if (*p == 's' || *p == 'd') {
        c.type = *p;
        c.length = static_cast<std::size_t>(p - at) + 1;
    }
    return c;
}

std::string number_text(std::int64_t n) {
    char digits[24];
    int count = 0;
    // Work on the magnitude as unsigned so that the smallest value prints too.
    std::uint64_t magnitude =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::string text = n < 0 ? "-" : "";
    while (count > 0) text += digits[--count];
    return text;
}

void append_padded(std::string& out, const std::string& value, const Conversion& c) {
    std::size_t fill = c.width > 0 && static_cast<std::size_t>(c.width) > value.size()
                           ? static_cast<std::size_t>(c.width) - value.size()
                           : 0;
    if (!c.left)
        out.append(fill, ' ');
    out += value;
    if (c.left)
        out.append(fill, ' ');
}

std::string format_all(const char* format, const FormatArg* args, int count) {
    std::string out;
    int next = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        Conversion c = parse_conversion(p);
        if (c.type == 0) {
            out += *p++;
            continue;
        }
        std::string value;
        if (next < count) {
            const FormatArg& a = args[next++];
            if (c.type == 's')
                value = a.kind == FormatArg::Text ? a.text : number_text(a.number);
            else
                value = a.kind == FormatArg::Number ? number_text(a.number) : a.text;
        }
        append_padded(out, value, c);
        p += c.length;
    }
    return out;
}

}  // namespace

int format_text_into(char* buffer, std::size_t capacity, const char* format, const FormatArg* args,
                     int count) {
    std::string text = format_all(format, args, count);
    if (capacity == 0)
        return 1;
    if (text.size() >= capacity) {
        buffer[0] = '\0';
        return 1;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

void print_formatted(const char* format, const FormatArg* args, int count) {
    std::string text = format_all(format, args, count);
    console_write(text.data(), text.size());
}

int to_upper(int code) {
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

void flush_keys() {
    while (key_waiting())
        if (read_key() == no_more_keys)
            return;
}

void pause_for_key() {
    if (!keys_from_console())
        return;
    print_text("\n\n\n ----->Hit a key...");
    read_key();
    flush_keys();
}
