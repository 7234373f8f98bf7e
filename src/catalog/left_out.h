// The record of what the scan could not catalogue because a path or pattern
// would not fit its 128-character text, and the report of it shown before the
// first menu, so that nothing is ever left out silently.
#pragma once

// Notes one path or pattern left out. The first few are kept word for word;
// every one is counted.
void note_left_out(const char* text);
// When anything was left out: lists it and holds the list until a key is
// pressed. Does nothing otherwise.
void report_left_out();
