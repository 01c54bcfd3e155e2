// SPDX-License-Identifier: MIT
// fgetsc: reads one Record, a physical line joined with every following line
// that has "&" in column one. Lines are taken in pieces of at most 134
// characters; a NUL byte ends a piece's contribution.
#pragma once

#include "common/textin.h"

#include <cstddef>
#include <cstdint>

namespace vemda {

// The longest piece of a line that one read takes.
constexpr int PIECEMAX = 134;
// The buffer a Record is read into, its NUL included.
constexpr int RECBUF = 2048;
// Kept bytes past which a Record has been refused as too long: each piece
// takes at most PIECEMAX of them and adds at least one character.
constexpr size_t JOINMAX = PIECEMAX * (RECBUF + 1);

// Returns buf holding the next Record, or nullptr when none is left. eof is
// the caller's end-of-input flag: 0 at start, -1 once the end has been seen.
// A Record longer than capacity-1 characters is the fatal error
// "fgetsc: continued line too long".
char* fgetsc(char* buf, TextIn& in, int capacity, int16_t& eof);

} // namespace vemda
