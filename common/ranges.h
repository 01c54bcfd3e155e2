// SPDX-License-Identifier: MIT
// Column ranges "n1-n2" and the range table that holds up to MAXKEYS of them
// in command-line order.
#pragma once

#include "common/cmdline.h"

#include <cstdint>

namespace vemda {

constexpr int MAXKEYS = 10;
constexpr int16_t MAXCOL = 2048;

// kstart[i] == -1 marks a free slot; users walk from slot 0 to the first free one.
struct RangeTable {
    int16_t kstart[MAXKEYS];
    int16_t kend[MAXKEYS];
};

// 0 when text is a well-formed range (numbers in n1, n2), else -1.
int splitkey(const char* text, int16_t& n1, int16_t& n2);

// 0 when the range is stored in slot i, -4 when splitkey refuses the text,
// -5 when a number lies outside 1 to 2048.
int dokey(RangeTable& table, const char* text, int i);

// Turns the count range arguments into the table, or ends the program with
// "<name>: more than 10 keys\n" or "<name>: error in dokey %d\n".
RangeTable readranges(const Program& prog, int count, const char* const args[]);

} // namespace vemda
