// SPDX-License-Identifier: MIT
// Scans over a whole buffer of input: where plain lines end, or a run of
// unjoined Records, how many newlines a stretch holds, where the line around a
// place begins and ends, and where a required literal occurs.
#pragma once

#include "common/linescan.h"
#include "quarn/vecscan.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vemda::quarn {

// The length of the longest prefix of [p, p+n) that is a run of plain lines:
// each ends in a newline, holds at most 134 characters with it, has no NUL
// byte, and is followed by a byte inside the buffer that is not "&". Each such
// line is a Record of its own, exactly as the continued-line reader reads it.
size_t plainlines(const char* p, size_t n);

// The length of a prefix of [p, p+n), p a Record start, whose Records are
// each one piece of one physical line: every line ends in a newline and is
// followed by a byte inside the buffer, and no "&" begins a piece (at a line
// start, or 134k characters into a longer line) to join it to the one before.
// Lines may be long and, unless nonul, hold NUL bytes: a search that reads
// only the Records around its hits needs no more, and this is found with
// memchr-class scans instead of a look at every line. The prefix holds no
// carriage return or Ctrl-Z, nor the line before one, so p may be a chunk's
// raw bytes: the prefix is its own cleaned text.
size_t lazyspan(const char* p, size_t n, bool nonul);

// The Records of the n bytes at p, a stretch in which no piece begins with
// "&" and that begins and ends at piece starts: each line, or part of a line
// after p or before p + n, holds one Record for each 134 characters begun.
// wide allows the 32-byte scans where the processor has them (tests take
// both ways).
size_t countrecords(const char* p, size_t n, bool wide = true);

// The last newline in [p, h), and the first in [h, stop), or nullptr; the
// bytes up to end may be read. Lines are mostly short, so one 64-byte mask
// next to h usually answers without a library call.
inline const char* lastnl(const char* p, const char* h)
{
    if (h - p >= 64)
        if (uint64_t m = bytemask(h - 64, '\n'))
            return h - 64 + (63 - std::countl_zero(m));
    return static_cast<const char*>(memrchr(p, '\n', static_cast<size_t>(h - p)));
}

inline const char* nextnl(const char* h, const char* stop, const char* end)
{
    if (end - h >= 64) {
        if (uint64_t m = bytemask(h, '\n')) {
            const char* nl = h + std::countr_zero(m);
            return nl < stop ? nl : nullptr;
        }
        h += 64;
    }
    return h < stop ? static_cast<const char*>(std::memchr(h, '\n', static_cast<size_t>(stop - h))) : nullptr;
}

// A literal that every match must contain: each position takes one byte, or
// one letter in either case.
class Needle {
public:
    struct Pos {
        uint8_t byte;   // the byte, or the lower-case letter when caseless
        bool caseless;
    };

    // wide allows the 32-byte scan where the processor has it (tests take
    // both ways).
    explicit Needle(std::vector<Pos> pos, bool wide = true);

    size_t size() const { return pos_.size(); }
    // How seldom the positions searched for occur in text: higher is rarer.
    size_t rareness() const;
    // The first place in [p, end) where the whole literal lies, or end.
    const char* find(const char* p, const char* end) const;
    bool at(const char* p) const;
    const Pos& pos(size_t i) const { return pos_[i]; }

private:
    // The first place in [p, last] where the literal lies, tested 64 places
    // at a time by the pair test; nullptr when fewer than 64 are left
    // untested, p then the first of them.
    const char* pairscan(const char*& p, const char* last) const;

    std::vector<Pos> pos_;
    size_t rare1_ = 0, rare2_ = 0;  // the two positions least likely to occur in text
    bool skip_ = false;             // rare1_ is rare enough to go from one to the next
    PairProbe probe_{};             // the pair test of rare1_ and rare2_
    // The pair test at the vector width the processor has; nullptr without vectors.
    uint64_t (*pairs_)(const PairProbe&, const char*&, const char*) = nullptr;
};

// Several needles searched for at once, by a test of their first three bytes
// at every place and of the whole needles where it passes.
class NeedleSet {
public:
    // Whether the needles are enough, and long enough, for that to pay, and
    // the processor has the vectors it takes.
    static bool fits(const std::vector<const Needle*>& needles);
    explicit NeedleSet(std::vector<Needle> needles);

    struct Found {
        const char* at;
        size_t which;  // the first needle that lies there
    };
    // The first place in [p, end) where one of the needles lies; at is end
    // when there is none.
    Found find(const char* p, const char* end) const;

private:
    std::vector<Needle> needles_;
    size_t shortest_;
    PrefixProbe probe_{};
};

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
