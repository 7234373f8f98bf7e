// An unattended run (/A): diskette after diskette filled without a key.
#pragma once

// Fills the diskette in the drive, files it away as the menu's f does and
// fills the next blank one, until no file is left that a diskette can take;
// on a single image or a host folder it fills once. One line for each
// diskette as it is done, and the summary at the end. Returns the exit
// status (an ExitStatus).
int run_unattended();
