// SPDX-License-Identifier: MIT
// The replaced allocator of allocfail.h, alone in its file so that no other
// code sees its new and delete inlined together.
#include "tests/kit/allocfail.h"

#include <atomic>
#include <cstdlib>
#include <new>

using namespace vemda;

namespace {

// operator new has no parameters to carry these: allocations still allowed
// before the failures begin (NEVER: no failures), and allocations made.
std::atomic<long> allowed{NEVER};
std::atomic<long> made{0};

} // namespace

void failallocationsafter(long n) { allowed.store(n); }

long allocationsmade() { return made.load(); }

void* operator new(size_t n)
{
    long left = allowed.load();
    if (left == 0)
        throw std::bad_alloc();
    if (left > 0)
        allowed.store(left - 1);
    made.fetch_add(1);
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
