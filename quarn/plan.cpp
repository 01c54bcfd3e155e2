// SPDX-License-Identifier: MIT
#include "quarn/plan.h"

#include "common/bytes.h"
#include "common/contline.h"
#include "quarn/spans.h"

#include <algorithm>
#include <cstring>

namespace vemda::quarn {

const char* Finder::find(const char* pos, const char* end) const
{
    if (bytes)
        return bytes->find(pos, end);
    if (!linestart)
        return needle->find(pos, end);
    // A span holds no joined piece, so a Record begins at pos and at each
    // piece start after it.
    PieceStarts pieces(pos);
    for (const char* h = pos; (h = needle->find(h, end)) != end; ++h)
        if (pieces.begins(h))
            return h;
    return end;
}

HitOrStop Finder::watch(const char* pos, const char* from, const char* end, SpanStops stops) const
{
    if (!linestart)
        return needle->watch(from, end, stops);
    // As find: a hit counts only at a Record start.
    PieceStarts pieces(pos);
    for (const char* h = from;; ++h) {
        HitOrStop s = needle->watch(h, end, stops);
        if (s.stop != nullptr || s.hit == end)
            return s;
        h = s.hit;
        if (pieces.begins(h))
            return s;
        stops.unseen = std::max(stops.unseen, h + 1);  // nothing up to the hit ends the span
    }
}

namespace {

// The longest run of elements, outside closures, that each take one byte or
// one letter in either case: every match holds it.
std::optional<Finder> findliteral(const PatNfa& nfa)
{
    auto single = [&](int k) -> std::optional<Needle::Pos> {
        if (nfa.star.has(k))
            return std::nullopt;
        int count = 0;
        uint8_t byte = 0;
        for (int c = 1; c < 256; ++c)
            if (nfa.accepts[static_cast<size_t>(c)].has(k)) {
                ++count;
                byte = static_cast<uint8_t>(c);
            }
        if (count == 1)
            return Needle::Pos{byte, false};
        char letter = static_cast<char>(byte);
        if (count == 2 && islower_ascii(letter) && nfa.accepts[static_cast<uint8_t>(foldchar(letter))].has(k))
            return Needle::Pos{byte, true};
        return std::nullopt;
    };
    // Of runs equally long, the one with the rarest bytes: '?*q?*z' is
    // searched for its "z".
    auto rareness = [&](int from, int len) {
        std::vector<Needle::Pos> pos;
        for (int k = from; k < from + len; ++k)
            pos.push_back(*single(k));
        return Needle(std::move(pos)).rareness();
    };
    int best = 0, bestlen = 0;
    for (int k = 0, run = 0; k < nfa.n; ++k) {
        run = single(k) ? run + 1 : 0;
        if (run > bestlen || (run == bestlen && run > 0 && rareness(k - run + 1, run) > rareness(best, bestlen))) {
            bestlen = run;
            best = k - run + 1;
        }
    }
    if (bestlen == 0)
        return std::nullopt;
    Finder f;
    std::vector<Needle::Pos> pos;
    f.linestart = nfa.anchored && best == 0;
    bool inner_newline = false;
    for (int k = best; k < best + bestlen; ++k) {
        pos.push_back(*single(k));
        inner_newline |= pos.back().byte == '\n' && k + 1 < best + bestlen;
    }
    f.hit = bestlen == nfa.n && (!nfa.anchored || f.linestart) && !inner_newline ? Hit::Confirmed : Hit::Candidate;
    constexpr size_t MAXOTHERS = 3;
    for (int k = 0; k < nfa.n && f.others.size() < MAXOTHERS; ++k)
        if (auto ps = single(k); ps && !ps->caseless && (k < best || k >= best + bestlen))
            if (f.others.find(static_cast<char>(ps->byte)) == std::string::npos)
                f.others += static_cast<char>(ps->byte);
    f.needle.emplace(std::move(pos));
    return f;
}

// The pattern matches as soon as byte c leaves the start: one element takes
// it and every element after that one may take nothing.
bool matchesat(const PatNfa& nfa, uint8_t c)
{
    for (int k = 0; k < nfa.n; ++k) {
        if (!nfa.start.has(k) || !nfa.accepts[c].has(k))
            continue;
        bool rest = true;
        for (int j = k + 1; j < nfa.n; ++j)
            rest &= nfa.star.has(j);
        if (rest)
            return true;
    }
    return false;
}

// Without an anchor a line stays in the start state, and so cannot match,
// until a byte that some start position takes; worth a search when those
// bytes are rare in text.
std::optional<Finder> findbytes(const PatNfa& nfa)
{
    if (nfa.anchored)
        return std::nullopt;
    bool member[256] = {};
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        const PosSet& acc = nfa.accepts[static_cast<size_t>(c)];
        for (size_t i = 0; i < PosSet::WORDS && !member[c]; ++i)
            member[c] = (acc.w[i] & nfa.start.w[i]) != 0;
        count += member[c];
    }
    for (char c : std::string_view(" etaoinshr"))
        if (member[static_cast<uint8_t>(c)])
            return std::nullopt;
    member[0] = member[1];  // plain lines hold no NUL: it may join a range
    Finder f;
    f.bytes.emplace(member);
    if (!f.bytes->ranged() && count > 64)
        return std::nullopt;
    // Under '[0-9][0-9]*' a line with a digit matches, whatever follows it.
    bool confirmed = true;
    for (int c = 1; c < 256; ++c)
        confirmed &= !member[c] || matchesat(nfa, static_cast<uint8_t>(c));
    f.hit = confirmed ? Hit::Confirmed : Hit::Candidate;
    return f;
}

std::optional<Finder> findfinder(const PatNfa& nfa)
{
    if (nfa.start.has(nfa.n))
        return std::nullopt;  // matches every line
    std::optional<Finder> f = findliteral(nfa);
    return f ? f : findbytes(nfa);
}

} // namespace

Plan makeplan(const Options& opt, const PatTable& table)
{
    Plan plan;
    const auto n = static_cast<int>(table.size());
    // A pattern that matches the empty text at position 0 matches every line.
    bool anyalways = false;
    std::vector<std::optional<Finder>> found;
    for (const auto& m : table) {
        anyalways |= m->nfa().start.has(m->nfa().n);
        found.push_back(findfinder(m->nfa()));
    }
    if (n == 0 || (!opt.all && anyalways)) {
        plan.kind = Plan::Kind::Constant;
        plan.constant = n == 0 ? opt.all : true;
    } else if (!opt.all) {
        bool every = true;
        for (auto& f : found)
            every &= f.has_value();
        if (every) {
            plan.kind = Plan::Kind::Finders;
            for (auto& f : found)
                plan.finders.push_back(std::move(*f));
        } else if (n == 1) {
            plan.kind = Plan::Kind::Scan;
        }
    } else {
        // One pattern's finder picks the lines; the longest literal is the rarest.
        auto worth = [](const std::optional<Finder>& f) { return !f ? 0 : f->needle ? 1 + f->linestart + f->needle->size() : 1; };
        size_t best = 0;
        for (size_t k = 1; k < found.size(); ++k)
            if (worth(found[k]) > worth(found[best]))
                best = k;
        if (found[best]) {
            plan.kind = Plan::Kind::Finders;
            found[best]->hit = Hit::Candidate;  // the other patterns must match too
            plan.finders.push_back(std::move(*found[best]));
        }
    }
    std::vector<const Needle*> needles;
    for (const Finder& f : plan.finders)
        if (f.needle && !f.linestart)
            needles.push_back(&*f.needle);
    if (needles.size() == plan.finders.size() && NeedleSet::fits(needles)) {
        std::vector<Needle> copies;
        for (const Needle* needle : needles)
            copies.push_back(*needle);
        plan.together.emplace(std::move(copies));
    }
    return plan;
}

} // namespace vemda::quarn
