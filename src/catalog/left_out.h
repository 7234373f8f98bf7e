// The record of what the scan could not catalogue, and the report of it
// shown before the first menu, so that nothing is ever left out silently: a
// path or pattern that would not fit its 128-character text, a folder that
// cannot be listed, a file that cannot be read, a folder or file for which
// no memory could be had, a link the walk does not follow or that leads
// nowhere, a diskette changer's folder or its images and records.
#pragma once

#include "state/program_state.h"

// Notes one path or pattern left out, once: the same text noted again is
// not counted again. The first few are kept word for word; every one is
// counted.
void note_left_out(const char* text, LeftOutReason reason = TooLong);
// When anything was left out: lists it and gives how much was left out (the
// caller holds the list on the screen). Does nothing otherwise.
int report_left_out();
