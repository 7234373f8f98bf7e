// Copying one catalogued file to the destination: a plain copy, or under /Z
// an addition to the archive named after the file's base name, then a
// read-back of what was written.
#pragma once

struct CatalogEntry;

// 1 when the copy and the read-back commands were run; 0 when a key was
// waiting after the copy command (the read-back is then not run).
int copy_entry(const char* destination, const CatalogEntry* entry);
