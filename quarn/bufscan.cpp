#include "bufscan.h"

#include "linescan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

size_t linestart(const char* p, size_t x)
{
    const void* nl = memrchr(p, '\n', x);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : 0;
}

} // namespace

size_t plainlines(const char* p, size_t n)
{
    // The first troubled position x names the first line that is not plain:
    // a NUL, a newline followed by "&", the 134th character of a line without
    // its newline, or the last byte (its follower is not in the buffer).
    if (n == 0)
        return 0;
    size_t x = n - 1;
    ptrdiff_t last = -1;  // the last newline before the current block
    uint64_t carry = 0;   // the block before ended in a newline
    char tail[64];
    for (size_t b = 0; b < n; b += 64) {
        const char* q = p + b;
        size_t len = std::min<size_t>(64, n - b);
        uint64_t valid = ~uint64_t{0};
        if (len < 64) {
            std::memset(tail, 'x', sizeof tail);
            std::memcpy(tail, q, len);
            q = tail;
            valid = (uint64_t{1} << len) - 1;
        }
        uint64_t nl = bytemask(q, '\n') & valid;
        uint64_t nul = bytemask(q, '\0') & valid;
        uint64_t cont = ((nl << 1) | carry) & bytemask(q, '&') & valid;
        size_t t = n;
        if (nul)
            t = b + static_cast<size_t>(std::countr_zero(nul));
        if (cont)
            t = std::min(t, b + static_cast<size_t>(std::countr_zero(cont)) - 1);
        ptrdiff_t firstnl = nl ? static_cast<ptrdiff_t>(b) + std::countr_zero(nl) : static_cast<ptrdiff_t>(b + len);
        if (firstnl - last > 134)
            t = std::min(t, static_cast<size_t>(last + 134));
        if (t < n) {
            x = std::min(x, t);
            break;
        }
        if (nl)
            last = static_cast<ptrdiff_t>(b) + 63 - std::countl_zero(nl);
        carry = nl >> 63;
    }
    return linestart(p, x);
}

size_t countnl(const char* p, size_t n)
{
    size_t count = 0;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64)
        count += static_cast<size_t>(std::popcount(bytemask(p + i, '\n')));
#endif
    for (; i < n; ++i)
        count += p[i] == '\n';
    return count;
}

namespace {

// How common a byte is in ordinary text; the rarest positions filter best.
int commonness(uint8_t c)
{
    static constexpr char order[] = "etaoinshrdlcumwfgypbvkjxqz";
    if (c == ' ')
        return 100;
    if (c >= 'A' && c <= 'Z')
        c = static_cast<uint8_t>(c - 'A' + 'a');
    if (const char* f = std::strchr(order, c); f != nullptr && c != 0)
        return 90 - static_cast<int>(f - order) * 3;
    if (c >= '0' && c <= '9')
        return 20;
    if (c == '\n' || c == ',' || c == '.')
        return 30;
    return c < 128 ? 5 : 1;
}

bool posmatch(const Needle::Pos& ps, char b)
{
    auto u = static_cast<uint8_t>(b);
    return ps.caseless ? (u | 0x20) == ps.byte : u == ps.byte;
}

} // namespace

Needle::Needle(std::vector<Pos> pos) : pos_(std::move(pos))
{
    for (size_t i = 1; i < pos_.size(); ++i)
        if (commonness(pos_[i].byte) < commonness(pos_[rare1_].byte))
            rare1_ = i;
    rare2_ = rare1_ == 0 ? pos_.size() - 1 : 0;
    for (size_t i = 0; i < pos_.size(); ++i)
        if (i != rare1_ && commonness(pos_[i].byte) < commonness(pos_[rare2_].byte))
            rare2_ = i;
}

bool Needle::at(const char* p) const
{
    for (size_t i = 0; i < pos_.size(); ++i)
        if (!posmatch(pos_[i], p[i]))
            return false;
    return true;
}

const char* Needle::find(const char* p, const char* end) const
{
    size_t m = pos_.size();
    if (static_cast<size_t>(end - p) < m)
        return end;
    const char* last = end - m;  // the last place the literal can start
#if defined(__SSE2__)
    const Pos& a = pos_[rare1_];
    const Pos& z = pos_[rare2_];
    const __m128i va = _mm_set1_epi8(static_cast<char>(a.byte));
    const __m128i vz = _mm_set1_epi8(static_cast<char>(z.byte));
    const __m128i ca = _mm_set1_epi8(a.caseless ? 0x20 : 0);
    const __m128i cz = _mm_set1_epi8(z.caseless ? 0x20 : 0);
    for (; last - p >= 16; p += 16) {
        __m128i ba = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + rare1_)), ca);
        __m128i bz = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + rare2_)), cz);
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(ba, va), _mm_cmpeq_epi8(bz, vz))));
        while (mask != 0) {
            const char* h = p + std::countr_zero(mask);
            if (at(h))
                return h;
            mask &= mask - 1;
        }
    }
#endif
    for (; p <= last; ++p)
        if (at(p))
            return p;
    return end;
}

ByteSet::ByteSet(const bool (&member)[256])
{
    std::copy(std::begin(member), std::end(member), member_);
    for (int c = 0; c < 256; ++c) {
        if (!member_[c] || (c > 0 && member_[c - 1]))
            continue;
        int e = c;
        while (e + 1 < 256 && member_[e + 1])
            ++e;
        if (ranges_ < MAXRANGES) {
            lo_[ranges_] = static_cast<uint8_t>(c);
            span_[ranges_] = static_cast<uint8_t>(e - c);
        }
        ranges_ = std::min(ranges_ + 1, MAXRANGES + 1);
    }
}

const char* ByteSet::find(const char* p, const char* end) const
{
#if defined(__SSE2__)
    if (ranges_ <= MAXRANGES) {
        // c is in [lo, lo+span] when c - lo, wrapped, is at most span.
        __m128i lo[MAXRANGES], span[MAXRANGES];
        for (int r = 0; r < ranges_; ++r) {
            lo[r] = _mm_set1_epi8(static_cast<char>(lo_[r]));
            span[r] = _mm_set1_epi8(static_cast<char>(span_[r]));
        }
        for (; end - p >= 16; p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i in = _mm_setzero_si128();
            for (int r = 0; r < ranges_; ++r) {
                __m128i d = _mm_sub_epi8(v, lo[r]);
                in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(d, span[r]), d));
            }
            if (int mask = _mm_movemask_epi8(in); mask != 0)
                return p + std::countr_zero(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; p < end; ++p)
        if (member_[static_cast<uint8_t>(*p)])
            return p;
    return end;
}
