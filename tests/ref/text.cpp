// SPDX-License-Identifier: MIT
#include "tests/ref/text.h"

#include <algorithm>

namespace ref {

std::string cleantext(std::string_view raw)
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

TextRecords textrecords(std::string_view raw)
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

} // namespace ref
