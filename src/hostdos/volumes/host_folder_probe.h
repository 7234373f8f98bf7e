// Looking up one DOS name in a host folder without reading the folder's
// names. A name without a tilde is never an alias: it names the one host
// name that upper-cases to it (DOS upper-cases a-z alone), so its case
// variants are all the host names that could hold it, and asking the host
// for each of them tells as much as the whole listing would. In a large
// folder that is far cheaper than reading every name (ext4 hands a hashed
// folder's names out slowly); a name with too many letters is looked for
// in one pass over the names instead, still cheaper than a listing. A host
// that folds case itself (one file under several variants) leaves the
// lookup undecided; the caller then reads the folder.
#pragma once

#include <sys/stat.h>

#include <string>

enum class ProbeResult {
    Found,      // one host name holds the DOS name: *host_name, its figures in *info
    Absent,     // no host name upper-cases to it
    Ambiguous,  // several do, so none keeps it
    Undecided,  // the folder must be read to tell
};

// Whether a folder, whose stat is folder, is so large that reading its names
// once costs more than a listing of it is worth: a lookup in it reads none.
bool large_folder(const struct stat& folder);

// Whether a name can be looked up without a listing (no tilde, a valid 8.3
// name in upper case) in a folder, whose stat is folder, large enough that
// building its listing costs more than the lookup.
bool worth_probing(const std::string& name, const struct stat& folder);

// Looks name (upper case, 8.3, no tilde) up in host_dir among the names a
// listing reports: a link counts as the file it leads to, and a link to a
// folder or to nothing does not count, as in a listing. *info is the
// figures of what the name leads to. A name of few letters is asked for by
// its case variants; one of many (XCOPY.EXE has 256 variants) by one pass
// over the folder's names, which keeps nothing of them.
ProbeResult probe_dos_name(const std::string& host_dir, const std::string& name,
                           std::string* host_name, struct stat* info);
