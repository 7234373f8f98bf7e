// Reading host folders ahead of their use, on a few threads of its own.
#include "hostdos/volumes/folder_read_ahead.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>
#include <utility>

FolderReadAhead::~FolderReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void FolderReadAhead::request(const std::string& host_dir, bool with_dots) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_)
        start_threads();
    if (stopping_ || threads_.empty() || slots_.count(host_dir) || !make_room())
        return;
    Slot& slot = slots_[host_dir];
    slot.with_dots = with_dots;
    slot.ticket = ++tickets_;
    queue_.push_back(host_dir);
    work_.notify_one();
}

// The threads start with the first folder asked for: a process that never
// walks a tree never has them.
void FolderReadAhead::start_threads() {
    // The threads block every signal, so that signals still reach the main
    // thread, whose reads and waits they are meant to interrupt.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    unsigned processors = std::thread::hardware_concurrency();
    unsigned count = std::min(most_threads, std::max(2u, processors > 1 ? processors - 1 : 1));
    try {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those made do the reading; with none,
        // every folder is read when it is used, as without a read-ahead.
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    started_ = true;
}

bool FolderReadAhead::take(const std::string& host_dir, FolderListing* listing) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = slots_.find(host_dir);
    if (it == slots_.end())
        return false;
    if (it->second.state == SlotState::Waiting) {
        // Its name stays in the queue; a thread that finds no slot skips it.
        slots_.erase(it);
        return false;
    }
    std::uint64_t ticket = it->second.ticket;
    done_.wait(lock, [&] {
        it = slots_.find(host_dir);
        return it == slots_.end() || it->second.ticket != ticket ||
               it->second.state != SlotState::Reading;
    });
    if (it == slots_.end() || it->second.ticket != ticket)
        return false;
    bool ready = it->second.state == SlotState::Ready;
    if (ready)
        *listing = std::move(it->second.listing);
    slots_.erase(it);
    return ready;
}

bool FolderReadAhead::make_room() {
    if (slots_.size() < folders_ahead)
        return true;
    // The oldest folder read and never taken goes; none goes while every
    // slot is still waiting or being read.
    auto oldest = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        bool finished =
            it->second.state == SlotState::Ready || it->second.state == SlotState::Failed;
        if (finished && (oldest == slots_.end() || it->second.ticket < oldest->second.ticket))
            oldest = it;
    }
    if (oldest == slots_.end())
        return false;
    slots_.erase(oldest);
    return true;
}

void FolderReadAhead::forget(const std::string& host_dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.erase(host_dir);
}

void FolderReadAhead::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.clear();
    queue_.clear();
}

void FolderReadAhead::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        std::string host_dir = std::move(queue_.front());
        queue_.pop_front();
        auto it = slots_.find(host_dir);
        if (it == slots_.end() || it->second.state != SlotState::Waiting)
            continue;  // taken or forgotten before it was begun
        it->second.state = SlotState::Reading;
        std::uint64_t ticket = it->second.ticket;
        bool with_dots = it->second.with_dots;
        lock.unlock();

        FolderListing listing;
        int rc = read_whole_folder(host_dir, &listing);
        if (rc == 0)
            make_search_entries_ahead(&listing, with_dots);
        finish(host_dir, ticket, rc, &listing);
        lock.lock();
    }
}

void FolderReadAhead::finish(const std::string& host_dir, std::uint64_t ticket, int rc,
                             FolderListing* listing) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = slots_.find(host_dir);
        // A slot forgotten meanwhile, or asked for again, keeps nothing of it.
        if (it != slots_.end() && it->second.ticket == ticket) {
            it->second.state = rc == 0 ? SlotState::Ready : SlotState::Failed;
            if (rc == 0)
                it->second.listing = std::move(*listing);
        }
    }
    done_.notify_all();
}
