// The terminal's modes, in one place for the console of the program and the
// bundled commands alike: saved as found, changed to key-by-key input in one
// function, and given back in one (which a signal handler may call).
#pragma once

// Saves the modes of standard input, when it is a terminal; false when it
// is none (then the other functions do nothing).
bool save_terminal_modes();
// Keys one byte at a time, without echo and without line editing; Ctrl-C
// keeps its effect; Enter reads as 13, as on DOS; "\n" on output becomes
// CR LF. `drain` lets pending output go out first. Modes change without
// flushing input, so keys typed meanwhile stay waiting. True when taken.
bool take_key_by_key_modes(bool drain);
// Gives the saved modes back, when they were changed. Async-signal-safe.
void give_back_terminal_modes(bool drain);
// Whether key-by-key modes are on now.
bool key_by_key_modes_on();
