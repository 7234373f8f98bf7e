// The DOS names of one host folder. A host name that is already a valid 8.3
// name once upper-cased keeps it when no other name of the folder upper-cases
// to the same; every other name gets an alias: up to 3 characters of its
// stem, a tilde, 4 base-36 digits of the FNV-1a hash of the folder's host
// path and the whole host name, and the first 3 legal characters of its
// extension (LONGNAME.HTML becomes LON~1Z3K.HTM). So a file keeps its alias
// from run to run, and long names in different folders (every "copyright"
// of a documentation tree) do not share one. When aliases clash within a
// folder, the clashing host names are sorted bytewise; the first keeps its
// alias and each later one is re-hashed with a salt until its alias is free.
#pragma once

#include <string>
#include <vector>

// The upper-cased host name when it is a valid 8.3 name, else empty.
std::string genuine_short_name(const std::string& host_name);
// The alias of a host name in the host folder folder (an absolute path);
// salt 0 is the plain alias, 1, 2, ... re-hashes.
std::string short_name_alias(const std::string& folder, const std::string& host_name,
                             unsigned salt);
// The DOS names of the host names of a folder, one per name, in the same
// order, all different. Linear in the number of names, apart from clashes.
std::vector<std::string> short_names_for_folder(const std::string& folder,
                                                const std::vector<std::string>& host_names);
