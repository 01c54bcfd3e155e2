// SPDX-License-Identifier: MIT
// quarn: writes the Records of standard input that contain any, or all, of up
// to ten patterns, or those that fail that test; numbers them, or only counts
// them. Here are its options and its run: the input goes through the pipeline
// in chunks, each searched (search.h) by a plan of what to look for (plan.h),
// the Records selected written or counted (report.h), with the same result as
// reading Record by Record through fgetsc.
#pragma once

#include "common/cmdline.h"
#include "quarn/match.h"

#include <memory>
#include <string_view>
#include <vector>

namespace vemda::quarn {

constexpr int MAXPATS = 10;

struct Options {
    bool all = false;
    bool count = false;
    bool fold = false;
    bool number = false;
    bool exclude = false;
};

using PatTable = std::vector<std::unique_ptr<Matcher>>;

// The all/any verdict over the first n patterns of the table; with no
// patterns it is the all flag.
int anyall(std::string_view line, const PatTable& table, int n, bool all);

// Reads every Record of in, each through the continued-line reader, and
// writes or counts the selected ones.
void search(const Options& opt, PatTable& table, Streams io);

// Writes the help screen (showhelp shows it and ends the program).
void helpscreen(TextOut& out);
// The program, and the same run taken Record by Record only (the reference
// for the in-place search).
void run(const Program& prog, Streams io, int argc, const char* const argv[]);
void runexact(const Program& prog, Streams io, int argc, const char* const argv[]);

extern const Program QUARN;

} // namespace vemda::quarn
