// SPDX-License-Identifier: MIT
// colpik: cuts up to ten column ranges out of every line of standard input and
// writes them side by side, in the order given, one output line per input line.
// Lines are C strings: a NUL byte ends a line's text. Lines longer than 2047
// characters are taken in pieces of 2047.
#pragma once

#include "common/cmdline.h"
#include "common/pipeline.h"
#include "common/ranges.h"

#include <string_view>

namespace vemda::colpik {

constexpr size_t LINEMAX = 2047;

// A range's columns [from, to), counted from 0; from == to when the range
// holds none.
struct Columns {
    size_t from, to;
};
constexpr Columns columnsof(int start, int end)
{
    if (start < 1 || end < start)
        return {0, 0};
    return {static_cast<size_t>(start - 1), static_cast<size_t>(end)};
}

// The field rule: how many characters of a line of n characters the columns
// c take, those up to the line's end, none when they start past it. Every
// cut takes it; the AVX2 file keeps a copy of its own (static, see
// narrowcut.h), so it uses nothing inline from outside.
static constexpr size_t fieldwidth(Columns c, size_t n)
{
    size_t past = n > c.from ? n : c.from;
    return (past < c.to ? past : c.to) - c.from;
}

// Columns start to end (1-origin, both included) of line, cut at its end;
// empty when the range finds nothing.
std::string_view getfield(std::string_view line, int start, int end);

// Writes one output line for each line of the chunk.
void dofields(const RangeTable& table, bool trim, ChunkText& chunk, TextOut& out);

// Writes the help screen (showhelp shows it and ends the program).
void helpscreen(TextOut& out);
void run(const Program& prog, Streams io, int argc, const char* const argv[]);

extern const Program COLPIK;

} // namespace vemda::colpik
