// SPDX-License-Identifier: MIT
// The number that a text holds: leading white space (blank, tab to carriage
// return), one optional sign, then decimal digits up to the first non-digit.
// No digit gives 0; whatever follows the digits is ignored.
#pragma once

#include <cstdint>

namespace vemda {

// The value saturates at lo and hi instead of wrapping.
int64_t numtext(const char* text, int64_t lo, int64_t hi);

} // namespace vemda
