// The pace of the fill loop's polling of a diskette on which nothing fits.
// Each pass of that loop clears the screen, reads the free space and shows
// it; a reading of the same drive with no command run since the previous one
// is such a poll. The DOS services tell this unit of every reading and every
// command they run; the console asks it before it clears the screen. The
// wait falls there, so that what stays on the screen meanwhile is the
// free-space report, not the "Checking" line, and the loop neither burns a
// core nor floods the terminal.
#pragma once

// A free-space reading of the drive has just been taken.
void note_free_space_reading(int drive);
// A command has run: what the next reading tells may have changed.
void note_command_run();
// Called before the screen is cleared: when the last reading repeated the
// one before it and no command has run since, waits until about 100 ms have
// passed since that reading, or until a key is waiting.
void pace_before_redraw();
