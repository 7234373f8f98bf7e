// Paths inside a volume in DOS form ("\" or "\SUB\FILE.TXT"): split into
// parts and joined back.
#pragma once

#include <string>
#include <vector>

// The parts of "\A\B" (upper case; empty parts dropped): {"A", "B"}.
std::vector<std::string> dos_path_parts(const std::string& path);
// "\" + the parts joined by backslashes; "\" for none.
std::string dos_path_from_parts(const std::vector<std::string>& parts);
// A folder and a name: "\" + "X" gives "\X", "\A" + "X" gives "\A\X".
std::string dos_path_join(const std::string& dir, const std::string& name);
