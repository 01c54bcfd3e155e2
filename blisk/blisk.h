// SPDX-License-Identifier: MIT
// blisk: checks one named text file for characters outside printable ASCII and
// for lines longer than 135 characters (the newline counted), and shows each
// offending line with every bad character spelled out by name.
// The file is read as a text stream in input lines of at most 1349 characters;
// a NUL byte ends a line's text. Line numbers count on in 64 bits, and a read
// error ends the run as an error rather than as the end of the file.
#pragma once

#include "common/cmdline.h"
#include "common/pipeline.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vemda::blisk {

// Longest input line that one read stores; longer lines arrive in parts.
constexpr size_t LINEMAX = 1349;
// Longest input line, newline included, that is not too long.
constexpr size_t MAXLEN = 135;
// Room for a character name and its NUL: "-128 dec" is the longest name.
constexpr size_t NAMEBUF = 10;

// 1 when the signed byte value lies outside 32..126, else 0.
constexpr int badchar(int8_t c) { return c < 32 || c > 126 ? 1 : 0; }

// The first byte of [p, end) that badchar calls bad (a newline is one), or end.
const char* findbad(const char* p, const char* end);

// Writes the name of c into name, NUL-terminated; returns its length.
size_t bmsg(int8_t c, char (&name)[NAMEBUF]);

// line is one input line as read (it may hold a NUL). Writes the too-long
// report when the line is too long; returns 1 when its text holds a bad
// character, else 0.
int chkline(std::string_view line, int64_t lineno, ChunkOut& out);

// Writes the display of the line: every bad character of its text by name.
void showline(std::string_view line, int64_t lineno, ChunkOut& out);

// Reads the input to its end and reports every offending input line, the
// line numbers counted after the before lines that came before in's start;
// returns the number of lines, those before included.
int64_t checkfile(TextIn& in, ChunkOut& out, int64_t before);

// checkfile on a chunk: its lines that need no report are passed over before
// it is cleaned, since they hold no byte that the cleaning would change.
int64_t checkchunk(ChunkText& chunk, ChunkOut& out);

// Writes the help screen (showhelp shows it and ends the program).
void helpscreen(TextOut& out);
void run(const Program& prog, Streams io, int argc, const char* const argv[]);

extern const Program BLISK;

} // namespace vemda::blisk
