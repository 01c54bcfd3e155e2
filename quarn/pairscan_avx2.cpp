// SPDX-License-Identifier: MIT
// The pair test on 32-byte vectors: this file alone is compiled for AVX2.
#include "quarn/pairscan.h"

#if !defined(__AVX2__)
#error "pairscan_avx2.cpp is built with AVX2 enabled"
#endif

namespace vemda::quarn {

template <bool Fold>
uint64_t widepairs(const PairProbe& probe, const char*& p, const char* last)
{
    return nextpairs<Vec32, Fold>(probe, p, last);
}

template uint64_t widepairs<false>(const PairProbe& probe, const char*& p, const char* last);
template uint64_t widepairs<true>(const PairProbe& probe, const char*& p, const char* last);

} // namespace vemda::quarn
