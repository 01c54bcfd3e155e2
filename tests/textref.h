// SPDX-License-Identifier: MIT
// The plain reading of a text stream's rules, for checking what the buffered
// readers deliver: every carriage return dropped, the text cut at the first Ctrl-Z.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

inline std::string cleantext(std::string_view raw)
{
    std::string text;
    for (char c : raw) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text += c;
    }
    return text;
}

// The Records of a raw stream as the continued-line reader gives them: the
// cleaned text cut into pieces (up to a newline, at most 134 characters),
// each kept up to its first NUL; a piece that begins with "&" joins the
// Record before it. toolong: a Record would pass 2047 characters, and the
// reading ends there.
struct TextRecords {
    std::vector<std::string> records;
    bool toolong = false;
};

inline TextRecords textrecords(std::string_view raw)
{
    constexpr size_t PIECE = 134, RECORD = 2047;
    std::string text = cleantext(raw);
    TextRecords want;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t len = std::min(nl == std::string::npos ? text.size() - pos : nl - pos + 1, PIECE);
        std::string piece = text.substr(pos, len);
        std::string kept = piece.substr(0, piece.find('\0'));
        if (pos > 0 && piece[0] == '&') {
            if (want.records.back().size() + kept.size() > RECORD) {
                want.toolong = true;
                return want;
            }
            want.records.back() += kept;
        } else {
            want.records.push_back(kept);
        }
        pos += len;
    }
    return want;
}
