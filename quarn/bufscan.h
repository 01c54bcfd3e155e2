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

// How far a lazy span of [p, p+n) may reach: the start of the last line,
// whose follower is not in the buffer; or 0 where p begins a line longer than
// a piece, which is left to the Record reader a piece at a time.
size_t lazyreach(const char* p, size_t n);

// Looks, going forward through a buffer that begins a Record, for the first
// byte that ends a lazy span: an "&" that begins a piece (at a line start or
// 134k characters into a line), a carriage return or Ctrl-Z, or under nonul
// a NUL.
class StopScan {
public:
    StopScan(const char* p, bool nonul) : p_(p), nonul_(nonul) {}

    // For the first such byte in [from, to): the start of the line where the
    // span ends; SIZE_MAX when there is none. Each call begins at or after
    // where the one before ended.
    size_t find(size_t from, size_t to);

private:
    const char* p_;
    bool nonul_;
    size_t ls_ = 0;    // the start of the physical line that holds seen_
    size_t seen_ = 0;  // how far line starts are known
};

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

    // What watch finds first: where the literal lies (or end), or a byte
    // before that place that ends a lazy span.
    struct Sighting {
        const char* hit;
        const char* stop;  // nullptr when hit comes first
    };
    // What watch looks for besides the literal: the bytes of nextstop's
    // (under nul, NUL too) from from on. It passes over an "&" that plainly
    // begins no piece: the byte before it is no newline, and a newline lies
    // in the 64 before it, all at or after begin.
    struct Lookout {
        const char* begin;
        const char* from;
        bool nul;
    };
    // Whether watch looks at the bytes in the same pass as its search.
    bool watches() const { return watch_ != nullptr; }
    // find, with a look in the same pass at the bytes of [from, end) (p <=
    // from): the first place in [p, end) of a hit or a byte looked for, the
    // byte where both are at one place. A hit comes with no byte looked for
    // in [from, hit]. Only for a needle that watches.
    Sighting watch(const char* p, const char* end, const Lookout& look) const;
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
    // find goes from one rarest byte to the next, not by the pair test.
    bool byrarest() const { return skip_ || (pos_.size() == 1 && !pos_[0].caseless); }
    // watch over the few places [p, to) one by one; bytes before stopsfrom
    // are not looked at.
    Sighting watchplaces(const char* p, const char* to, const char* stopsfrom, const char* last, bool nul) const;

    // The pair test at the vector width the processor has, and the one that
    // watches besides; nullptr without vectors, and watch_ where find does
    // not take the pair test.
    using PairScan = uint64_t (*)(const PairProbe&, const char*&, const char*, bool, uint64_t&);
    PairScan pairs_ = nullptr, watch_ = nullptr;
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
    // Needle::watch for the needles together; which tells the needle that
    // lies at the hit.
    Needle::Sighting watch(const char* p, const char* end, const Needle::Lookout& look, size_t& which) const;

private:
    // The first needle of those with bits in bucket that lies at h, whole
    // before end; SIZE_MAX when none does.
    size_t lying(const char* h, const char* end, uint8_t bucket) const;

    std::vector<Needle> needles_;
    size_t shortest_, longest_;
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
