#include "memio.h"
#include "textout.h"

#include <gtest/gtest.h>

namespace {

TEST(TextOut, Numbers)
{
    struct {
        int64_t n;
        int width;
        std::string text;
    } cases[] = {
        {0, 0, "0"},       {42, 0, "42"},     {-7, 0, "-7"},       {79, 4, "0079"},
        {0, 4, "0000"},    {-5, 4, "-005"},   {12345, 4, "12345"}, {-32768, 4, "-32768"},
        {INT64_MIN, 0, "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        std::string got;
        TextOut out(memsink(got));
        out.putnum(c.n, c.width);
        out.flush();
        EXPECT_EQ(got, c.text);
    }
}

TEST(TextOut, LargeWritesKeepTheirOrder)
{
    std::string got;
    TextOut out(memsink(got));
    std::string big(3 * TextOut::BLOCK + 5, 'b');
    out.put('a');
    out.put(big);
    out.put('c');
    out.flush();
    EXPECT_EQ(got, "a" + big + "c");
}

TEST(TextOut, AFailedWriteThrowsAtOnceAndEveryFlushAfter)
{
    int calls = 0;
    TextOut out([&calls](const char*, size_t) {
        ++calls;
        return false;
    });
    out.put("x");
    EXPECT_THROW(out.flush(), WriteError);
    out.put("y");
    EXPECT_THROW(out.flush(), WriteError);
    EXPECT_THROW(out.close(), WriteError);
    EXPECT_EQ(calls, 1);
}

TEST(TextOut, ALargeWriteThatFailsThrows)
{
    TextOut out([](const char*, size_t) { return false; });
    EXPECT_THROW(out.put(std::string(TextOut::BLOCK + 1, 'z')), WriteError);
}

TEST(TextOut, CloseWritesWhatIsBufferedThenEndsTheStreamOnce)
{
    std::string got;
    int closes = 0;
    TextOut out(memsink(got), [&closes, &got] {
        EXPECT_EQ(got, "abc");
        ++closes;
        return true;
    });
    out.put("abc");
    out.close();
    out.close();
    EXPECT_EQ(closes, 1);
}

TEST(TextOut, AFailedCloseIsAWriteError)
{
    std::string got;
    TextOut out(memsink(got), [] { return false; });
    out.put("abc");
    EXPECT_THROW(out.close(), WriteError);
    EXPECT_EQ(got, "abc");
}

} // namespace
