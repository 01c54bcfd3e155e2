// SPDX-License-Identifier: MIT
// blisk's report computed the plain way, one input line and one character at
// a time, for checking the program against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ref {

struct BliskReport {
    int64_t lineno;
    bool toolong;      // the too-long report; else the display
    std::string text;  // the whole report line, its number included
};

// The name blisk shows for a byte it reports.
std::string bliskname(unsigned char byte);
bool bliskbad(unsigned char byte);

// Input lines of at most 1349 characters up to and including a newline; each
// counts up to its first NUL, and its text is that less a final newline.
std::vector<BliskReport> bliskref(std::string_view raw);

std::string joined(const std::vector<BliskReport>& reports);

} // namespace ref
