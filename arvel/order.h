// SPDX-License-Identifier: MIT
// The order of arvel's Records: the whole-line, key-column and numeric
// comparisons, and the Shell sort that rearranges the record table with them.
// Bytes compare as signed 8-bit values, so 128 to 255 come before 0 to 127;
// every result is a signed 16-bit number.
#pragma once

#include "common/ranges.h"
#include "arvel/store.h"

#include <cstdint>
#include <utility>

namespace vemda::arvel {

// The options that decide how two Records compare.
struct Order {
    bool fold = false;
    bool keys = false;
    bool numeric = false;
    bool reverse = false;
    RangeTable table{};  // the key columns, used under keys
};

// Whole Records, byte by byte; a ending first gives -1 whatever b holds.
int16_t linecmp(const char* a, const char* b, bool fold);

// The columns of the range table, range by range; a column past a Record's
// end reads as 0, and nothing past a Record's NUL is read.
int16_t keycmp(const char* a, const char* b, bool fold, const RangeTable& table);

// The integer at the start of a Record, reduced modulo 65536.
int16_t numkey(const char* rec);

// -1, 0 or 1 as a's numeric key is smaller than, equal to or larger than b's.
int16_t numcmp(const char* a, const char* b);

// The comparison that the options choose, negated under reverse.
int16_t reccmp(const char* a, const char* b, const Order& order);

// Exchanges slots x and y of a table of Records (rectab, or one that carries
// each Record's numeric key along).
template <typename Table>
void swaprec(Table& tab, int x, int y)
{
    std::swap(tab[static_cast<size_t>(x)], tab[static_cast<size_t>(y)]);
}

// Shell sort of slots 0 to n-1, halving the gap after each pass; only a
// positive result of reccmp(earlier, later) exchanges two slots.
void sortrecs(RecTab& tab, int16_t n, const Order& order);

} // namespace vemda::arvel
