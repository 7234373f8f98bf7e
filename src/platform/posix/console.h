// What the rest of the POSIX platform calls of its console (console.cpp)
// beyond the operations of platform/console.h: the output it holds back is
// written out before a command runs and at the end, the last line is ended
// at the end, and the polling pace waits on the keyboard.
#pragma once

// Writes out everything printed so far.
void flush_console_output();
// Starts a new line unless the cursor is already at the start of one, so
// that what the shell prints next (its prompt) starts there, and a file or
// a pipe ends with a line break. What the commands run meanwhile printed is
// not counted: the program's own output always follows them.
void end_console_line();
// Waits until a key is waiting or the time has passed; true when a key waits.
// The key stays waiting.
bool wait_for_key(int milliseconds);
// A command ended by Ctrl-C: the break key waits as a key typed ahead (on
// DOS Ctrl-C is a key in the buffer), so that a fill stops after it.
void note_break_key();
// A command has written on the screen: what the console kept since the last
// clearing is no longer all there is on it, and is not written again after
// a resize; as lines, the next screen is written even when it repeats the
// one before.
void note_screen_shared();
