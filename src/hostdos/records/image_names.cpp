// The names of diskette images and their records (see image_names.h).
#include "hostdos/records/image_names.h"

#include <cstdio>

#include "hostdos/names/dos_names.h"
#include "hostdos/records/record_file.h"
#include "hostdos/records/stack_list.h"

namespace {

bool ends_with(const std::string& name, const char* upper_tail) {
    std::string tail = upper_tail;
    return name.size() > tail.size() &&
           dos_upper_text(name.substr(name.size() - tail.size())) == tail;
}

// DISKnnn and the extension, or -1.
int changer_number(const std::string& name, const char* upper_extension) {
    if (name.size() != 11 || dos_upper_text(name.substr(0, 4)) != "DISK" ||
        dos_upper_text(name.substr(7)) != upper_extension)
        return -1;
    int number = 0;
    for (int i = 4; i < 7; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

}  // namespace

bool has_image_suffix(const std::string& name) {
    return ends_with(name, ".IMG") || ends_with(name, ".IMA");
}

bool has_record_suffix(const std::string& name) {
    return ends_with(name, ".TXT");
}

int changer_image_number(const std::string& name) {
    return changer_number(name, ".IMG");
}

int changer_record_number(const std::string& name) {
    return changer_number(name, ".TXT");
}

std::string changer_image_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "DISK%03d.IMG", number);
    return name;
}

bool is_changer_file_name(const std::string& name) {
    if (changer_image_number(name) > 0 || changer_record_number(name) > 0 ||
        is_stack_list_name(name))
        return true;
    std::string::size_type aside = name.rfind(".old-");
    return is_record_set_aside(name) && (changer_record_number(name.substr(0, aside)) > 0 ||
                                         is_stack_list_name(name.substr(0, aside)));
}
