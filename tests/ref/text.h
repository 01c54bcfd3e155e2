// SPDX-License-Identifier: MIT
// The plain reading of a text stream's rules, for checking what the buffered
// readers deliver: every carriage return dropped, the text cut at the first Ctrl-Z.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ref {

std::string cleantext(std::string_view raw);

// The raw stream's cleaned text cut as a line reader takes it: each piece
// runs to a newline, the newline included, or to most characters.
std::vector<std::string> pieces(std::string_view raw, size_t most);

// The Records of a raw stream as the continued-line reader gives them: the
// cleaned text cut into pieces (up to a newline, at most 134 characters),
// each kept up to its first NUL; a piece that begins with "&" joins the
// Record before it. toolong: a Record would pass 2047 characters, and the
// reading ends there.
struct TextRecords {
    std::vector<std::string> records;
    bool toolong = false;
};

TextRecords textrecords(std::string_view raw);

} // namespace ref
