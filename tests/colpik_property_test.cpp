// SPDX-License-Identifier: MIT
// Properties of colpik over generated inputs: what it must give back, and
// that nothing is lost or moved.
#include "tests/kit/check.h"
#include "tests/kit/gen.h"
#include "tests/kit/tempfile.h"

#include <gtest/gtest.h>

namespace {

constexpr size_t LINE = 2047;

// Any byte but a newline, carriage return or Ctrl-Z (the text stream's own
// bytes); a NUL one time in nuls when nuls is not 0.
char anybyte(Gen& gen, size_t nuls)
{
    if (nuls != 0 && gen.chance(nuls))
        return '\0';
    for (;;) {
        char c = static_cast<char>(gen.next());
        if (c != '\n' && c != '\r' && c != '\x1a' && c != '\0')
            return c;
    }
}

// A line length near the limits one time in four, else a short one.
size_t linelength(Gen& gen, size_t most)
{
    if (gen.chance(4))
        return most - gen.below(4);
    return gen.below(gen.chance(8) ? most + 1 : 200);
}

TEST(ColpikProperty, GivesBackEveryLineUnder2048)
{
    // Lines of at most 2047 characters with their newline (a last line
    // without one may have 2047 of its own) come back as they are, each up to
    // its first NUL.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Gen gen(seed);
        std::string in, want;
        size_t lines = 200 + gen.below(400);
        for (size_t i = 0; i < lines; ++i) {
            bool last = i + 1 == lines && gen.chance(2);
            std::string text(linelength(gen, last ? LINE : LINE - 1), ' ');
            for (char& c : text)
                c = anybyte(gen, seed % 3 == 0 ? 0 : 300);
            in += text + (last ? "" : "\n");
            want += text.substr(0, text.find('\0')) + "\n";
        }
        Result r = runbinary("colpik", {"1-2047"}, in);
        expectrun(r, want, "", 0);
    }
}

TEST(ColpikProperty, NothingIsLostOrMoved)
{
    // Lines of any length without NUL: every byte but the newlines comes back
    // in order, in output lines of at most 2047 characters, at least one for
    // each input line; and ranges that tile 1-2047 give the same output as
    // 1-2047 itself, carriage returns and NULs included.
    for (uint64_t seed = 100; seed < 110; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Gen gen(seed);
        std::string in, bytes, raw;
        size_t lines = 100 + gen.below(200);
        for (size_t i = 0; i < lines; ++i) {
            std::string text(linelength(gen, gen.chance(3) ? 3 * LINE + 2 : LINE), ' ');
            for (char& c : text)
                c = anybyte(gen, 0);
            in += text + "\n";
            bytes += text;
            raw += text + (gen.chance(5) ? "\r\n" : std::string("\n\0", 2));
        }
        Result r = runbinary("colpik", {"1-2047"}, in);
        EXPECT_EQ(r.code, 0);
        std::string joined;
        size_t outlines = 0;
        for (size_t pos = 0, nl; (nl = r.out.find('\n', pos)) != std::string::npos; pos = nl + 1, ++outlines) {
            EXPECT_LE(nl - pos, LINE);
            joined.append(r.out, pos, nl - pos);
        }
        EXPECT_GE(outlines, lines);
        EXPECT_TRUE(samebytes(joined, bytes));

        Result whole = runbinary("colpik", {"1-2047"}, raw);
        Result tiled = runbinary("colpik", {"1-700", "701-701", "702-2000", "2001-2047"}, raw);
        EXPECT_EQ(whole.code, 0);
        expectrun(tiled, whole);
    }
}

} // namespace
