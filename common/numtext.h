// SPDX-License-Identifier: MIT
// Numbers in text, both ways. The number that a text holds: leading white
// space (blank, tab to carriage return), one optional sign, then decimal
// digits up to the first non-digit; no digit gives 0, and whatever follows
// the digits is ignored. The text that a number makes: its decimal digits
// after a minus sign when it is negative.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vemda {

// The value saturates at lo and hi instead of wrapping.
int64_t numtext(const char* text, int64_t lo, int64_t hi);

// The longest text of a 64-bit number: "-9223372036854775808".
constexpr size_t NUMTEXTMAX = 20;

// "00", "01", ... "99" in a row.
inline constexpr std::array<char, 200> DIGITPAIRS = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * static_cast<size_t>(i)] = static_cast<char>('0' + i / 10);
        pairs[2 * static_cast<size_t>(i) + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// The length of the text of n.
constexpr size_t numlength(int64_t n)
{
    uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    size_t len = n < 0 ? 2 : 1;
    for (; mag >= 10; mag /= 10)
        ++len;
    return len;
}

// Writes the text of n at dst, zero-padded after any minus sign to at least
// width characters ("%0*d"), and returns its end; dst has room for NUMTEXTMAX
// characters, or width when that is more. Inline: it is the inner step of
// loops that write a number a line.
inline char* formatnum(char* dst, int64_t n, int width)
{
    char digits[NUMTEXTMAX];
    char* const end = digits + NUMTEXTMAX;
    char* p = end;
    uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // Two digits a step, from a table of the hundred pairs.
    for (; mag >= 100; mag /= 100) {
        p -= 2;
        std::copy_n(DIGITPAIRS.data() + 2 * (mag % 100), 2, p);
    }
    if (mag >= 10) {
        p -= 2;
        std::copy_n(DIGITPAIRS.data() + 2 * mag, 2, p);
    } else {
        *--p = static_cast<char>('0' + mag);
    }
    char* const start = dst;
    if (n < 0)
        *dst++ = '-';
    while ((dst - start) + (end - p) < width)
        *dst++ = '0';
    return std::copy(p, end, dst);
}

} // namespace vemda
