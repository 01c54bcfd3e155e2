// Scans over a whole buffer of input: where plain lines end, how many newlines
// a stretch holds, and where a required literal occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The length of the longest prefix of [p, p+n) that is a run of plain lines:
// each ends in a newline, holds at most 134 characters with it, has no NUL
// byte, and is followed by a byte inside the buffer that is not "&". Each such
// line is a Record of its own, exactly as the continued-line reader reads it.
size_t plainlines(const char* p, size_t n);

size_t countnl(const char* p, size_t n);

// A literal that every match must contain: each position takes one byte, or
// one letter in either case.
class Needle {
public:
    struct Pos {
        uint8_t byte;   // the byte, or the lower-case letter when caseless
        bool caseless;
    };

    explicit Needle(std::vector<Pos> pos);

    size_t size() const { return pos_.size(); }
    // The first place in [p, end) where the whole literal lies, or end.
    const char* find(const char* p, const char* end) const;
    bool at(const char* p) const;

private:
    std::vector<Pos> pos_;
    size_t rare1_ = 0, rare2_ = 0;  // the two positions least likely to occur in text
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
