// A message held on the screen until a key is pressed, so that it is read
// before the screen is drawn anew; never in an unattended run, where no one
// is there to press one.
#pragma once

// Drops the keys typed ahead, then pauses for a fresh key; nothing under /A.
void hold_message();
