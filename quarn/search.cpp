// SPDX-License-Identifier: MIT
#include "quarn/search.h"

#include "common/contline.h"

#include <algorithm>
#include <cstring>

namespace vemda::quarn {

Search::Search(const Options& opt, PatTable& table)
    : opt_(opt), table_(table), n_(static_cast<int>(table.size())), plan_(makeplan(opt, table)), report_(opt)
{
    next_.assign(plan_.finders.size(), nullptr);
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
    if (plan_.lazy() && !opt_.exclude && (nul_ == nullptr || nul_ < rs)) {
        auto z = static_cast<const char*>(std::memchr(rs, '\0', static_cast<size_t>(end - rs)));
        nul_ = z ? z : end;
    }
    return {rs, nul_ != nullptr && nul_ < re ? nul_ : re, re};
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
        if (next_[k] == nullptr || next_[k] < p)
            next_[k] = plan_.finders[k].find(p, end);
        if (next_[k] < hit) {
            hit = next_[k];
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
    std::fill(next_.begin(), next_.end(), nullptr);
    nul_ = nullptr;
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

size_t Search::watched(const char* p, size_t n)
{
    const size_t reach = lazyreach(p, n);
    if (reach == 0)
        return 0;
    // The span ends where StopScan says, at the first byte it stops at; the
    // finder's pass shows each such byte before any hit past it. A Record
    // whose hit comes first holds only if nothing up to the next line's
    // first byte ends the span sooner (lazyspan), which a look ahead tells:
    // many thousand bytes at once, so that hits close together share it.
    constexpr size_t AHEAD = 16384;
    StopScan stops(p, opt_.exclude);
    // The first hit from look on, or byte that ends the span, and the finder of the hit.
    auto sight = [&](const char* at, const char* look, const char* end, SpanStops spanstops) {
        size_t by = 0;
        HitOrStop s = plan_.together ? plan_.together->watch(look, end, spanstops, by)
                                     : plan_.finders.front().watch(at, look, end, spanstops);
        return std::pair{s, by};
    };
    const char* end = p + reach;  // the span's end as far as known, a line start
    const char* at = p;           // the next Record
    const char* look = p;         // where the next hit may be
    const char* seen = p;         // no byte before it ends the span
    nul_ = nullptr;
    for (;;) {
        auto [s, by] = sight(at, look, end, {p, seen, opt_.exclude});
        size_t j = SIZE_MAX;  // where the span ends
        if (s.stop != nullptr) {
            auto q = static_cast<size_t>(s.stop - p);
            if ((j = stops.find(q, q + 1)) == SIZE_MAX) {
                look = s.stop;
                seen = s.stop + 1;
                continue;
            }
        } else if (s.hit == end) {
            // The finder looked up to end; an "&" there would continue the line before it.
            auto e = static_cast<size_t>(end - p);
            if (seen <= end)
                j = stops.find(e, e + 1);
            if (j == SIZE_MAX)
                j = e;
        } else {
            Held rec = holder(at, s.hit, end);
            // The next line's start: the hit's line ends before end, which is a line start.
            const char* next = rec.end;
            if (next[-1] != '\n')
                next = static_cast<const char*>(std::memchr(next, '\n', static_cast<size_t>(end - next))) + 1;
            if (seen <= next) {
                const char* ahead = std::min(end, std::max(next, s.hit + AHEAD));
                j = stops.find(static_cast<size_t>(std::max(seen, s.hit + 1) - p), static_cast<size_t>(ahead - p) + 1);
                seen = ahead + 1;
            }
            if (j == SIZE_MAX || p + j > s.hit) {
                take(at, rec, s.hit, by);
                at = look = rec.end;
                if (j == SIZE_MAX)
                    continue;
                // The span ends past the Record: its search goes on up to there.
                end = p + j;
                seen = end + 1;
                continue;
            }
        }
        report_.same(at, p + j, opt_.exclude);
        return j;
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
        if (const void* nl = memrchr(w.data, '\n', w.size)) {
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
    size_t from = 0;
    if (plan_.lazy()) {
        // A lazy plan finds for itself what matters to it in the raw bytes
        // (lazyspan), and has only what it cannot pass over cleaned.
        from = rawrecords(chunk.raw(), chunk.rawsize());
        if (from == chunk.rawsize())
            return report_.count();
    }
    TextIn& text = chunk.text(from);
    read(text, chunk.facts().plain(), true);
    return report_.count();
}

} // namespace vemda::quarn
