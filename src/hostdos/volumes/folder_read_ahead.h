// Reading host folders ahead of their use, on a few threads of its own. A
// walk through a tree lists each folder right after its parent; on this host
// the stat of every entry, not the reading of names, is what a listing costs,
// and folders read side by side hide most of it. A folder read ahead is
// handed over whole (names, figures, DOS names and search entries) and used
// only when the folder is still as it was when the read began; the caller
// checks.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hostdos/volumes/host_folder_listing.h"

class FolderReadAhead {
   public:
    FolderReadAhead() = default;
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;
    // Waits for the folders being read and stops the threads.
    ~FolderReadAhead();

    // Asks for host_dir to be read, unless it is asked for already or as
    // many folders as are kept ahead are waiting or being read (the oldest
    // folder read and never taken makes room). with_dots: its entries start
    // with "." and "..".
    void request(const std::string& host_dir, bool with_dots);
    // The listing read for host_dir, waiting while it is being read. False
    // when it was not asked for, not begun yet (it is then dropped: reading
    // it at once is sooner than waiting behind others) or could not be read.
    bool take(const std::string& host_dir, FolderListing* listing);
    // Drops what was asked for host_dir; a read under way is thrown away.
    void forget(const std::string& host_dir);
    // Drops everything asked for.
    void clear();

    // How many folders may wait or be ready at once, and how many threads
    // read at most (one fewer than the host's processors, at least two).
    static constexpr std::size_t folders_ahead = 128;
    static constexpr unsigned most_threads = 6;

   private:
    enum class SlotState { Waiting, Reading, Ready, Failed };
    struct Slot {
        SlotState state = SlotState::Waiting;
        bool with_dots = false;
        std::uint64_t ticket = 0;
        FolderListing listing;
    };
    void start_threads();
    bool make_room();
    void run();
    void finish(const std::string& host_dir, std::uint64_t ticket, int rc, FolderListing* listing);

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<std::string> queue_;
    std::unordered_map<std::string, Slot> slots_;
    std::uint64_t tickets_ = 0;
    bool stopping_ = false;
    bool started_ = false;
    std::vector<std::thread> threads_;
};
