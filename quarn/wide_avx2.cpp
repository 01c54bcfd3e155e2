// SPDX-License-Identifier: MIT
// The needle search's scans on 32-byte vectors: this file alone is compiled
// for AVX2. It includes no header of quarn's but vecscan.h, whose rule it
// keeps: nothing inline from elsewhere may be compiled here.
#include "quarn/vecscan.h"

#if !defined(__AVX2__)
#error "wide_avx2.cpp is built with AVX2 enabled"
#endif

namespace vemda::quarn {

// Searches text for needle candidates and counts lines with 32-byte vectors. All but wideprefixes
// hand their arguments to the shared templates of vecscan.h with Vec32 as the vector type;
// wideprefixes has its own loop, which looks three consecutive bytes up in nibble tables. It moves
// p through the reference and leaves it at the start of the block it reports, so the caller must
// step past that block before calling again.
template <bool Fold, bool Watch>
uint64_t widepairs(const PairProbe& probe, const char*& p, const char* last, bool nul, uint64_t& stops)
{
    return nextpairs<Vec32, Fold, Watch>(probe, p, last, nul, stops);
}

// The template bodies are compiled only here, so callers in other files can link to just the
// combinations instantiated below.
template uint64_t widepairs<false, false>(const PairProbe&, const char*&, const char*, bool, uint64_t&);
template uint64_t widepairs<true, false>(const PairProbe&, const char*&, const char*, bool, uint64_t&);
template uint64_t widepairs<false, true>(const PairProbe&, const char*&, const char*, bool, uint64_t&);
template uint64_t widepairs<true, true>(const PairProbe&, const char*&, const char*, bool, uint64_t&);

const char* wideshortlines(const char* p, const char* end, size_t& newlines)
{
    return shortlines<Vec32>(p, end, newlines);
}

void widelinetally(const char* p, const char* end, LineTally& t) { linetally<Vec32>(p, end, t); }

size_t widecountnl(const char* p, size_t n) { return bytecount<Vec32>(p, n, '\n'); }

template <bool Watch>
uint64_t wideprefixes(const PrefixProbe& probe, const char*& p, const char* last, uint8_t (&buckets)[64], bool nul,
                      uint64_t& stops)
{
    // A byte's entry for each half, both looked up in one shuffle of 32 bytes:
    // the bits of the needles whose byte there has that half, and'ed.
    const __m256i half = _mm256_set1_epi8(0x0f);
    // The byte shuffle looks up within each 16-byte lane separately, so both lanes need their own
    // copy of each table.
    __m256i low[3], high[3];
    for (size_t j = 0; j < 3; ++j) {
        low[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(probe.low[j])));
        high[j] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(probe.high[j])));
    }
    [[maybe_unused]] const StopBytes<Vec32> stopbytes(nul);
    // With j up to 2 the loads reach p + 65, so last and last + 1 must be readable when exactly 64
    // bytes remain. A shorter tail is left to the caller, with p at its start.
    for (; last - p >= 64; p += 64) {
        __m256i bits[2];
        [[maybe_unused]] __m256i looks[2];
        for (size_t h = 0; h < 2; ++h) {
            __m256i all = _mm256_set1_epi8(-1);
            for (size_t j = 0; j < 3; ++j) {
                __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h + j));
                // Only the unshifted load has byte i at position i, so stop bits taken from it
                // line up with the candidate bits.
                if constexpr (Watch)
                    if (j == 0)
                        looks[h] = stopbytes.in(v);
                __m256i lo = _mm256_shuffle_epi8(low[j], _mm256_and_si256(v, half));
                // The shift works on 16-bit units and drags in bits of the neighbouring byte,
                // which the mask removes: 0x6e41 becomes 0x06e4, then 0x0604, the high halves 6
                // and 4.
                __m256i hi = _mm256_shuffle_epi8(high[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), half));
                all = _mm256_and_si256(all, _mm256_and_si256(lo, hi));
            }
            bits[h] = all;
        }
        __m256i any = _mm256_or_si256(bits[0], bits[1]);
        if constexpr (Watch)
            any = _mm256_or_si256(any, _mm256_or_si256(looks[0], looks[1]));
        // A block with a stop byte but no candidate also ends the scan; the result is then 0 with
        // stops nonzero, while both are 0 at the end.
        if (_mm256_testz_si256(any, any))
            continue;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(buckets), bits[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(buckets + 32), bits[1]);
        const __m256i zero = _mm256_setzero_si256();
        auto none0 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits[0], zero)));
        auto none1 = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits[1], zero)));
        stops = 0;
        if constexpr (Watch)
            stops = static_cast<uint32_t>(_mm256_movemask_epi8(looks[0])) |
                    uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(looks[1]))} << 32;
        // Position 40 is bit 8 of none1 and so bit 40 here. The casts to uint32_t keep a set top
        // bit from spreading into the upper half.
        return ~(none0 | uint64_t{none1} << 32);
    }
    stops = 0;
    return 0;
}

template uint64_t wideprefixes<false>(const PrefixProbe&, const char*&, const char*, uint8_t (&)[64], bool, uint64_t&);
template uint64_t wideprefixes<true>(const PrefixProbe&, const char*&, const char*, uint8_t (&)[64], bool, uint64_t&);

} // namespace vemda::quarn
