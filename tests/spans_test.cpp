// SPDX-License-Identifier: MIT
#include "quarn/spans.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace vemda::quarn;

namespace {

TEST(Spans, LazyspanEndsBeforeTheLinesTheCleaningWouldChange)
{
    // The span is the whole lines before the last, and stops before a line
    // that holds a carriage return or Ctrl-Z, and the line before it too
    // (after a dropped carriage return at a line start, an "&" would
    // continue it); before a joined line and the line it joins; under nonul
    // before a line with a NUL.
    struct Case {
        std::string text;
        bool nonul;
        size_t span;
    } cases[] = {
        {"ab\ncd\nef\ngh\n", false, 9},
        {"ab\ncd\r\nef\ngh\n", false, 3},
        {"ab\ncd\n\r&x\nef\n", false, 3},
        {"ab\ncd\n\x1a" "ef\ngh\n", false, 3},
        {"\rab\ncd\nef\n", false, 0},
        {"ab\r\ncd\nef\n", false, 0},
        {"ab\ncd\n&x\nef\ngh\n", false, 3},
        {std::string("ab\nc\0d\nef\ngh\n", 13), true, 3},
        {std::string("ab\nc\0d\nef\ngh\n", 13), false, 10},
        {"ab\ncd&\nef\ngh\n", false, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lazyspan(c.text.data(), c.text.size(), c.nonul), c.span) << c.text;
}

} // namespace
