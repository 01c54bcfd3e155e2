// SPDX-License-Identifier: MIT
// arvel's Records read the plain way, one piece at a time, and what arvel
// must write for them: for checking the program's reading and writing against.
#pragma once

#include "arvel/arvel.h"
#include "tests/kit/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ref {

struct ArvelRef {
    std::vector<std::string> recs;  // at most vemda::arvel::MAXRECS + 1: reading stops at the first too many
    bool toolong = false;           // a continued Record would exceed 2047 characters
    bool toomany() const { return recs.size() > static_cast<size_t>(vemda::arvel::MAXRECS); }
};

// The Records that arvel reads: those of the continued-line reader, up to the
// first one too many.
ArvelRef arvelrecords(std::string_view raw);

// The Records in the order that arvel's own sort gives them, joined; the
// order itself is not what this checks, only that every Record is written
// once, whole and unchanged.
std::string arvelsorted(const std::vector<std::string>& recs, const vemda::arvel::Order& order);

// What a run without -u writes: the Records once each, the count line, or the
// message of the limit that the input meets first.
Result arvelrun(std::string_view raw, const vemda::arvel::Order& order);

} // namespace ref
