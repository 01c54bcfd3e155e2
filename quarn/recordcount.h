// SPDX-License-Identifier: MIT
// How many Records a stretch of unjoined lines holds, counted by newlines in
// byte lanes where lines are short.
#pragma once

#include <cstddef>

namespace vemda::quarn {

// The Records of the n bytes at p, a stretch in which no piece begins with
// "&" and that begins and ends at piece starts: each line, or part of a line
// after p or before p + n, holds one Record for each 134 characters begun.
// wide allows the 32-byte scans where the processor has them (tests take
// both ways).
size_t countrecords(const char* p, size_t n, bool wide = true);

} // namespace vemda::quarn
