// SPDX-License-Identifier: MIT
#include "tests/ref/colpik.h"

#include "tests/ref/text.h"

#include <algorithm>

namespace ref {

// Builds the expected lines by taking the columns of each range in the order given, so ranges may
// overlap or repeat. A line that grows too big ends the whole run, with the lines before it left
// in out.
ColpikRef colpikref(std::string_view raw, const std::vector<std::pair<int, int>>& ranges, bool trim)
{
    constexpr size_t LINE = 2047;
    ColpikRef ref;
    for (const std::string& piece : pieces(raw, LINE)) {
        std::string line = piece.substr(0, piece.find('\0'));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::string joined;
        for (auto [start, end] : ranges) {
            int n = static_cast<int>(line.size());
            std::string field;
            // Columns count from 1 and end is clipped: on "abcde", 4 to 9 gives "de". A start
            // outside the line or past end gives an empty field.
            if (start >= 1 && start <= n && end >= start)
                field = line.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(end, n) - start + 1));
            // Measured before the trim, so trailing blanks count towards the limit.
            if (joined.size() + field.size() > LINE) {
                ref.toobig = true;
                return ref;
            }
            joined += field;
        }
        if (trim)
            while (!joined.empty() && (joined.back() == ' ' || (joined.back() >= '\t' && joined.back() <= '\r')))
                joined.pop_back();
        ref.out += joined + "\n";
    }
    return ref;
}

} // namespace ref
