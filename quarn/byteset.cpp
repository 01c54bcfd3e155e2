// SPDX-License-Identifier: MIT
#include "quarn/byteset.h"

#include <algorithm>
#include <bit>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vemda::quarn {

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

} // namespace vemda::quarn
