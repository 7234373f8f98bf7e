// The files left against a blank diskette of the destination. Files larger
// than one lead file_list (it is ordered by size, largest first), so counting
// and naming them looks at them alone; the estimate of the diskettes the
// rest need walks the list once.
#include "fill/blank_diskette.h"

#include "catalog/catalog.h"
#include "catalog/pieces.h"
#include "platform/console.h"
#include "state/program_state.h"

namespace {

// Named word for word before the first menu; the rest are counted.
constexpr int named_most = 16;

}  // namespace

int larger_than_blank(const CatalogEntry* entry) {
    return program_state.blank_bytes > 0 && entry->find_record.size >= program_state.blank_bytes;
}

int count_larger_than_blank() {
    int count = 0;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr && larger_than_blank(e);
         e = e->next)
        if (e->status == NotCopied)
            ++count;
    return count;
}

int blank_diskettes_needed() {
    std::int64_t blank = program_state.blank_bytes;
    std::int64_t cluster = program_state.cluster_bytes > 0 ? program_state.cluster_bytes : 1;
    if (blank <= 0)
        return -1;
    std::int64_t rounded = 0;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if ((e->status != NotCopied && e->status != PassedOver) || larger_than_blank(e))
            continue;
        rounded += (e->find_record.size + cluster - 1) / cluster * cluster;
    }
    return static_cast<int>((rounded + blank - 1) / blank);
}

int report_larger_than_blank() {
    int count = count_larger_than_blank();
    if (count == 0)
        return 0;
    print_text("Larger than a blank diskette (%ld bytes), so never copied:\n",
               program_state.blank_bytes);
    int named = 0;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr && larger_than_blank(e);
         e = e->next) {
        if (e->status != NotCopied)
            continue;
        if (named++ == named_most)
            break;
        FullName name;
        print_text("  %s  %ld\n", full_name(e, name), e->find_record.size);
    }
    if (count > named_most)
        print_text("  ... and %d more\n", count - named_most);
    // Pieces are numbered in their names' three-digit extensions.
    if (program_state.in_pieces)
        print_text("/L cuts no file into more than %d pieces\n", most_pieces);
    return count;
}
