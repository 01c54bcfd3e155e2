// SPDX-License-Identifier: MIT
#include "common/vecwidth.h"

namespace vemda {

// Asks the processor about AVX2 once and keeps the answer; other builds get false.
bool hasavx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

} // namespace vemda
