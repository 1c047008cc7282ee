// Screen dumps for golden tests: the text of a rectangle of the displayed page, one line per
// row ending in '|', code page 437 shown as UTF-8; and the parallel attribute map, two hex
// digits per cell separated by blanks.
#pragma once

#include <string>

// Rows row0..row1 and columns col0..col1, inclusive; the default is the whole 80x25 screen.
std::string screen_text(int row0 = 0, int col0 = 0, int row1 = 24, int col1 = 79);
std::string screen_attrs(int row0 = 0, int col0 = 0, int row1 = 24, int col1 = 79);
// One row's text without the '|' (handy for single-line checks).
std::string screen_row(int row, int col0 = 0, int col1 = 79);
