// SPDX-License-Identifier: MIT
// colpik's output computed the plain way, one line and one field at a time,
// for checking the program against: lines of at most 2047 characters ended by
// a newline, each read up to its first NUL.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ref {

struct ColpikRef {
    std::string out;
    bool toobig = false;  // a line's fields would exceed 2047 characters
};

ColpikRef colpikref(std::string_view raw, const std::vector<std::pair<int, int>>& ranges, bool trim);

} // namespace ref
