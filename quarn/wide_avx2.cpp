// SPDX-License-Identifier: MIT
// The needle search's scans on 32-byte vectors: this file alone is compiled
// for AVX2. It includes no header of quarn's but vecscan.h, whose rule it
// keeps: nothing inline from elsewhere may be compiled here.
#include "quarn/vecscan.h"

#if !defined(__AVX2__)
#error "wide_avx2.cpp is built with AVX2 enabled"
#endif

namespace vemda::quarn {

template <bool Fold>
uint64_t widepairs(const PairProbe& probe, const char*& p, const char* last)
{
    return nextpairs<Vec32, Fold>(probe, p, last);
}

template uint64_t widepairs<false>(const PairProbe& probe, const char*& p, const char* last);
template uint64_t widepairs<true>(const PairProbe& probe, const char*& p, const char* last);

const char* wideshortlines(const char* p, const char* end, size_t& newlines)
{
    return shortlines<Vec32>(p, end, newlines);
}

void widelinetally(const char* p, const char* end, LineTally& t) { linetally<Vec32>(p, end, t); }

size_t widecountnl(const char* p, size_t n) { return bytecount<Vec32>(p, n, '\n'); }

} // namespace vemda::quarn
