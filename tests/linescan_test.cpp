// SPDX-License-Identifier: MIT
#include "common/linescan.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vemda;

namespace {

size_t bymemchr(const std::string& s, size_t from)
{
    const void* nl = from < s.size() ? std::memchr(s.data() + from, '\n', s.size() - from) : nullptr;
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - s.data()) : s.size();
}

// Every newline of buffers of every length up to a few blocks, asked for from
// every offset in turn, and from offsets that jump forward and back.
TEST(Linescan, NewlineScanAgreesWithMemchr)
{
    Gen gen(7);
    for (size_t len = 0; len < 300; ++len) {
        for (int density : {2, 30, 1000}) {
            std::string s(len, 'x');
            for (char& c : s)
                if (gen.chance(static_cast<size_t>(density)))
                    c = '\n';
            NewlineScan scan(s.data(), s.size());
            for (size_t from = 0; from <= len; ++from)
                ASSERT_EQ(scan.next(from), bymemchr(s, from)) << len << " " << from;
            for (int k = 0; k < 50; ++k) {
                size_t from = gen.below(len + 1);
                ASSERT_EQ(scan.next(from), bymemchr(s, from)) << len << " jump " << from;
            }
        }
    }
}

} // namespace
