// Placeholder until diskette images arrive: a setting that names an image or
// a changer is refused with a clear message by the drive table.
#include "hostdos/image_volume.h"

std::unique_ptr<Volume> make_image_volume(const std::string&) { return nullptr; }
std::unique_ptr<Volume> make_changer_volume(const std::string&) { return nullptr; }
int changer_insert_blank(Volume*, std::string*, std::string* message) {
    *message = "No diskette changer";
    return 1;
}
int format_image(Volume*, std::string* message) {
    *message = "No diskette image";
    return 1;
}
