// Advisory locks on host files (flock), taken with a time limit: the
// exclusive lock of an image or changer that a change holds, and the shared
// one that a reading holds, so that one writer at a time changes a diskette
// and no reader sees a change half made.
#pragma once

// How long an operation waits for a lock another process holds before it
// gives up and says the diskette is busy.
constexpr int lock_wait_ms = 5000;

// Takes a shared or exclusive flock on fd, waiting at most timeout_ms.
// True once held; false with errno EWOULDBLOCK when another process held
// it all that time, or another errno when the lock cannot be taken at all.
bool lock_file(int fd, bool exclusive, int timeout_ms = lock_wait_ms);
