// SPDX-License-Identifier: MIT
// The cut of blocks on 32-byte vectors: this file alone is compiled for AVX2.
#include "colpik/narrowcut.h"

#if !defined(__AVX2__)
#error "narrowcut_avx2.cpp is built with AVX2 enabled"
#endif

namespace vemda::colpik {

template <bool one, bool trim>
char* widecutblocks(const Cuts& cuts, const char* p, size_t end, BlockRun& run, char* dst, size_t room)
{
    return cutblocks<Vec32, one, trim>(cuts, p, end, run, dst, room);
}

template char* widecutblocks<false, false>(const Cuts&, const char*, size_t, BlockRun&, char*, size_t);
template char* widecutblocks<false, true>(const Cuts&, const char*, size_t, BlockRun&, char*, size_t);
template char* widecutblocks<true, false>(const Cuts&, const char*, size_t, BlockRun&, char*, size_t);
template char* widecutblocks<true, true>(const Cuts&, const char*, size_t, BlockRun&, char*, size_t);

} // namespace vemda::colpik
