// SPDX-License-Identifier: MIT
#include "quarn/search.h"

#include "common/contline.h"
#include "common/platform.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vemda::quarn {

Search::Search(const Options& opt, PatTable& table)
    : opt_(opt), nulends_(opt.exclude), table_(table), n_(static_cast<int>(table.size())), plan_(makeplan(opt, table)),
      report_(opt)
{
    ahead_.hits.assign(plan_.finders.size(), nullptr);
}

Search::Held Search::holder(const char* p, const char* h, const char* end)
{
    // Pieces are cut every 134 characters from the line start, and in a span
    // no piece joins the one before; p is a Record start, so also a piece
    // start. The piece holding h ends at a newline within 134 characters of
    // its start, or there.
    const char* back = lastnl(p, h);
    const char* ls = back ? back + 1 : p;
    const char* rs = ls + (h - ls) / PIECEMAX * PIECEMAX;
    const char* nl = nextnl(h, std::min(rs + PIECEMAX, end), end);
    const char* re = nl ? nl + 1 : rs + PIECEMAX;
    // The Record cut out around the hit is one piece of its line.
    assert(p <= rs && rs <= h && h < re && re - rs <= PIECEMAX);
    const char*& nul = ahead_.nul;
    if (plan_.lazy() && !nulends_ && (nul == nullptr || nul < rs)) {
        auto z = static_cast<const char*>(std::memchr(rs, '\0', static_cast<size_t>(end - rs)));
        nul = z ? z : end;
    }
    return {rs, nul != nullptr && nul < re ? nul : re, re};
}

std::pair<const char*, size_t> Search::nexthit(const char* p, const char* end)
{
    if (plan_.together) {
        NeedleSet::Found f = plan_.together->find(p, end);
        return {f.at, f.which};
    }
    const char* hit = end;
    size_t by = 0;
    for (size_t k = 0; k < plan_.finders.size(); ++k) {
        // A finder's hit past the last Record stands until it is reached.
        const char*& next = ahead_.hits[k];
        if (next == nullptr || next < p)
            next = plan_.finders[k].find(p, end);
        if (next < hit) {
            hit = next;
            by = k;
        }
    }
    return {hit, by};
}

[[gnu::always_inline]] inline void Search::take(const char* p, const Held& rec, const char* hit, size_t by)
{
    report_.same(p, rec.start, opt_.exclude);
    std::string_view text(rec.start, static_cast<size_t>(rec.text - rec.start));
    const Finder& f = plan_.finders[by];
    // A pattern whose finder is the only one, or which must match under -a,
    // decides alone when it cannot match.
    bool alone = n_ == 1 || opt_.all;
    bool found = (f.hit == Hit::Confirmed && hit + f.length() <= rec.text) ||
                 ((!alone || f.mayhold(text)) && anyall(text, table_, n_, opt_.all));
    report_.record(rec.start, rec.text, found != opt_.exclude);
}

void Search::finders(const char* p, const char* end)
{
    ahead_.forget();
    while (p < end) {
        auto [hit, by] = nexthit(p, end);
        if (hit == end) {
            report_.same(p, end, opt_.exclude);
            return;
        }
        Held rec = holder(p, hit, end);
        take(p, rec, hit, by);
        p = rec.end;
    }
}

namespace {

// Where a watched search has got to in its lazy span: the Records reported,
// the bytes the finder's pass has shown, and how far the span is known to
// reach. The span ends where StopScan says, at the first byte it stops at;
// the finder's pass shows each such byte before any hit past it.
class SpanCursor {
public:
    SpanCursor(const char* span, size_t reach, bool nulends)
        : record(span), look(span), unseen(span), end(span + reach), span_(span), stops_(span, nulends)
    {
    }

    const char* record;  // the next Record: those before it are reported
    const char* look;    // where the next hit may be, at or after record
    const char* unseen;  // no byte before it ends the span
    const char* end;     // the span's end as far as known, a line start

    // A stop byte the watch showed: where the span ends, or nullptr when the
    // byte ends nothing and the watch goes on from it.
    const char* honour(const char* stop)
    {
        if (const char* e = stopin(stop, stop + 1))
            return e;
        look = stop;
        unseen = stop + 1;
        return nullptr;
    }
    // Neither hit nor stop before end: the span ends there, or sooner where
    // an "&" at end continues the line before it.
    const char* finish()
    {
        const char* e = unseen <= end ? stopin(end, end + 1) : nullptr;
        return e ? e : end;
    }
    // A hit whose Record ends the line before next, the next line's start:
    // the Record holds only if nothing up to next ends the span sooner
    // (lazyspan), which a look ahead tells. Returns where the span ends when
    // that is at or before the hit, else nullptr, end then moved to where the
    // look found the span ends.
    const char* before(const char* hit, const char* next)
    {
        if (unseen > next)
            return nullptr;
        // Many thousand bytes at once, so that hits close together share the look.
        constexpr size_t AHEAD = 16384;
        const char* ahead = std::min(end, std::max(next, hit + AHEAD));
        const char* e = stopin(std::max(unseen, hit + 1), ahead + 1);
        unseen = ahead + 1;
        if (e != nullptr && e <= hit)
            return e;
        if (e != nullptr) {
            // The span ends past the Record: its search goes on up to there.
            end = e;
            unseen = end + 1;
        }
        return nullptr;
    }
    // The Records up to recend reported.
    void passed(const char* recend) { record = look = recend; }

private:
    // Where the span ends for the first stop byte in [from, to), or nullptr.
    const char* stopin(const char* from, const char* to)
    {
        size_t j = stops_.find(static_cast<size_t>(from - span_), static_cast<size_t>(to - span_));
        return j == SIZE_MAX ? nullptr : span_ + j;
    }

    const char* span_;
    StopScan stops_;
};

// The start of the line after the one where the Record that ends at recend
// lies; that line ends before end, a line start.
const char* nextline(const char* recend, const char* end)
{
    if (recend[-1] == '\n')
        return recend;
    return static_cast<const char*>(std::memchr(recend, '\n', static_cast<size_t>(end - recend))) + 1;
}

} // namespace

size_t Search::watched(const char* p, size_t n)
{
    const size_t reach = lazyreach(p, n);
    if (reach == 0)
        return 0;
    ahead_.forget();
    SpanCursor at(p, reach, nulends_);
    for (;;) {
        size_t by = 0;
        SpanStops stops{p, at.unseen, nulends_};
        HitOrStop s = plan_.together ? plan_.together->watch(at.look, at.end, stops, by)
                                     : plan_.finders.front().watch(at.record, at.look, at.end, stops);
        // First the stop the sighting must honour, then the hit's Record.
        const char* spanend = nullptr;
        if (s.stop != nullptr) {
            spanend = at.honour(s.stop);
        } else if (s.hit == at.end) {
            spanend = at.finish();
        } else {
            Held rec = holder(at.record, s.hit, at.end);
            spanend = at.before(s.hit, nextline(rec.end, at.end));
            if (spanend == nullptr) {
                take(at.record, rec, s.hit, by);
                at.passed(rec.end);
            }
        }
        if (spanend != nullptr) {
            // The span ends at a line start within its reach.
            assert(spanend >= at.record && spanend <= p + reach && (spanend == p || spanend[-1] == '\n'));
            report_.same(at.record, spanend, opt_.exclude);
            return static_cast<size_t>(spanend - p);
        }
    }
}

void Search::scan(const char* p, const char* end)
{
    Dfa& dfa = table_[0]->linedfa();
    const char* ls = p;
    while (p < end) {
        int32_t s = Dfa::LINEEND;
        p = dfa.walk(s, p, end);
        if (p == end)
            return;
        if (s == Dfa::LINEEND) {
            ++p;
            report_.record(ls, p, opt_.exclude);
        } else {
            // MATCH or DEAD: the rest of the line cannot change the verdict.
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
            report_.record(ls, p, (s == Dfa::MATCH) != opt_.exclude);
        }
        ls = p;
    }
}

void Search::lines(const char* p, const char* end)
{
    // Whole lines: each Record's end is found by its newline.
    assert(p <= end && (p == end || end[-1] == '\n'));
    switch (plan_.kind) {
    case Plan::Kind::Constant:
        report_.same(p, end, plan_.constant != opt_.exclude);
        return;
    case Plan::Kind::Finders:
        finders(p, end);
        return;
    case Plan::Kind::Scan:
        scan(p, end);
        return;
    case Plan::Kind::PerLine:
        while (p < end) {
            auto le = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
            record({p, static_cast<size_t>(le - p)});
            p = le;
        }
        return;
    }
}

void Search::read(TextIn& in, bool whole, bool fast)
{
    if (fast && whole) {
        // The reader cut the chunk where no Record continues: every whole
        // line of it is a Record of its own.
        TextIn::Window w = in.window();
        if (const void* nl = findlast(w.data, '\n', w.size)) {
            auto n = static_cast<size_t>(static_cast<const char*>(nl) - w.data) + 1;
            lines(w.data, w.data + n);
            in.consume(n);
        }
    }
    char rec[RECBUF];
    int16_t eof = 0;
    for (;;) {
        if (fast) {
            TextIn::Window w = in.window();
            size_t n = span(w.data, w.size);
            // The line after the span is in the buffer, and not joined to it.
            assert(n == 0 || (n < w.size && w.data[n] != '&'));
            if (n > 0) {
                lines(w.data, w.data + n);
                in.consume(n);
            }
        }
        if (fgetsc(rec, in, RECBUF, eof) == nullptr)
            break;
        record({rec, std::strlen(rec)});
    }
}

size_t Search::rawrecords(const char* p, size_t n)
{
    size_t k = 0;
    if (plan_.watched()) {
        k = watched(p, n);
    } else {
        k = span(p, n);
        lines(p, p + k);
    }
    // No Record of the span goes on past it.
    assert(k == 0 || k == n || p[k] != '&');
    // The spans find any byte to clean, but the Records between them are
    // read as they are only where the rest of the chunk has none.
    if (!isclean(p + k, n - k))
        return k;
    TextIn in(p + k, n - k);
    read(in, false, true);
    return n;
}

ChunkCount Search::records(TextIn& in, ChunkOut& out)
{
    report_.start(out);
    read(in, false, false);
    return report_.count();
}

ChunkCount Search::chunk(ChunkText& chunk, ChunkOut& out)
{
    report_.start(out);
    // A lazy plan finds for itself what matters to it in the raw bytes
    // (lazyspan), and has only what it cannot pass over cleaned.
    chunk.take([&](const char* p, size_t n) { return plan_.lazy() ? rawrecords(p, n) : 0; },
               [&](TextIn& text, const ChunkFacts& facts) { read(text, facts.plain(), true); });
    return report_.count();
}

} // namespace vemda::quarn
