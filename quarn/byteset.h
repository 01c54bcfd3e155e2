// SPDX-License-Identifier: MIT
// A search for any byte of a set, by ranges of bytes many at a time.
#pragma once

#include <cstdint>

namespace vemda::quarn {

// A set of bytes of which every match must hold one.
class ByteSet {
public:
    explicit ByteSet(const bool (&member)[256]);

    // The first byte of [p, end) in the set, or end.
    const char* find(const char* p, const char* end) const;
    // The set is a few ranges of bytes, searched many at a time.
    bool ranged() const { return ranges_ <= MAXRANGES; }

private:
    static constexpr int MAXRANGES = 6;  // more are searched a byte at a time
    bool member_[256];
    uint8_t lo_[MAXRANGES] = {}, span_[MAXRANGES] = {};
    int ranges_ = 0;  // MAXRANGES + 1 when the set has too many
};

} // namespace vemda::quarn
