// The terminal of the real console: its modes are saved once at start,
// changed in one place and restored in one, at exit, on a fatal signal and
// around every command the program runs.
#pragma once

// Saves the terminal's modes, turns off echo and line input, and installs
// the restoring handlers. Does nothing to a standard input that is no terminal.
void terminal_start();
// Gives the terminal back exactly as it was found (before a command, at exit).
void terminal_release();
// Takes the terminal again after a command.
void terminal_reacquire();
