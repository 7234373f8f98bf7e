// The indexed catalogue against plain walks of file_list: for random
// catalogues (many equal sizes, random statuses, random free byte counts,
// memory running out at random points) the place of every new entry, the
// count of what is left and the choice of the fill loop are exactly what a
// walk of the list from its head gives.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fill/fill_loop.h"
#include "program_state_reset.h"
#include "state/program_state.h"
#include "system_test_support.h"

namespace {

// The list as the plain insertion builds it: in front of the first entry
// the new one is strictly larger than, else at the tail.
void insert_by_walk(std::vector<const CatalogEntry*>* order, const CatalogEntry* entry) {
    auto at = order->begin();
    while (at != order->end() && entry->find_record.size <= (*at)->find_record.size) ++at;
    order->insert(at, entry);
}

int count_by_walk(std::int64_t* total) {
    int count = 0;
    *total = 0;
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next) {
        if (e->status != NotCopied)
            continue;
        *total += e->find_record.size;
        ++count;
    }
    return count;
}

const CatalogEntry* pick_by_walk(std::int64_t free_bytes) {
    for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next)
        if (e->find_record.size < free_bytes && e->status == NotCopied)
            return e;
    return nullptr;
}

struct SizeMix {
    const char* name;
    std::int64_t low;
    std::int64_t high;
};

class CatalogIndexTest : public SystemTest {
   protected:
    std::mt19937_64 random{1};
    std::vector<const CatalogEntry*> expected;
    int added = 0;

    std::int64_t between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    }
    const CatalogEntry* any_entry() {
        return expected[static_cast<std::size_t>(between(0, expected.size() - 1))];
    }

    // Adds a file; now and then memory runs out for it.
    void add_file(const SizeMix& mix) {
        bool no_memory = between(0, 9) == 0;
        if (no_memory)
            fake::fail_memory_calls(fake::allocation_calls() + 1, 1);
        char path[path_capacity];
        std::snprintf(path, sizeof path, "C:\\\\WORK\\\\D%d", added % 7);
        std::string before = path;
        std::string name = "F" + std::to_string(added++);
        FindRecord record = make_record(name, between(mix.low, mix.high));
        int result = add_file_entry(path, &record);
        if (no_memory) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(path, before) << "the caller's text is left as it was";
            return;
        }
        ASSERT_EQ(result, 1);
        for (const CatalogEntry* e = program_state.file_list; e != nullptr; e = e->next)
            if (name == e->find_record.name)
                return insert_by_walk(&expected, e);
        FAIL() << name << " is not in file_list";
    }

    void change_status() {
        if (expected.empty())
            return;
        static const int statuses[] = {Copied, Skipped, Copied, Skipped, NotCopied};
        set_entry_status(const_cast<CatalogEntry*>(any_entry()), statuses[between(0, 4)]);
    }

    // A free byte count near something that matters: an entry's size, one
    // above or below it, nothing, a negative count, or more than everything.
    std::int64_t free_bytes(const SizeMix& mix) {
        switch (between(0, 5)) {
            case 0:
                return expected.empty() ? 1 : any_entry()->find_record.size;
            case 1:
                return expected.empty() ? 1 : any_entry()->find_record.size + 1;
            case 2:
                return expected.empty() ? 1 : any_entry()->find_record.size - 1;
            case 3:
                return between(-3, 0);
            case 4:
                return mix.high + 1;
            default:
                return between(mix.low, mix.high + 1);
        }
    }

    // What the fill loop does: picks, and marks the pick Copied.
    void fill_one(const SizeMix& mix) {
        std::int64_t free = free_bytes(mix);
        const CatalogEntry* picked = pick_largest_fitting(free);
        ASSERT_EQ(picked, pick_by_walk(free)) << "free " << free;
        if (picked != nullptr && between(0, 1) == 0)
            set_entry_status(const_cast<CatalogEntry*>(picked), Copied);
    }

    void expect_same_as_walks() {
        EXPECT_EQ(file_entries(), expected) << "file_list is in the order of the plain insertion";
        std::int64_t total = -1;
        std::int64_t walked_total = -2;
        EXPECT_EQ(count_remaining(&total), count_by_walk(&walked_total));
        EXPECT_EQ(total, walked_total);
    }
};

const SizeMix mixes[] = {
    {"a few sizes, many ties", 0, 5},
    {"sizes of a diskette", 0, 1500000},
    {"beyond 32 bits", 2147483000LL, 2147484000LL},
};

}  // namespace

TEST_F(CatalogIndexTest, AddsCountsAndPicksAsTheWalksDoForRandomCatalogues) {
    for (const SizeMix& mix : mixes) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(mix.name) + ", seed " + std::to_string(seed));
            reset_program_state();
            random.seed(seed);
            expected.clear();
            added = 0;
            for (int step = 0; step < 1500; ++step) {
                // Half the steps add a file, a fifth change a status, the
                // rest pick as the fill loop does.
                std::int64_t roll = between(0, 9);
                if (roll < 5)
                    add_file(mix);
                else if (roll < 7)
                    change_status();
                else
                    fill_one(mix);
                if (HasFatalFailure())
                    return;
                if (step % 50 == 0)
                    expect_same_as_walks();
            }
            expect_same_as_walks();
        }
    }
}

// The whole run's pattern: the scan adds everything, then the fill loop
// picks against falling free space, diskette after diskette, and the walker
// skips some files on the way.
TEST_F(CatalogIndexTest, FillingDiskettesPicksAsTheWalksDo) {
    const SizeMix mix = {"each fits an empty diskette", 0, 1400000};
    for (int i = 0; i < 800; ++i) add_file(mix);
    ASSERT_FALSE(HasFatalFailure());
    std::int64_t total = 0;
    int diskettes = 0;
    while (count_remaining(&total) > 0 && diskettes < 2000) {
        ++diskettes;
        std::int64_t free = 1457664;
        for (;;) {
            const CatalogEntry* picked = pick_largest_fitting(free);
            ASSERT_EQ(picked, pick_by_walk(free)) << "free " << free;
            if (picked == nullptr)
                break;
            set_entry_status(const_cast<CatalogEntry*>(picked), Copied);
            free -= (picked->find_record.size + 511) / 512 * 512;
            if (between(0, 20) == 0)
                set_entry_status(const_cast<CatalogEntry*>(any_entry()), Skipped);
        }
        expect_same_as_walks();
    }
    EXPECT_EQ(count_remaining(&total), 0) << "every file fits an empty diskette";
}

// Enough distinct sizes, in random order, for the index to grow several
// levels deep and split at every level, with equal sizes among them. The
// plain insertion of so many files is a stable sort by size, largest first.
TEST_F(CatalogIndexTest, ALargeCatalogueKeepsItsOrderAndPicks) {
    const SizeMix mix = {"a large catalogue", 0, 200000};
    std::vector<std::pair<std::int64_t, std::string>> added;
    for (int i = 0; i < 40000; ++i) {
        char path[path_capacity] = "C:\\WORK";
        std::string name = "F" + std::to_string(i);
        FindRecord record = make_record(name, between(mix.low, mix.high));
        ASSERT_EQ(add_file_entry(path, &record), 1);
        added.emplace_back(record.size, name);
    }
    std::stable_sort(added.begin(), added.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const CatalogEntry*> entries = file_entries();
    ASSERT_EQ(entries.size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i)
        ASSERT_EQ(entries[i]->find_record.name, added[i].second) << "at " << i;
    expected = entries;
    for (int i = 0; i < 300; ++i) {
        if (i % 10 == 0)
            change_status();
        fill_one(mix);
        ASSERT_FALSE(HasFatalFailure());
    }
    expect_same_as_walks();
}
