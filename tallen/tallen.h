// SPDX-License-Identifier: MIT
// tallen: writes a run of consecutive log numbers, one to a line: an
// 8-character prefix and a sequence number of at least four digits, made from
// its two arguments alone.
// Numbers are read in 32 bits, saturating; the sequence is counted in 64 bits,
// so it never wraps and a count of N writes exactly N lines. Only the first 19
// characters of the first argument are used; a shorter one than 8 characters
// is all prefix and starts the run at 0.
#pragma once

#include "common/cmdline.h"
#include "common/numtext.h"

#include <cstddef>
#include <cstdint>

namespace vemda::tallen {

// The first argument is taken into a buffer of this size, NUL included.
constexpr size_t ARGBUF = 20;
constexpr size_t PREFIXLEN = 8;

struct Run {
    char prefix[PREFIXLEN];
    size_t prefixlen;
    int32_t start;
    int32_t count;
};

Run readrun(const char* first, const char* count);

// "%04d" of n at dst (at least SEQWIDTH characters, zero-padded after a minus
// sign); returns the length, at most SEQMAX.
constexpr int SEQWIDTH = 4;
constexpr size_t SEQMAX = NUMTEXTMAX;
size_t seqtext(char* dst, int64_t n);

// Writes the count lines of the run, or stops at the first failed write.
void writerun(const Run& run, TextOut& out);

// Writes the help screen (showhelp shows it and ends the program).
void helpscreen(TextOut& out);
void run(const Program& prog, Streams io, int argc, const char* const argv[]);

extern const Program TALLEN;

} // namespace vemda::tallen
