// SPDX-License-Identifier: MIT
// Byte vectors of two widths, for a scan written once as a template over the
// width: 16 bytes on every x86-64 processor, 32 where it has AVX2.
//
// Invariant: a file compiled for AVX2 uses Vec32 alone, and any other file
// Vec16 alone. These functions are inline, so a file that used both would
// give the linker an AVX2 copy that it could keep for every caller.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace vemda {

// Whether the processor has AVX2, asked once.
bool hasavx2();

#if defined(__SSE2__)
struct Vec16 {
    using V = __m128i;
    static constexpr size_t WIDTH = 16;
    static V load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
    static void store(char* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
    static V broadcast(char c) { return _mm_set1_epi8(c); }
    static V zero() { return _mm_setzero_si128(); }
    static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    // Each byte of a below the one of b, both read as signed.
    static V below(V a, V b) { return _mm_cmplt_epi8(a, b); }
    static V both(V a, V b) { return _mm_and_si128(a, b); }
    static V either(V a, V b) { return _mm_or_si128(a, b); }
    static V add(V a, V b) { return _mm_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
    static bool none(V v) { return _mm_movemask_epi8(v) == 0; }
    static uint64_t bits(V v) { return static_cast<uint16_t>(_mm_movemask_epi8(v)); }
    // The sum of the bytes, read as unsigned.
    static uint64_t bytesum(V v)
    {
        V sums = _mm_sad_epu8(v, zero());
        return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
};
#endif

#if defined(__AVX2__)
struct Vec32 {
    using V = __m256i;
    static constexpr size_t WIDTH = 32;
    static V load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void store(char* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V broadcast(char c) { return _mm256_set1_epi8(c); }
    static V zero() { return _mm256_setzero_si256(); }
    static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V below(V a, V b) { return _mm256_cmpgt_epi8(b, a); }
    static V both(V a, V b) { return _mm256_and_si256(a, b); }
    static V either(V a, V b) { return _mm256_or_si256(a, b); }
    static V add(V a, V b) { return _mm256_add_epi8(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
    static bool none(V v) { return _mm256_testz_si256(v, v) != 0; }
    static uint64_t bits(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    static uint64_t bytesum(V v)
    {
        V sums = _mm256_sad_epu8(v, zero());
        __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    }
};
#endif

// Four bytes below 0x80 (one may be given twice), no two of them with the
// same low half, looked for in a vector: the bytes of v that are one of them.
template <class Vec>
struct FourBytes {
    typename Vec::V want[4];
    explicit FourBytes(const char (&bytes)[4])
    {
        for (size_t k = 0; k < 4; ++k)
            want[k] = Vec::broadcast(bytes[k]);
    }
    typename Vec::V in(typename Vec::V v) const
    {
        return Vec::either(Vec::either(Vec::equal(v, want[0]), Vec::equal(v, want[1])),
                           Vec::either(Vec::equal(v, want[2]), Vec::equal(v, want[3])));
    }
};

#if defined(__AVX2__)
// One lookup by a byte's low half gives the one byte looked for with that
// half, or else 0xff; a byte of 0x80 and above looks up 0. So a byte equals
// what it looks up just where it is one looked for.
template <>
struct FourBytes<Vec32> {
    __m256i table;
    explicit FourBytes(const char (&bytes)[4])
    {
        char entries[32];
        __builtin_memset(entries, -1, sizeof entries);
        for (char b : bytes)
            entries[b & 0x0f] = entries[16 + (b & 0x0f)] = b;
        table = Vec32::load(entries);
    }
    __m256i in(__m256i v) const { return _mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(table, v)); }
};
#endif

// How many of the n bytes at p are c: counted in byte lanes, which are
// summed before any could pass 255.
template <class Vec>
size_t bytecount(const char* p, size_t n, char c)
{
    const typename Vec::V want = Vec::broadcast(c);
    size_t count = 0, i = 0;
    while (n - i >= Vec::WIDTH) {
        size_t vectors = (n - i) / Vec::WIDTH < 255 ? (n - i) / Vec::WIDTH : 255;
        typename Vec::V lanes = Vec::zero();
        for (size_t k = 0; k < vectors; ++k, i += Vec::WIDTH)
            lanes = Vec::sub(lanes, Vec::equal(Vec::load(p + i), want));
        count += Vec::bytesum(lanes);
    }
    for (; i < n; ++i)
        count += p[i] == c;
    return count;
}

} // namespace vemda
