// SPDX-License-Identifier: MIT
#include "quarn/bufscan.h"

#include "common/bytes.h"
#include "common/contline.h"
#include "common/linescan.h"
#include "common/clean.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vemda::quarn {

namespace {

// stops, bit i for p[i], without the "&"s that a watch's look passes over.
uint64_t looked(uint64_t stops, const char* p, const Needle::Lookout& look)
{
    for (uint64_t rest = stops; rest != 0; rest &= rest - 1) {
        const char* q = p + std::countr_zero(rest);
        // "&" is common in some text, and seldom begins a piece.
        if (*q == '&' && q - look.begin >= 64 && q[-1] != '\n' && bytemask(q - 64, '\n') != 0)
            stops &= ~(uint64_t{1} << (q - p));
    }
    return stops;
}

size_t linestart(const char* p, size_t x)
{
    const void* nl = memrchr(p, '\n', x);
    return nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : 0;
}

} // namespace

size_t plainlines(const char* p, size_t n)
{
    // The first troubled position x names the first line that is not plain:
    // a NUL, a newline followed by "&", the 134th character of a line without
    // its newline, or the last byte (its follower is not in the buffer).
    if (n == 0)
        return 0;
    size_t x = n - 1;
    ptrdiff_t last = -1;  // the last newline before the current block
    uint64_t carry = 0;   // the block before ended in a newline
    char tail[64];
    for (size_t b = 0; b < n; b += 64) {
        const char* q = p + b;
        size_t len = std::min<size_t>(64, n - b);
        uint64_t valid = ~uint64_t{0};
        if (len < 64) {
            std::memset(tail, 'x', sizeof tail);
            std::memcpy(tail, q, len);
            q = tail;
            valid = (uint64_t{1} << len) - 1;
        }
        uint64_t nl = bytemask(q, '\n') & valid;
        uint64_t nul = bytemask(q, '\0') & valid;
        uint64_t cont = ((nl << 1) | carry) & bytemask(q, '&') & valid;
        size_t t = n;
        if (nul)
            t = b + static_cast<size_t>(std::countr_zero(nul));
        if (cont)
            t = std::min(t, b + static_cast<size_t>(std::countr_zero(cont)) - 1);
        ptrdiff_t firstnl = nl ? static_cast<ptrdiff_t>(b) + std::countr_zero(nl) : static_cast<ptrdiff_t>(b + len);
        if (firstnl - last > PIECEMAX)
            t = std::min(t, static_cast<size_t>(last + PIECEMAX));
        if (t < n) {
            x = std::min(x, t);
            break;
        }
        if (nl)
            last = static_cast<ptrdiff_t>(b) + 63 - std::countl_zero(nl);
        carry = nl >> 63;
    }
    return linestart(p, x);
}

size_t StopScan::find(size_t from, size_t to)
{
    for (size_t a = from; a < to;) {
        size_t at = a + nextstop(p_ + a, to - a, nonul_);
        if (at == to)
            break;
        if (p_[at] == '\0')
            return linestart(p_, at);
        // From a carriage return's line on, the bytes are not their own
        // cleaned text; and with the line before too, which an "&" after a
        // dropped carriage return at the line start would continue.
        if (p_[at] != '&')
            return at > 0 ? linestart(p_, at - 1) : 0;
        if (at > 0) {
            if (const void* nl = memrchr(p_ + seen_, '\n', at - seen_))
                ls_ = static_cast<size_t>(static_cast<const char*>(nl) - p_) + 1;
            seen_ = at;
            if ((at - ls_) % PIECEMAX == 0)
                return at == ls_ ? linestart(p_, at - 1) : ls_;
        }
        a = at + 1;
    }
    return SIZE_MAX;
}

size_t lazyreach(const char* p, size_t n)
{
    // A window that begins inside a long line is left to the record reader a
    // piece at a time: looking for its end would cost the whole window again
    // for every piece.
    if (std::memchr(p, '\n', std::min<size_t>(n, PIECEMAX)) == nullptr)
        return 0;
    return linestart(p, n - 1);
}

size_t lazyspan(const char* p, size_t n, bool nonul)
{
    size_t e = lazyreach(p, n);
    if (e == 0)
        return 0;
    // Stretches that double in length keep the work in proportion to the span
    // found, where the reader takes many Records one by one.
    StopScan stops(p, nonul);
    for (size_t from = 0, len = 256; from <= e; from += len, len *= 2) {
        size_t to = std::min(e + 1, from + len);  // an "&" at e would continue the line before e
        if (size_t j = stops.find(from, to); j != SIZE_MAX)
            return j;
        if (to == e + 1)
            break;
    }
    return e;
}

namespace {

// The Records of the lines in [p, end): one for each 134 characters begun.
size_t pieces(const char* p, const char* end)
{
    size_t count = 0;
    while (p < end) {
        auto nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* le = nl ? nl + 1 : end;
        count += (static_cast<size_t>(le - p) + PIECEMAX - 1) / PIECEMAX;
        p = le;
    }
    return count;
}

#if defined(__SSE2__)
// The scans of countrecords at one vector width.
struct LineScans {
    const char* (*shortlines)(const char* p, const char* end, size_t& newlines);
    void (*tally)(const char* p, const char* end, LineTally& t);
    size_t (*newlines)(const char* p, size_t n);
};

size_t narrowcountnl(const char* p, size_t n) { return bytecount<Vec16>(p, n, '\n'); }

const LineScans& linescans([[maybe_unused]] bool wide)
{
    static const LineScans narrow{shortlines<Vec16>, linetally<Vec16>, narrowcountnl};
#if defined(VEMDA_WIDESCAN)
    static const LineScans broad{wideshortlines, widelinetally, widecountnl};
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (wide && avx2)
        return broad;
#endif
    return narrow;
}

// The Records of the lines in [p, end), p a line start: the newlines where no
// line is longer than a piece.
size_t tallied(const char* p, const char* end, const LineScans& scans)
{
    LineTally t;
    scans.tally(p, end, t);
    return t.widest <= PIECEMAX && t.run < PIECEMAX ? t.newlines + (t.run > 0) : pieces(p, end);
}
#endif

} // namespace

size_t countrecords(const char* p, size_t n, [[maybe_unused]] bool wide)
{
#if defined(__SSE2__)
    const LineScans& scans = linescans(wide);
    if (n <= static_cast<size_t>(PIECEMAX)) {
        // No line here is longer than a piece: a Record ends at each newline,
        // and at the end.
        return scans.newlines(p, n) + (n > 0 && p[n - 1] != '\n');
    }
    // Below this the lanes' set-up costs more than they save.
    constexpr size_t SHORTSPAN = 1024;
    if (n <= SHORTSPAN)
        return tallied(p, p + n, scans);
    // Where lines are short, the newlines are counted in byte lanes, and each
    // one ends a Record. After a run that may be part of a long line, a few
    // thousand bytes, to a line end, are tallied a block at a time: lines
    // about a piece long often follow one another.
    constexpr size_t TALLYSPAN = 4096;
    const char* end = p + n;
    size_t count = 0;
    for (const char* from = p;;) {
        size_t newlines = 0;
        const char* at = scans.shortlines(from, end, newlines);
        count += newlines;
        auto back = static_cast<const char*>(memrchr(from, '\n', static_cast<size_t>(at - from)));
        const char* ls = back ? back + 1 : from;  // the start of the line at at
        const char* to = end;
        if (static_cast<size_t>(end - at) > TALLYSPAN)
            if (auto nl = static_cast<const char*>(std::memchr(at + TALLYSPAN, '\n', static_cast<size_t>(end - at) - TALLYSPAN)))
                to = nl + 1;
        count += tallied(ls, to, scans);
        if (to == end)
            return count;
        from = to;
    }
#else
    return pieces(p, p + n);
#endif
}

namespace {

// Bytes of ordinary text, the most common first: the rarest positions of a
// needle filter best.
constexpr std::string_view BYTEORDER =
    " etinaos\nrdlc.u0fhmp-gb21S,364)(79:+T5y/wCv_k8AERIBx*DOLPFMN;=UG[]'><qjJ\"@$#Hz}{WX|VKY`ZQ%~^\\!&?";
constexpr size_t RAREFROM = BYTEORDER.find('z');  // from here on a byte is seldom seen within a line

// How rare a needle position is: its place in BYTEORDER, past it when absent.
size_t rarity(const Needle::Pos& ps)
{
    auto place = [](char c) { return std::min(BYTEORDER.find(c), BYTEORDER.size()); };
    auto byte = static_cast<char>(ps.byte);
    return ps.caseless ? std::min(place(byte), place(foldchar(byte))) : place(byte);
}

bool posmatch(const Needle::Pos& ps, char b)
{
    auto u = static_cast<uint8_t>(b);
    return ps.caseless ? (u | CASEBIT) == ps.byte : u == ps.byte;
}

} // namespace

Needle::Needle(std::vector<Pos> pos, [[maybe_unused]] bool wide) : pos_(std::move(pos))
{
    // The rarest pair of positions, and among those not side by side when
    // the needle has any: neighbours in text go together ("th", "he").
    size_t m = pos_.size();
    rare2_ = m - 1;
    size_t best = 0;
    bool apart = false;
    for (size_t i = 0; i < m; ++i)
        for (size_t j = i + 1; j < m; ++j) {
            size_t score = rarity(pos_[i]) + rarity(pos_[j]);
            bool far = j - i >= 2;
            if ((far && !apart) || (far == apart && score > best)) {
                best = score;
                apart = far;
                bool first = rarity(pos_[i]) >= rarity(pos_[j]);
                rare1_ = first ? i : j;
                rare2_ = first ? j : i;
            }
        }
    const Pos& a = pos_[rare1_];
    const Pos& z = pos_[rare2_];
    skip_ = !a.caseless && rarity(a) >= RAREFROM;
    auto casebit = [](const Pos& ps) { return static_cast<char>(ps.caseless ? CASEBIT : 0); };
    probe_ = {rare1_, rare2_, static_cast<char>(a.byte), static_cast<char>(z.byte), casebit(a), casebit(z)};
#if defined(__SSE2__)
    const bool fold = a.caseless || z.caseless;
    pairs_ = fold ? nextpairs<Vec16, true, false> : nextpairs<Vec16, false, false>;
    watch_ = fold ? nextpairs<Vec16, true, true> : nextpairs<Vec16, false, true>;
#if defined(VEMDA_WIDESCAN)
    // Chosen once: the processor is asked when the needle is made.
    if (wide && __builtin_cpu_supports("avx2")) {
        pairs_ = fold ? widepairs<true, false> : widepairs<false, false>;
        watch_ = fold ? widepairs<true, true> : widepairs<false, true>;
    }
#endif
    if (byrarest())
        watch_ = nullptr;
#endif
}

size_t Needle::rareness() const { return rarity(pos_[rare1_]) + (rare2_ != rare1_ ? rarity(pos_[rare2_]) : 0); }

bool Needle::at(const char* p) const
{
    for (size_t i = 0; i < pos_.size(); ++i)
        if (!posmatch(pos_[i], p[i]))
            return false;
    return true;
}

const char* Needle::find(const char* p, const char* end) const
{
    size_t m = pos_.size();
    if (static_cast<size_t>(end - p) < m)
        return end;
    const char* last = end - m;  // the last place the literal can start
    if (byrarest()) {
        // From one rarest byte to the next: the library's search is faster
        // than a test of every place when they are far apart.
        const Pos& a = pos_[rare1_];
        for (const char* q = p + rare1_; q <= last + rare1_;) {
            auto h = static_cast<const char*>(std::memchr(q, a.byte, static_cast<size_t>(last + rare1_ + 1 - q)));
            if (h == nullptr)
                break;
            if (at(h - rare1_))
                return h - rare1_;
            q = h + 1;
        }
        return end;
    }
    if (pairs_ != nullptr)
        if (const char* h = pairscan(p, last))
            return h;
    for (; p <= last; ++p)
        if (at(p))
            return p;
    return end;
}

const char* Needle::pairscan(const char*& p, const char* last) const
{
    uint64_t none = 0;
    for (uint64_t mask; (mask = pairs_(probe_, p, last, false, none)) != 0; p += 64)
        for (; mask != 0; mask &= mask - 1)
            if (const char* h = p + std::countr_zero(mask); at(h))
                return h;
    return nullptr;
}

Needle::Sighting Needle::watchplaces(const char* p, const char* to, const char* stopsfrom, const char* last,
                                     bool nul) const
{
    for (; p < to; ++p) {
        if (p >= stopsfrom && stopbyte(*p, nul))
            return {nullptr, p};
        if (p <= last && at(p))
            return {p, nullptr};
    }
    return {nullptr, nullptr};
}

Needle::Sighting Needle::watch(const char* p, const char* end, const Lookout& look) const
{
    size_t m = pos_.size();
    // Before from the bytes have been looked at: only the search goes there,
    // up to the places whose literal would reach from.
    if (look.from > p) {
        const char* upto = std::min(end, look.from + (m - 1));
        if (const char* h = find(p, upto); h != upto)
            return {h, nullptr};
        if (look.from >= end)
            return {end, nullptr};
        p = look.from;
    }
    if (static_cast<size_t>(end - p) < m) {
        const char* q = p + nextstop(p, static_cast<size_t>(end - p), look.nul);
        return q < end ? Sighting{nullptr, q} : Sighting{end, nullptr};
    }
    const char* last = end - m;  // the last place the literal can start
    const size_t at1 = probe_.at1;
    // The pair test's reads see the bytes from p + at1 on; the ones before
    // are looked at here.
    Sighting s = watchplaces(p, std::min(end, p + at1), p, last, look.nul);
    if (s.hit != nullptr || s.stop != nullptr)
        return s;
    for (uint64_t mask, stops; (mask = watch_(probe_, p, last, look.nul, stops)) != 0 || stops != 0; p += 64) {
        stops = stops != 0 ? looked(stops, p + at1, look) : 0;
        // The first stop, counted from p, is at1 or more places on, maybe
        // past this block: the places up to it are all tested first.
        size_t first = stops != 0 ? at1 + static_cast<size_t>(std::countr_zero(stops)) : SIZE_MAX;
        for (; mask != 0; mask &= mask - 1) {
            auto i = static_cast<size_t>(std::countr_zero(mask));
            if (i >= first)
                break;
            if (at(p + i))
                return {p + i, nullptr};
        }
        if (stops != 0) {
            s = watchplaces(p + 64, p + first, end, last, look.nul);
            return s.hit != nullptr ? s : Sighting{nullptr, p + first};
        }
    }
    // Fewer than 64 places are left, and the bytes from p + at1 on.
    s = watchplaces(p, end, std::min(end, p + at1), last, look.nul);
    return s.hit != nullptr || s.stop != nullptr ? s : Sighting{end, nullptr};
}

bool NeedleSet::fits([[maybe_unused]] const std::vector<const Needle*>& needles)
{
#if defined(VEMDA_WIDESCAN)
    // Below this many, a pair test for each needle costs less.
    constexpr size_t FEWEST = 4;
    return needles.size() >= FEWEST && __builtin_cpu_supports("avx2") &&
           std::all_of(needles.begin(), needles.end(), [](const Needle* n) { return n->size() >= 3; });
#else
    return false;
#endif
}

NeedleSet::NeedleSet(std::vector<Needle> needles) : needles_(std::move(needles)), shortest_(SIZE_MAX), longest_(0)
{
    for (size_t k = 0; k < needles_.size(); ++k) {
        shortest_ = std::min(shortest_, needles_[k].size());
        longest_ = std::max(longest_, needles_[k].size());
        auto bit = static_cast<uint8_t>(1u << (k % 8));
        for (size_t j = 0; j < 3; ++j) {
            const Needle::Pos& ps = needles_[k].pos(j);
            for (uint8_t b : {ps.byte, static_cast<uint8_t>(ps.caseless ? ps.byte & ~CASEBIT : ps.byte)}) {
                probe_.low[j][b & 0x0f] |= bit;
                probe_.high[j][b >> 4] |= bit;
            }
        }
    }
}

size_t NeedleSet::lying(const char* h, const char* end, uint8_t bucket) const
{
    for (size_t k = 0; k < needles_.size(); ++k)
        if ((bucket >> (k % 8) & 1) != 0 && needles_[k].size() <= static_cast<size_t>(end - h) && needles_[k].at(h))
            return k;
    return SIZE_MAX;
}

NeedleSet::Found NeedleSet::find(const char* p, const char* end) const
{
    if (static_cast<size_t>(end - p) < shortest_)
        return {end, 0};
#if defined(VEMDA_WIDESCAN)
    const char* last = end - shortest_;
    uint8_t buckets[64];
    uint64_t none = 0;
    for (uint64_t mask; (mask = wideprefixes<false>(probe_, p, last, buckets, false, none)) != 0; p += 64)
        for (; mask != 0; mask &= mask - 1) {
            auto i = static_cast<size_t>(std::countr_zero(mask));
            if (size_t k = lying(p + i, end, buckets[i]); k != SIZE_MAX)
                return {p + i, k};
        }
#endif
    // The last few places: each needle on its own.
    Found first{end, 0};
    for (size_t k = 0; k < needles_.size(); ++k)
        if (const char* h = needles_[k].find(p, end); h < first.at)
            first = {h, k};
    return first;
}

Needle::Sighting NeedleSet::watch(const char* p, const char* end, const Needle::Lookout& look, size_t& which) const
{
    // Before from the bytes have been looked at: only the search goes there,
    // for the needles that begin before from.
    if (look.from > p) {
        const char* upto = std::min(end, look.from + (longest_ - 1));
        if (Found f = find(p, upto); f.at != upto && f.at < look.from) {
            which = f.which;
            return {f.at, nullptr};
        }
        if (look.from >= end)
            return {end, nullptr};
        p = look.from;
    }
#if defined(VEMDA_WIDESCAN)
    if (static_cast<size_t>(end - p) >= shortest_) {
        const char* last = end - shortest_;
        uint8_t buckets[64];
        for (uint64_t mask, stops; (mask = wideprefixes<true>(probe_, p, last, buckets, look.nul, stops)) != 0 || stops != 0;
             p += 64) {
            stops = stops != 0 ? looked(stops, p, look) : 0;
            // The places up to the first stop are tested first.
            size_t first = stops != 0 ? static_cast<size_t>(std::countr_zero(stops)) : 64;
            for (; mask != 0; mask &= mask - 1) {
                auto i = static_cast<size_t>(std::countr_zero(mask));
                if (i >= first)
                    break;
                if (size_t k = lying(p + i, end, buckets[i]); k != SIZE_MAX) {
                    which = k;
                    return {p + i, nullptr};
                }
            }
            if (stops != 0)
                return {nullptr, p + first};
        }
    }
#endif
    // Fewer than 64 places are left: one at a time.
    for (; p < end; ++p) {
        if (stopbyte(*p, look.nul))
            return {nullptr, p};
        if (size_t k = lying(p, end, 0xff); k != SIZE_MAX) {
            which = k;
            return {p, nullptr};
        }
    }
    return {end, nullptr};
}

ByteSet::ByteSet(const bool (&member)[256])
{
    std::copy(std::begin(member), std::end(member), member_);
    for (int c = 0; c < 256; ++c) {
        if (!member_[c] || (c > 0 && member_[c - 1]))
            continue;
        int e = c;
        while (e + 1 < 256 && member_[e + 1])
            ++e;
        if (ranges_ < MAXRANGES) {
            lo_[ranges_] = static_cast<uint8_t>(c);
            span_[ranges_] = static_cast<uint8_t>(e - c);
        }
        ranges_ = std::min(ranges_ + 1, MAXRANGES + 1);
    }
}

const char* ByteSet::find(const char* p, const char* end) const
{
#if defined(__SSE2__)
    if (ranges_ <= MAXRANGES) {
        // c is in [lo, lo+span] when c - lo, wrapped, is at most span.
        __m128i lo[MAXRANGES], span[MAXRANGES];
        for (int r = 0; r < ranges_; ++r) {
            lo[r] = _mm_set1_epi8(static_cast<char>(lo_[r]));
            span[r] = _mm_set1_epi8(static_cast<char>(span_[r]));
        }
        for (; end - p >= 16; p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i in = _mm_setzero_si128();
            for (int r = 0; r < ranges_; ++r) {
                __m128i d = _mm_sub_epi8(v, lo[r]);
                in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(d, span[r]), d));
            }
            if (int mask = _mm_movemask_epi8(in); mask != 0)
                return p + std::countr_zero(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; p < end; ++p)
        if (member_[static_cast<uint8_t>(*p)])
            return p;
    return end;
}

} // namespace vemda::quarn
