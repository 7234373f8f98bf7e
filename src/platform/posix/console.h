// What the rest of the POSIX platform calls of its console (console.cpp)
// beyond the operations of platform/console.h: the output it holds back is
// written out before a command runs and at the end, and the polling pace
// waits on the keyboard.
#pragma once

// Writes out everything printed so far.
void flush_console_output();
// Waits until a key is waiting or the time has passed; true when a key waits.
// The key stays waiting.
bool wait_for_key(int milliseconds);
