// What a blank diskette of the destination can take, as its last free-space
// reading told (blank_bytes, cluster_bytes): the files left that are larger
// than one, which no diskette can take, and at least how many blank
// diskettes the others need.
#pragma once

#include <cstdint>

struct CatalogEntry;

// 1 when the file is not smaller than a blank diskette's free space, so that
// no diskette can take it; 0 while no reading has told what a blank holds.
int larger_than_blank(const CatalogEntry* entry);
// How many of the files left (NotCopied) are larger than a blank diskette.
// They lead file_list, so only they are looked at.
int count_larger_than_blank();
// At least how many blank diskettes the files left that are not larger
// than one need: their sizes rounded up to the cluster, over a blank
// diskette's bytes; -1 while no reading has told what a blank holds.
int blank_diskettes_needed();
// Names the files left that are larger than a blank diskette, with their
// sizes, a few of them word for word and the rest counted. The number of
// files named; nothing is printed when there is none.
int report_larger_than_blank();
