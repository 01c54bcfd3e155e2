// SPDX-License-Identifier: MIT
// The pass over clean lines on 32-byte vectors: this file alone is compiled for AVX2.
#include "blisk/cleanscan.h"

#if !defined(__AVX2__)
#error "cleanscan_avx2.cpp is built with AVX2 enabled"
#endif

namespace vemda::blisk {

const char* widepassclean(const char* p, const char* stop, size_t maxlen, int64_t& lineno)
{
    return passclean<Vec32>(p, stop, maxlen, lineno);
}

} // namespace vemda::blisk
