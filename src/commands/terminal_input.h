// The little the commands need of the terminal: one key read without echo
// or line input (the terminal's modes restored at once), the screen's
// height, the "Press any key" pause and the Y/N question. Without a terminal
// keys are read from standard input as it comes; its end reads as no key.
#pragma once

bool input_is_terminal();
// One byte from standard input, key by key when it is a terminal; -1 at the
// end of input (unlike the console's read_key, which waits for ever).
int read_raw_byte();
// The terminal's height in rows, 25 when it is unknown.
int terminal_rows();
// "Press any key to continue . . ." and one key.
void press_any_key();
// Prints the question and waits for Y or N (echoed); the end of input is N.
bool ask_yes_no(const char* question);
// Clears the screen when standard output is a terminal.
void clear_terminal_screen();
