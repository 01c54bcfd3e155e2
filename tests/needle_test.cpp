// SPDX-License-Identifier: MIT
#include "quarn/needle.h"
#include "tests/kit/gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace vemda::quarn;

namespace {

// Whether the literal of pos lies at at in text, whole.
bool liesat(const std::vector<Needle::Pos>& pos, std::string_view text, size_t at)
{
    if (at + pos.size() > text.size())
        return false;
    for (size_t k = 0; k < pos.size(); ++k) {
        auto c = static_cast<uint8_t>(text[at + k]);
        if (pos[k].caseless ? (c | 0x20) != pos[k].byte : c != pos[k].byte)
            return false;
    }
    return true;
}

// A watch over text: from p to end, looking at the bytes from from on. The
// bytes looked for are carriage return, Ctrl-Z, "&" and under nul NUL. An "&"
// with no newline just before it and one in the 64 bytes before that (all
// inside the text) begins no piece: it may be passed over or shown.
struct WatchCase {
    std::string_view text;
    size_t p, from, end;
    bool nul;

    // Random places in text.
    static WatchCase draw(std::string_view text, Gen& gen)
    {
        bool nul = gen.below(2) == 0;
        size_t p = gen.below(text.size() + 1);
        size_t from = p + gen.below(text.size() - p + 1);
        size_t end = from + gen.below(text.size() - from + 1);
        return {text, p, from, end, nul};
    }
    bool looked(size_t at) const
    {
        char c = text[at];
        return at >= from && (c == '\r' || c == '\x1a' || c == '&' || (nul && c == '\0'));
    }
    bool passable(size_t at) const
    {
        return text[at] == '&' && at >= 64 && text[at - 1] != '\n' &&
               text.substr(at - 64, 64).find('\n') != std::string_view::npos;
    }
    // The first byte that the watch must show, or end.
    size_t must() const
    {
        for (size_t at = from; at < end; ++at)
            if (looked(at) && !passable(at))
                return at;
        return end;
    }
    SpanStops stops() const { return {text.data(), text.data() + from, nul}; }
    std::string what() const
    {
        return "from " + std::to_string(p) + "/" + std::to_string(from) + " to " + std::to_string(end) + " in '" +
               std::string(text) + "'";
    }
    // What the watch found, given where the first hit lies (end if none): a
    // hit, or none, with nothing before it that must be shown; or a byte
    // looked for, with no hit before it and none that must be shown.
    void check(const HitOrStop& s, size_t hit) const
    {
        const char* b = text.data();
        size_t first = must();
        if (s.stop == nullptr) {
            EXPECT_EQ(s.hit - b, static_cast<ptrdiff_t>(hit)) << what();
            EXPECT_GT(static_cast<ptrdiff_t>(first), std::min(s.hit - b, static_cast<ptrdiff_t>(end - 1))) << what();
        } else {
            auto q = static_cast<size_t>(s.stop - b);
            EXPECT_TRUE(q < end && looked(q)) << q << " " << what();
            EXPECT_LE(q, first) << what();
            EXPECT_LE(q, hit) << what();
        }
    }
};

TEST(Needle, FindsTheFirstPlaceAPlainSearchFinds)
{
    // Both ways of testing many places at once, and the way from one rare
    // byte to the next ("z"), near the ends and with hits in the same block.
    Gen gen(3);
    auto any = [&](size_t n) { return gen.below(n); };
    const std::string alphabet = "eeetthhzZE \n";
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<Needle::Pos> pos;
        std::string lower;
        for (size_t k = 0, m = 1 + any(5); k < m; ++k) {
            char c = alphabet[any(alphabet.size())];
            bool caseless = c >= 'a' && c <= 'z' && any(3) == 0;
            pos.push_back({static_cast<uint8_t>(c), caseless});
            lower += c;
        }
        std::string text;
        for (size_t k = 0, n = any(300); k < n; ++k)
            text += alphabet[any(alphabet.size())];
        auto matches = [&](size_t at) {
            for (size_t k = 0; k < pos.size(); ++k) {
                char c = text[at + k];
                if (pos[k].caseless ? (c | 0x20) != lower[k] : c != lower[k])
                    return false;
            }
            return true;
        };
        size_t want = text.size();
        for (size_t at = 0; at + pos.size() <= text.size() && want == text.size(); ++at)
            if (matches(at))
                want = at;
        size_t from = any(text.size() + 1);
        size_t wantfrom = text.size();
        for (size_t at = from; at + pos.size() <= text.size() && wantfrom == text.size(); ++at)
            if (matches(at))
                wantfrom = at;
        for (bool wide : {false, true}) {
            Needle needle(pos, wide);
            const char* b = text.data();
            const char* e = b + text.size();
            EXPECT_EQ(needle.find(b, e) - b, static_cast<ptrdiff_t>(want)) << "'" << lower << "' in '" << text << "'";
            EXPECT_EQ(needle.find(b + from, e) - b, static_cast<ptrdiff_t>(wantfrom)) << lower << " from " << from;
        }
    }
}

TEST(Needle, WatchFindsTheFirstHitOrByteToLookAt)
{
    // Texts long enough for the blocks of 64, with the bytes looked for
    // (see WatchCase) near the ends of blocks and next to hits.
    Gen gen(11);
    auto any = [&](size_t n) { return gen.below(n); };
    const std::string rare("&\r\x1a\0\n", 5);
    int watched = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        // Lines of a few bytes, or long ones.
        const std::string common = any(2) == 0 ? "eeethhhtTE  \n\n" : "eeethhhtTE  ";
        // Now and then a literal that holds an "&" before the position its
        // search reads first ("R&D").
        std::string literal = any(4) == 0 ? std::vector<std::string>{"e&t", "te&h", "h&&e"}[any(3)] : "";
        for (size_t k = 0, m = 1 + any(6); literal.empty() && k < m; ++k)
            literal += "ethTE&"[any(6)];
        std::vector<Needle::Pos> pos;
        for (char c : literal)
            pos.push_back({static_cast<uint8_t>(c), c >= 'a' && any(3) == 0});
        std::string text;
        size_t often = 1 + any(40);  // one byte in so many is a rare one
        for (size_t k = 0, n = any(500); k < n; ++k)
            text += any(often) == 0 ? rare[any(rare.size())] : common[any(common.size())];
        for (size_t k = any(8); k > 0 && literal.size() <= text.size(); --k)
            text.replace(any(text.size() - literal.size() + 1), literal.size(), literal);
        WatchCase c = WatchCase::draw(text, gen);
        size_t hit = c.end;
        for (size_t at = c.p; at < c.end && hit == c.end; ++at)
            if (liesat(pos, std::string_view(text).substr(0, c.end), at))
                hit = at;
        for (bool wide : {false, true}) {
            Needle needle(pos, wide);
            if (!needle.watches())
                continue;
            ++watched;
            SCOPED_TRACE("needle " + literal);
            c.check(needle.watch(text.data() + c.p, text.data() + c.end, c.stops()), hit);
        }
    }
    EXPECT_GT(watched, 5000);  // the search that watches was taken

    // A literal at the start of a block whose "&", read in the block before
    // (its search reads the "t" first), is the last byte that block looks at.
    std::vector<Needle::Pos> pos{{'e', false}, {'&', false}, {'t', false}};
    std::string text = std::string(64, 'x') + "e&t" + std::string(64, 'x');
    for (bool wide : {false, true}) {
        Needle needle(pos, wide);
        ASSERT_TRUE(needle.watches());
        HitOrStop s = needle.watch(text.data(), text.data() + text.size(), {text.data(), text.data(), false});
        EXPECT_EQ(s.hit - text.data(), 64);
        EXPECT_EQ(s.stop, nullptr);
    }
}

TEST(Needle, SetWatchFindsTheFirstHitOrByteToLookAt)
{
    // As the watch of one needle, for four to six needles of three to five
    // bytes, some with an "&" in them.
    Gen gen(13);
    auto any = [&](size_t n) { return gen.below(n); };
    const std::string rare("&\r\x1a\0\n", 5);
    for (int trial = 0; trial < 5000; ++trial) {
        const std::string common = any(2) == 0 ? "eeethhhtTE  \n\n" : "eeethhhtTE  ";
        std::vector<std::vector<Needle::Pos>> wanted(4 + any(3));
        std::vector<std::string> literals;
        std::vector<Needle> needles;
        for (auto& pos : wanted) {
            std::string literal;
            for (size_t k = 0, m = 3 + any(3); k < m; ++k)
                literal += "ethTE&"[any(6)];
            for (char c : literal)
                pos.push_back({static_cast<uint8_t>(c), c >= 'a' && any(3) == 0});
            literals.push_back(literal);
            needles.emplace_back(pos);
        }
        std::string text;
        size_t often = 1 + any(40);
        for (size_t k = 0, n = any(500); k < n; ++k)
            text += any(often) == 0 ? rare[any(rare.size())] : common[any(common.size())];
        for (size_t k = any(8); k > 0; --k) {
            const std::string& literal = literals[any(literals.size())];
            if (literal.size() <= text.size())
                text.replace(any(text.size() - literal.size() + 1), literal.size(), literal);
        }
        WatchCase c = WatchCase::draw(text, gen);
        size_t hit = c.end, which = 0;
        for (size_t at = c.p; at < c.end && hit == c.end; ++at)
            for (size_t k = 0; k < wanted.size() && hit == c.end; ++k)
                if (liesat(wanted[k], std::string_view(text).substr(0, c.end), at)) {
                    hit = at;
                    which = k;
                }
        NeedleSet set(needles);
        size_t by = SIZE_MAX;
        HitOrStop s = set.watch(text.data() + c.p, text.data() + c.end, c.stops(), by);
        c.check(s, hit);
        if (s.stop == nullptr && hit < c.end) {
            EXPECT_EQ(by, which) << c.what();
        }
    }
}

TEST(Needle, SetFindsTheFirstPlaceOfAnyNeedle)
{
    // Four to ten needles of three to six bytes, some caseless, that share
    // their first bytes now and then; texts long enough for the test of
    // many places at once, with hits near the ends and close together.
    Gen gen(5);
    auto any = [&](size_t n) { return gen.below(n); };
    const std::string alphabet = "abAB\xe1 \n";
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<std::vector<Needle::Pos>> wanted(4 + any(7));
        std::vector<Needle> needles;
        for (auto& pos : wanted) {
            for (size_t k = 0, m = 3 + any(4); k < m; ++k) {
                char c = alphabet[any(alphabet.size())];
                bool caseless = (c == 'a' || c == 'b') && any(3) == 0;
                pos.push_back({static_cast<uint8_t>(c), caseless});
            }
            needles.emplace_back(pos);
        }
        std::string text;
        for (size_t k = 0, n = any(400); k < n; ++k)
            text += alphabet[any(alphabet.size())];
        auto lies = [&](const std::vector<Needle::Pos>& pos, size_t at) { return liesat(pos, text, at); };
        size_t from = any(text.size() + 1);
        size_t want = text.size(), which = 0;
        for (size_t at = from; at < text.size() && want == text.size(); ++at)
            for (size_t k = 0; k < wanted.size() && want == text.size(); ++k)
                if (lies(wanted[k], at)) {
                    want = at;
                    which = k;
                }
        NeedleSet set(needles);
        NeedleSet::Found got = set.find(text.data() + from, text.data() + text.size());
        EXPECT_EQ(got.at - text.data(), static_cast<ptrdiff_t>(want)) << "from " << from << " in '" << text << "'";
        if (want < text.size()) {
            EXPECT_EQ(got.which, which) << "at " << want;
        }
    }
}

} // namespace
