// The names of diskette images and their records on the host: an image by
// its suffix (.IMG, .IMA), a record by its suffix (.TXT), and the changer's
// numbered images DISKnnn.IMG with their records DISKnnn.TXT. Names compare
// as DOS compares them, a-z the same as A-Z.
#pragma once

#include <string>

// A name (or path) ending in .IMG or .IMA after at least one character: a
// diskette image by its name alone, as a setting names one not yet made.
bool has_image_suffix(const std::string& name);
// A name ending in .TXT after at least one character, as a record's does.
bool has_record_suffix(const std::string& name);

// The number of a changer image's name, DISKnnn.IMG; -1 for any other name.
int changer_image_number(const std::string& name);
// The number of a changer image's record's name, DISKnnn.TXT; -1 for any other.
int changer_record_number(const std::string& name);
// "DISK007.IMG" for 7.
std::string changer_image_name(int number);
// A file of a changer's folder: an image DISKnnn.IMG, its record
// DISKnnn.TXT, the list of its stack STACK.TXT, or such a record or list
// set aside (DISKnnn.TXT.old-...).
bool is_changer_file_name(const std::string& name);
