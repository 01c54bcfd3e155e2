// SPDX-License-Identifier: MIT
// The cleaning pass's block loops on 32-byte vectors: this file alone is compiled for AVX2.
#include "common/cleanpass.h"

#if !defined(__AVX2__)
#error "clean_avx2.cpp is built with AVX2 enabled"
#endif

namespace vemda {

size_t wideplainblocks(PassState& s, char* p, size_t& n, size_t piece) { return plainblocks<Vec32>(s, p, n, piece); }
size_t widecleangroups(const char* p, size_t n, bool nul) { return cleangroups<Vec32>(p, n, nul); }
size_t widestopblocks(const char* p, size_t n, bool nul) { return stopblocks<Vec32>(p, n, nul); }

} // namespace vemda
