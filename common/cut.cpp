// SPDX-License-Identifier: MIT
#include "common/cut.h"

#include "common/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vemda {

namespace {

// Tells, byte by cleaned byte from a line start, where the pieces of the
// lines begin: after a newline, and after piece bytes without one.
class PieceWalk {
public:
    explicit PieceWalk(size_t piece) : piece_(piece) {}

    // Takes the next kept byte; true when it begins a piece.
    bool begins(char c)
    {
        bool begins = start_ || len_ == piece_;
        start_ = c == '\n';
        len_ = begins ? 1 : len_ + 1;
        if (start_)
            len_ = 0;
        return begins;
    }

private:
    size_t piece_;
    size_t len_ = 0;
    bool start_ = true;
};

// The last place in [ls, to) that begins a piece of the lines starting at ls
// and may begin a chunk, or 0. Carriage returns do not count: the cleaned
// text is what is cut into pieces.
size_t lastpiecestart(const char* p, size_t ls, size_t to, const CutRule& rule)
{
    size_t last = 0;
    PieceWalk walk(rule.piece);
    for (size_t i = ls; i < to; ++i) {
        char c = p[i];
        if (c != '\r' && walk.begins(c) && i > 0 && (!rule.joins || c != '&'))
            last = i;
    }
    return last;
}

// Whether the newline at j may end a chunk: the next kept byte, when it
// matters, does not continue the Record; unknown when it is not there yet.
NewlineCut::Kind afternewline(const char* p, size_t n, size_t j, const CutRule& rule)
{
    if (!rule.joins)
        return NewlineCut::Kind::found;
    size_t k = j + 1;
    while (k < n && p[k] == '\r')
        ++k;
    if (k == n)
        return NewlineCut::Kind::unknown;
    return p[k] == '&' ? NewlineCut::Kind::none : NewlineCut::Kind::found;
}

} // namespace

NewlineCut firstnewlinecut(const char* p, size_t n, size_t from, size_t to, const CutRule& rule)
{
    for (size_t q = from; q < to;) {
        const void* nl = std::memchr(p + q, '\n', to - q);
        if (nl == nullptr)
            break;
        auto j = static_cast<size_t>(static_cast<const char*>(nl) - p);
        NewlineCut::Kind kind = afternewline(p, n, j, rule);
        if (kind != NewlineCut::Kind::none)
            return {kind, j + 1};
        q = j + 1;
    }
    return {NewlineCut::Kind::none, 0};
}

size_t findcut(const char* p, size_t n, size_t from, const CutRule& rule)
{
    from = std::max<size_t>(from, 1);
    if (from > n)
        return SIZE_MAX;
    // Most lines are short: a newline soon after from ends the chunk.
    size_t span = std::min(n, from - 1 + NEWLINESPAN);
    NewlineCut cut = firstnewlinecut(p, n, from - 1, span, rule);
    if (cut.kind == NewlineCut::Kind::found)
        return cut.at;
    if (cut.kind == NewlineCut::Kind::unknown)
        return SIZE_MAX;
    if (n - from < NEWLINESPAN)
        return SIZE_MAX;
    // A long line, or many joined ones: the pieces from the start of the line.
    const void* back = findlast(p, '\n', from);
    size_t ls = back ? static_cast<size_t>(static_cast<const char*>(back) - p) + 1 : 0;
    if (std::memchr(p + ls, '\r', span - ls) == nullptr && std::memchr(p + ls, '\n', span - ls) == nullptr) {
        // No newline and no carriage return from ls to span: the pieces
        // begin every rule.piece bytes.
        size_t at = ls + (from - ls + rule.piece - 1) / rule.piece * rule.piece;
        for (; at < span; at += rule.piece) {
            if (rule.joins && at - from > rule.joinmax)
                return from + rule.joinmax + 1;
            if (!rule.joins || p[at] != '&')
                return at;
        }
    }
    PieceWalk walk(rule.piece);
    size_t since = 0;  // bytes kept from from on
    for (size_t i = ls; i < n; ++i) {
        char c = p[i];
        if (c == '\r')
            continue;
        if (walk.begins(c) && i >= from && (!rule.joins || c != '&'))
            return i;
        // No Record is this long: the program stops before here.
        if (rule.joins && i >= from && ++since > rule.joinmax)
            return i + 1;
    }
    return SIZE_MAX;
}

size_t lastcut(const char* p, size_t n, const CutRule& rule)
{
    if (n == 0)
        return 0;
    size_t to = n;
    size_t before = n;  // the newline that begins the segment lies before here
    for (;;) {
        const void* nl = findlast(p, '\n', before);
        size_t ls = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : 0;
        if (size_t cut = lastpiecestart(p, ls, to, rule); cut != 0)
            return cut;
        if (nl == nullptr)
            return 0;
        if (!rule.joins)
            return ls;
        to = ls;
        before = ls - 1;
    }
}

} // namespace vemda
