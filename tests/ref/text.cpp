// SPDX-License-Identifier: MIT
#include "tests/ref/text.h"

#include <algorithm>

namespace ref {

// Reads a raw stream in three layers: cleantext filters the bytes, pieces cuts the result into
// bounded lines, and textrecords joins those into Records.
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

std::vector<std::string> pieces(std::string_view raw, size_t most)
{
    std::string text = cleantext(raw);
    std::vector<std::string> all;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        // With most at 134, 300 characters and a newline give pieces of 134, 134 and 33. A most of
        // 0 would never advance pos.
        size_t len = std::min(nl == std::string::npos ? text.size() - pos : nl - pos + 1, most);
        all.push_back(text.substr(pos, len));
        pos += len;
    }
    return all;
}

TextRecords textrecords(std::string_view raw)
{
    constexpr size_t PIECE = 134, RECORD = 2047;
    TextRecords want;
    for (const std::string& piece : pieces(raw, PIECE)) {
        std::string kept = piece.substr(0, piece.find('\0'));
        // Pieces are never empty, so piece[0] exists even where kept is empty. An "&" on the very
        // first piece has nothing to join and starts a Record.
        if (!want.records.empty() && piece[0] == '&') {
            if (want.records.back().size() + kept.size() > RECORD) {
                // The last Record stays as it was before this piece, unfinished; arvelrecords
                // drops it.
                want.toolong = true;
                return want;
            }
            want.records.back() += kept;
        } else {
            want.records.push_back(kept);
        }
    }
    return want;
}

} // namespace ref
