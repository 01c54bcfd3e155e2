// SPDX-License-Identifier: MIT
// arvel: sorts all of standard input in memory and writes it to standard
// output, by whole Records, by up to ten column ranges (-k), or by the integer
// at the start of each Record (-n); -f folds case, -r reverses, -u leaves out
// each Record that compares equal to the one before it. A Record is a line
// with its "&" continuation lines; at most MAXRECS of them are taken.
#pragma once

#include "common/cmdline.h"
#include "arvel/order.h"
#include "arvel/store.h"

#include <cstdint>

namespace vemda::arvel {

// Reads all Records of in into the store and the table. Returns their count,
// -1 when there are more than MAXRECS, -2 when the store cannot take one.
int16_t readrecs(TextIn& in, RecordStore& store, RecTab& tab);

// Slots 0 to n-1 in table order; under unique each Record that compares equal
// to the one before it in the table is left out.
void writerecs(const RecTab& tab, int16_t n, const Order& order, bool unique, TextOut& out);

// Writes the help screen (showhelp shows it and ends the program).
void helpscreen(TextOut& out);
void run(const Program& prog, Streams io, int argc, const char* const argv[]);

extern const Program ARVEL;

} // namespace vemda::arvel
