// SPDX-License-Identifier: MIT
// The pair test of the needle search, written once over the vector width:
// the places where a needle's two rarest positions both hold their bytes,
// tested 64 places at a time. bufscan.cpp runs it on 16-byte vectors;
// wide_avx2.cpp, the one file compiled for processors with AVX2, runs it
// on 32-byte vectors, and is called only where the processor has them.
//
// Invariant: the AVX2 file must not hold a copy of any function that other
// files also define (an inline function or a template they instantiate too),
// or the linker could keep its AVX2 copy for all of them. So this header
// uses nothing inline from outside it but the vectors of its width, and its
// templates are instantiated with the 32-byte vectors there alone.
#pragma once

#include "common/vecwidth.h"

#include <cstddef>
#include <cstdint>

namespace vemda::quarn {

// What the pair test looks for.
struct PairProbe {
    size_t at1, at2;     // the two positions' offsets within the needle
    char byte1, byte2;   // their bytes, the lower-case letter where caseless
    char case1, case2;   // CASEBIT where the position is caseless, else 0
};

// From p on, while last - p >= 64 (last the last place the needle can
// start): the first block of 64 places where some place passes the pair
// test. Returns the mask of those places, bit i for p + i, with p left at
// the block; or 0, with p at the first place not tested. Under Fold the
// caseless positions take either case.
template <class Vec, bool Fold>
uint64_t nextpairs(const PairProbe& probe, const char*& p, const char* last)
{
    constexpr size_t COUNT = 64 / Vec::WIDTH;
    const typename Vec::V want1 = Vec::broadcast(probe.byte1), want2 = Vec::broadcast(probe.byte2);
    const typename Vec::V case1 = Vec::broadcast(probe.case1), case2 = Vec::broadcast(probe.case2);
    for (; last - p >= 64; p += 64) {
        typename Vec::V hits[COUNT];
        for (size_t k = 0; k < COUNT; ++k) {
            typename Vec::V got1 = Vec::load(p + Vec::WIDTH * k + probe.at1);
            typename Vec::V got2 = Vec::load(p + Vec::WIDTH * k + probe.at2);
            if constexpr (Fold) {
                got1 = Vec::either(got1, case1);
                got2 = Vec::either(got2, case2);
            }
            hits[k] = Vec::both(Vec::equal(got1, want1), Vec::equal(got2, want2));
        }
        // One test for the whole block: a rare pair seldom passes at all.
        typename Vec::V any = hits[0];
        for (size_t k = 1; k < COUNT; ++k)
            any = Vec::either(any, hits[k]);
        if (Vec::none(any))
            continue;
        uint64_t mask = 0;
        for (size_t k = 0; k < COUNT; ++k)
            mask |= Vec::bits(hits[k]) << (Vec::WIDTH * k);
        return mask;
    }
    return 0;
}

#if defined(VEMDA_WIDESCAN)
// nextpairs on 32-byte vectors, in wide_avx2.cpp.
template <bool Fold>
uint64_t widepairs(const PairProbe& probe, const char*& p, const char* last);
#endif

} // namespace vemda::quarn
