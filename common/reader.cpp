// SPDX-License-Identifier: MIT
#include "common/reader.h"

#include "common/linescan.h"
#include "common/platform.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 with the GNU compilers the pass may also use the wider registers,
// chosen once when the processor has them.
#if defined(__x86_64__) && defined(__GNUC__)
#define VEMDA_AVX2 1
#include <immintrin.h>
#endif

namespace vemda {

namespace {

constexpr char CTRL_Z = 0x1a;
// Past this many bytes without a newline where a chunk may end, the cut is
// looked for a byte at a time among the pieces of the long line.
constexpr size_t NEWLINESPAN = 64 * 1024;
// The bytes after a chunk's size looked at first for its cut: lines are short.
constexpr size_t CUTLOOK = 4096;
// Input from a pipe or terminal that has waited this long for more goes on
// in a chunk of its own.
constexpr std::chrono::milliseconds PAUSE{10};

// Tells, byte by cleaned byte from a line start, where the pieces of the
// lines begin: after a newline, and after piece bytes without one.
class PieceWalk {
public:
    explicit PieceWalk(size_t piece) : piece_(piece) {}

    // Takes the next kept byte; true when it begins a piece.
    bool begins(char c)
    {
        bool begins = start_ || len_ == piece_;
        start_ = c == '\n';
        len_ = begins ? 1 : len_ + 1;
        if (start_)
            len_ = 0;
        return begins;
    }

private:
    size_t piece_;
    size_t len_ = 0;
    bool start_ = true;
};

// The last place in [ls, to) that begins a piece of the lines starting at ls
// and may begin a chunk, or 0. Carriage returns do not count: the cleaned
// text is what is cut into pieces.
size_t lastpiecestart(const char* p, size_t ls, size_t to, const CutRule& rule)
{
    size_t last = 0;
    PieceWalk walk(rule.piece);
    for (size_t i = ls; i < to; ++i) {
        char c = p[i];
        if (c != '\r' && walk.begins(c) && i > 0 && (!rule.joins || c != '&'))
            last = i;
    }
    return last;
}

// A newline at j may end a chunk: the next kept byte, when it matters, is
// known and does not continue the Record. SIZE_MAX: not known yet.
size_t newlinecut(const char* p, size_t n, size_t j, const CutRule& rule)
{
    if (!rule.joins)
        return j + 1;
    size_t k = j + 1;
    while (k < n && p[k] == '\r')
        ++k;
    if (k == n)
        return SIZE_MAX;
    return p[k] == '&' ? 0 : j + 1;
}

} // namespace

void ChunkBuf::reserve(size_t n)
{
    if (n <= capacity)
        return;
    // Bytes to keep grow by doubling; an empty chunk takes what it is asked,
    // in steps that chunks of about one size share, and gives its old room
    // back first.
    constexpr size_t STEP = 64 * 1024;
    size_t grown = size > 0 ? std::max(n, capacity * 2) : (n + STEP - 1) / STEP * STEP;
    if (size == 0) {
        data.reset();
        capacity = 0;
    }
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (size > 0)
        std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = grown;
}

namespace {

// What the pass learns of the cleaned text so far.
struct PassState {
    ChunkFacts facts;
    size_t out = 0;          // cleaned bytes so far, written over the raw ones
    ptrdiff_t lastnl = -1;   // the last newline of the cleaned text
    uint64_t carry = 0;      // the cleaned text so far ends in a newline
};

// Takes count cleaned bytes at q (count <= 64, q padded to 64 bytes) into the
// facts; nl is their newline mask.
void takeblock(PassState& s, const char* q, size_t count, uint64_t nl)
{
    uint64_t valid = count < 64 ? (uint64_t{1} << count) - 1 : ~uint64_t{0};
    s.facts.nul |= (bytemask(q, '\0') & valid) != 0;
    s.facts.joined |= (((nl << 1) | s.carry) & bytemask(q, '&') & valid) != 0;
}

void takenewlines(PassState& s, size_t count, uint64_t nl, size_t piece)
{
    if (nl != 0) {
        auto first = static_cast<ptrdiff_t>(s.out) + std::countr_zero(nl);
        s.facts.longline |= first - s.lastnl > static_cast<ptrdiff_t>(piece);
        // Lines between two newlines of the block are too short to matter,
        // unless the pieces are shorter than a block.
        if (piece < 64)
            for (uint64_t m = nl & (nl - 1), prev = nl; m != 0; prev = m, m &= m - 1)
                s.facts.longline |= static_cast<size_t>(std::countr_zero(m) - std::countr_zero(prev)) > piece;
        s.lastnl = static_cast<ptrdiff_t>(s.out) + 63 - std::countl_zero(nl);
    }
    s.carry = (nl >> (count - 1)) & 1;
    s.out += count;
}

// Takes a block that needs a closer look: false when it holds a carriage
// return, whose block is then left to the packing loop. Bytes from a Ctrl-Z
// on are not text: where the reader has not cut them off, the chunk ends
// there (n).
bool takespecial(PassState& s, const char* q, size_t b, size_t& n, uint64_t nl, size_t piece)
{
    if (uint64_t z = bytemask(q, CTRL_Z)) {
        n = b + static_cast<size_t>(std::countr_zero(z));
        s.facts.ended = true;
        return false;
    }
    if (bytemask(q, '\r') != 0)
        return false;
    takeblock(s, q, 64, nl);
    takenewlines(s, 64, nl, piece);
    return true;
}

// Plain blocks that each hold a newline, one after another, hold no line
// longer than two blocks: where pieces are at least this long, such a block
// is only counted, and what the pass knows is brought up to date from the
// block before the next one that needs it (catchup).
constexpr size_t COUNTEDPIECE = 127;

// The pass at b after blocks only counted: the last newline, and the byte
// that the carry tells of, lie in the block before b.
void catchup(PassState& s, const char* p, size_t b)
{
    uint64_t nl = bytemask(p + b - 64, '\n');
    s.lastnl = static_cast<ptrdiff_t>(b) - 1 - std::countl_zero(nl);
    s.carry = nl >> 63;
    s.out = b;
}

// The whole 64-byte blocks from where s has got to that need no packing,
// taken into s; returns where they end. Each tests every byte once for a
// newline and for a carriage return, Ctrl-Z, NUL or "&", which need a closer
// look.
#if defined(__SSE2__)
size_t plainblocks128(PassState& s, char* p, size_t& n, size_t piece)
{
    const __m128i nlv = _mm_set1_epi8('\n'), crv = _mm_set1_epi8('\r'), ampv = _mm_set1_epi8('&');
    const __m128i zv = _mm_set1_epi8(CTRL_Z), zero = _mm_setzero_si128();
    const bool counting = piece >= COUNTEDPIECE;
    bool counted = false, lastheld = true;  // the chunk's start counts as a newline
    size_t b = s.out;
    for (; b + 64 <= n; b += 64) {
        uint64_t nl = 0;
        __m128i odd = zero;
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + b + 16 * k));
            nl |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nlv)))) << (16 * k);
            odd = _mm_or_si128(odd, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, crv), _mm_cmpeq_epi8(v, zv)),
                                                 _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, ampv))));
        }
        bool plain = _mm_movemask_epi8(odd) == 0;
        if (plain && nl != 0 && lastheld && counting) {
            counted = true;
            continue;
        }
        if (counted)
            catchup(s, p, b);
        counted = false;
        lastheld = nl != 0;
        if (plain)
            takenewlines(s, 64, nl, piece);
        else if (!takespecial(s, p + b, b, n, nl, piece))
            break;
    }
    if (counted)
        catchup(s, p, b);
    return b;
}
#endif

#if defined(VEMDA_AVX2)
// The same 32 bytes at a time, where the processor has the wider registers.
// A byte needs a closer look when its high half is what a table gives for
// its low half: 0x00, 0x0D, 0x1A and 0x26 are the only such bytes.
__attribute__((target("avx2"))) size_t plainblocks256(PassState& s, char* p, size_t& n, size_t piece)
{
    const __m256i nlv = _mm256_set1_epi8('\n'), highs = _mm256_set1_epi8(static_cast<char>(0xf0));
    const __m256i table = _mm256_setr_epi8(0x00, -1, -1, -1, -1, -1, 0x20, -1, -1, -1, 0x10, -1, -1, 0x00, -1, -1,
                                           0x00, -1, -1, -1, -1, -1, 0x20, -1, -1, -1, 0x10, -1, -1, 0x00, -1, -1);
    auto odd = [&](__m256i v) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi8(_mm256_and_si256(v, highs), _mm256_shuffle_epi8(table, v));
    };
    const bool counting = piece >= COUNTEDPIECE;
    bool counted = false, lastheld = true;  // the chunk's start counts as a newline
    size_t b = s.out;
    for (; b + 64 <= n; b += 64) {
        __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b));
        __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b + 32));
        __m256i any = _mm256_or_si256(odd(lo), odd(hi));
        __m256i nllo = _mm256_cmpeq_epi8(lo, nlv), nlhi = _mm256_cmpeq_epi8(hi, nlv);
        __m256i nlany = _mm256_or_si256(nllo, nlhi);
        bool plain = _mm256_testz_si256(any, any);
        bool holds = !_mm256_testz_si256(nlany, nlany);
        if (plain && holds && lastheld && counting) {
            counted = true;
            continue;
        }
        if (counted)
            catchup(s, p, b);
        counted = false;
        lastheld = holds;
        uint64_t nl = static_cast<uint32_t>(_mm256_movemask_epi8(nllo)) |
                      static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(nlhi))) << 32;
        if (plain)
            takenewlines(s, 64, nl, piece);
        else if (!takespecial(s, p + b, b, n, nl, piece))
            break;
    }
    if (counted)
        catchup(s, p, b);
    return b;
}
#endif

size_t plainblocks(PassState& s, char* p, size_t& n, size_t piece)
{
#if defined(VEMDA_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return plainblocks256(s, p, n, piece);
#endif
#if defined(__SSE2__)
    return plainblocks128(s, p, n, piece);
#else
    size_t b = s.out;
    for (; b + 64 <= n; b += 64) {
        uint64_t nl = bytemask(p + b, '\n');
        if ((bytemask(p + b, '\r') | bytemask(p + b, CTRL_Z) | bytemask(p + b, '\0') | bytemask(p + b, '&')) == 0)
            takenewlines(s, 64, nl, piece);
        else if (!takespecial(s, p + b, b, n, nl, piece))
            break;
    }
    return b;
#endif
}

#if defined(VEMDA_AVX2)
// isclean over the whole 256-byte groups from p: where they end, or SIZE_MAX
// at the first that holds a byte looked for. A table gives, for a
// byte's low half, the one byte below 0x80 with that low half that is looked
// for (0x0D, 0x1A, and 0x00 under nul), or one of 0x80 and above; the table
// gives a byte of 0x80 and above 0. So a byte equals what the table gives for
// it just where it is one looked for: one lookup and one compare for all.
__attribute__((target("avx2"))) size_t isclean256(const char* p, size_t n, bool nul)
{
    const char zero = nul ? '\0' : -1;
    const __m256i table = _mm256_setr_epi8(zero, -1, -1, -1, -1, -1, -1, -1, -1, -1, CTRL_Z, -1, -1, '\r', -1, -1,
                                           zero, -1, -1, -1, -1, -1, -1, -1, -1, -1, CTRL_Z, -1, -1, '\r', -1, -1);
    size_t b = 0;
    for (; b + 256 <= n; b += 256) {
        __m256i any = _mm256_setzero_si256();
        for (size_t k = 0; k < 256; k += 32) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b + k));
            any = _mm256_or_si256(any, _mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(table, v)));
        }
        if (!_mm256_testz_si256(any, any))
            return SIZE_MAX;
    }
    return b;
}

// nextstop by isclean256's lookup, with "&" in the table too.
__attribute__((target("avx2"))) size_t nextstop256(const char* p, size_t n, bool nul)
{
    const char zero = nul ? '\0' : -1;
    const __m256i table = _mm256_setr_epi8(zero, -1, -1, -1, -1, -1, '&', -1, -1, -1, CTRL_Z, -1, -1, '\r', -1, -1,
                                           zero, -1, -1, -1, -1, -1, '&', -1, -1, -1, CTRL_Z, -1, -1, '\r', -1, -1);
    size_t b = 0;
    for (; b + 64 <= n; b += 64) {
        __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b));
        __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + b + 32));
        __m256i f0 = _mm256_cmpeq_epi8(v0, _mm256_shuffle_epi8(table, v0));
        __m256i f1 = _mm256_cmpeq_epi8(v1, _mm256_shuffle_epi8(table, v1));
        __m256i any = _mm256_or_si256(f0, f1);
        if (_mm256_testz_si256(any, any))
            continue;
        auto m = static_cast<uint32_t>(_mm256_movemask_epi8(f0)) |
                 uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(f1))} << 32;
        return b + static_cast<size_t>(std::countr_zero(m));
    }
    while (b < n && !stopbyte(p[b], nul))
        ++b;
    return b;
}
#endif

} // namespace

size_t nextstop(const char* p, size_t n, bool nul)
{
    size_t b = 0;
#if defined(VEMDA_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return nextstop256(p, n, nul);
#endif
    for (; b + 64 <= n; b += 64)
        if (uint64_t m = bytemask(p + b, '\r') | bytemask(p + b, CTRL_Z) | bytemask(p + b, '&') |
                         (nul ? bytemask(p + b, '\0') : 0))
            return b + static_cast<size_t>(std::countr_zero(m));
    while (b < n && !stopbyte(p[b], nul))
        ++b;
    return b;
}

bool isclean(const char* p, size_t n, bool nul)
{
    size_t b = 0;
#if defined(VEMDA_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && (b = isclean256(p, n, nul)) == SIZE_MAX)
        return false;
#endif
    for (; b + 64 <= n; b += 64)
        if ((bytemask(p + b, '\r') | bytemask(p + b, CTRL_Z) | (nul ? bytemask(p + b, '\0') : 0)) != 0)
            return false;
    for (; b < n; ++b)
        if (p[b] == '\r' || p[b] == CTRL_Z || (nul && p[b] == '\0'))
            return false;
    return true;
}

ChunkFacts cleanchunk(ChunkBuf& chunk, size_t piece, size_t from)
{
    PassState s;
    s.out = from;
    s.lastnl = static_cast<ptrdiff_t>(from) - 1;
    s.carry = from > 0;
    char* const p = chunk.data.get();
    size_t n = chunk.size;
    // Text as it mostly is: no carriage return, so nothing moves.
    size_t b = plainblocks(s, p, n, piece);
    // From the first carriage return on, or the last bytes: each block is
    // packed where the cleaned text has got to and looked at there.
    char tail[64];
    for (; b < n; b += 64) {
        size_t len = std::min<size_t>(64, n - b);
        size_t kept = 0;
        for (size_t i = 0; i < len; ++i) {
            char c = p[b + i];
            if (c == CTRL_Z) {
                n = b + i;
                s.facts.ended = true;
                break;
            }
            if (c != '\r')
                p[s.out + kept++] = c;
        }
        if (kept == 0)
            continue;
        std::memset(tail, 'x', sizeof tail);
        std::memcpy(tail, p + s.out, kept);
        uint64_t valid = kept < 64 ? (uint64_t{1} << kept) - 1 : ~uint64_t{0};
        uint64_t nl = bytemask(tail, '\n') & valid;
        takeblock(s, tail, kept, nl);
        takenewlines(s, kept, nl, piece);
    }
    s.facts.longline |= static_cast<ptrdiff_t>(s.out) - 1 - s.lastnl > static_cast<ptrdiff_t>(piece);
    if (s.facts.ended)
        s.facts.endedat = n;
    chunk.size = s.out;
    return s.facts;
}

bool fillchunk(ChunkBuf& chunk)
{
    if (chunk.fd < 0)
        return false;
    chunk.size = 0;
    chunk.reserve(chunk.length);
    while (chunk.size < chunk.length) {
        int64_t got = readat(chunk.fd, chunk.data.get() + chunk.size, chunk.length - chunk.size,
                             chunk.offset + static_cast<int64_t>(chunk.size));
        if (got < 0)
            throw ReadError{};
        if (got == 0)
            break;
        chunk.size += static_cast<size_t>(got);
    }
    chunk.fd = -1;
    return chunk.size < chunk.length;
}

size_t findcut(const char* p, size_t n, size_t from, const CutRule& rule)
{
    from = std::max<size_t>(from, 1);
    if (from > n)
        return SIZE_MAX;
    // Most lines are short: a newline soon after from ends the chunk.
    size_t span = std::min(n, from - 1 + NEWLINESPAN);
    for (size_t q = from - 1; q < span;) {
        const void* nl = std::memchr(p + q, '\n', span - q);
        if (nl == nullptr)
            break;
        auto j = static_cast<size_t>(static_cast<const char*>(nl) - p);
        size_t cut = newlinecut(p, n, j, rule);
        if (cut == SIZE_MAX)
            return SIZE_MAX;
        if (cut != 0)
            return cut;
        q = j + 1;
    }
    if (n - from < NEWLINESPAN)
        return SIZE_MAX;
    // A long line, or many joined ones: the pieces from the start of the line.
    const void* back = memrchr(p, '\n', from);
    size_t ls = back ? static_cast<size_t>(static_cast<const char*>(back) - p) + 1 : 0;
    if (std::memchr(p + ls, '\r', span - ls) == nullptr && std::memchr(p + ls, '\n', span - ls) == nullptr) {
        // No newline and no carriage return from ls to span: the pieces
        // begin every rule.piece bytes.
        size_t at = ls + (from - ls + rule.piece - 1) / rule.piece * rule.piece;
        for (; at < span; at += rule.piece) {
            if (rule.joins && at - from > rule.joinmax)
                return from + rule.joinmax + 1;
            if (!rule.joins || p[at] != '&')
                return at;
        }
    }
    PieceWalk walk(rule.piece);
    size_t since = 0;  // bytes kept from from on
    for (size_t i = ls; i < n; ++i) {
        char c = p[i];
        if (c == '\r')
            continue;
        if (walk.begins(c) && i >= from && (!rule.joins || c != '&'))
            return i;
        // No Record is this long: the program stops before here.
        if (rule.joins && i >= from && ++since > rule.joinmax)
            return i + 1;
    }
    return SIZE_MAX;
}

size_t lastcut(const char* p, size_t n, const CutRule& rule)
{
    if (n == 0)
        return 0;
    size_t to = n;
    size_t before = n;  // the newline that begins the segment lies before here
    for (;;) {
        const void* nl = memrchr(p, '\n', before);
        size_t ls = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : 0;
        if (size_t cut = lastpiecestart(p, ls, to, rule); cut != 0)
            return cut;
        if (nl == nullptr)
            return 0;
        if (!rule.joins)
            return ls;
        to = ls;
        before = ls - 1;
    }
}

Reader::Reader(TextIn& in, CutRule rule, size_t chunksize, bool ranges, std::function<void()> beforewait)
    : in_(in), rule_(rule), chunksize_(chunksize), beforewait_(std::move(beforewait))
{
    FileFacts facts = filefacts(in.fd());
    regular_ = facts.regular;
    pollable_ = facts.known && !regular_;
    pendingat_ = regular_ ? facts.offset : -1;
    if (ranges && regular_) {
        filepos_ = facts.offset;
        filesize_ = facts.size;
        ranges_ = filepos_ >= 0;
    }
}

int64_t Reader::cutnear(int64_t target)
{
    // Most lines are short: a small look finds the cut, and small chunks
    // find theirs in the bytes of the look before.
    const int64_t from = target - 1;
    const size_t first = chunksize_ < CUTLOOK ? NEWLINESPAN : CUTLOOK;
    for (size_t look : {first, NEWLINESPAN}) {
        // The first look may go on in bytes looked at before; the last
        // looks as far as a cut may be from its target.
        auto need = static_cast<int64_t>(look == first ? look / 2 : look);
        if (from < lookat_ || from + need > lookat_ + static_cast<int64_t>(look_.size)) {
            look_.reserve(look);
            int64_t got = readat(in_.fd(), look_.data.get(), look, from);
            look_.size = got > 0 ? static_cast<size_t>(got) : 0;
            lookat_ = from;
            if (got <= 0)
                return -1;
        }
        const char* p = look_.data.get();
        size_t n = look_.size;
        for (auto q = static_cast<size_t>(from - lookat_); q < n;) {
            const void* nl = std::memchr(p + q, '\n', n - q);
            if (nl == nullptr)
                break;
            auto j = static_cast<size_t>(static_cast<const char*>(nl) - p);
            size_t cut = newlinecut(p, n, j, rule_);
            if (cut == SIZE_MAX)
                break;
            if (cut != 0)
                return lookat_ + static_cast<int64_t>(cut);
            q = j + 1;
        }
    }
    return -1;
}

std::optional<Reader::Next> Reader::nextrange(ChunkBuf& chunk)
{
    int64_t target = filepos_ + static_cast<int64_t>(chunksize_);
    int64_t cut = filesize_;
    // Near the end the last range goes to the end as it was when the
    // reading began, and the file is left there.
    bool last = target + static_cast<int64_t>(NEWLINESPAN) > filesize_;
    if (last) {
        ranges_ = false;
        ended_ = true;
        if (!seekto(in_.fd(), filesize_))
            throw ReadError{};
        if (filepos_ >= filesize_)
            return Next::end;
    } else if ((cut = cutnear(target)) < 0) {
        // No line end near the target: the reading in order takes it from here.
        inorder();
        return std::nullopt;
    }
    auto length = static_cast<size_t>(cut - filepos_);
    chunk.size = 0;
    chunk.at = filepos_;
    if (filepos_ >= lookat_ && cut <= lookat_ + static_cast<int64_t>(look_.size)) {
        // A small chunk lies in the bytes looked at: it is read already.
        chunk.fd = -1;
        chunk.reserve(length);
        std::memcpy(chunk.data.get(), look_.data.get() + (filepos_ - lookat_), length);
        chunk.size = length;
    } else {
        chunk.fd = in_.fd();
        chunk.offset = filepos_;
        chunk.length = length;
    }
    filepos_ = cut;
    return last ? Next::last : Next::chunk;
}

void Reader::inorder()
{
    ranges_ = false;
    if (!seekto(in_.fd(), filepos_))
        throw ReadError{};
    pendingat_ = filepos_;
}

void Reader::leave(int64_t offset)
{
    if (regular_ && pendingat_ >= 0)
        seekto(in_.fd(), offset);
}

bool Reader::paused()
{
    if (paused_ || !pollable_ || readable(in_.fd(), 0))
        return paused_;
    // Bytes that come close together go into one chunk; what has waited
    // for more for a while goes on, so that its output is not held back.
    auto waited = std::chrono::steady_clock::now() - since_;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(PAUSE - waited).count();
    paused_ = pendingsize() == 0 || left <= 0 || !readable(in_.fd(), static_cast<int>(left));
    return paused_;
}

bool Reader::readmore()
{
    if (begin_ > 0) {
        // What small chunks left behind moves to the front: little, since
        // more is read only where no cut was found.
        std::memmove(pending_.data.get(), pending(), pendingsize());
        pending_.size -= begin_;
        begin_ = 0;
    }
    // The room grows only when the bytes waiting for their cut fill it: how
    // the input happens to arrive must not decide when memory is taken, so
    // that a program that runs out of it does so at the same place each time.
    pending_.reserve(chunksize_ + TextIn::BLOCK);
    if (pending_.size == pending_.capacity)
        pending_.reserve(pending_.size + TextIn::BLOCK);
    // A chunk's worth and the bytes where its cut most likely is: what lies
    // past the cut is moved to the next chunk's room, so little should.
    size_t want = pending_.size < chunksize_ ? chunksize_ + CUTLOOK - pending_.size : TextIn::BLOCK;
    want = std::min(want, pending_.capacity - pending_.size);
    size_t got = 0;
    try {
        got = in_.readraw(pending_.data.get() + pending_.size, want);
    } catch (const ReadError&) {
        failed_ = ended_ = true;
        return false;
    }
    if (got == 0) {
        ended_ = true;
        return false;
    }
    if (pending_.size == 0)
        since_ = std::chrono::steady_clock::now();
    paused_ = false;
    const char* fresh = pending_.data.get() + pending_.size;
    // A regular file is left to the chunk's pass to end at a Ctrl-Z; from
    // anything else nothing more is read after one.
    if (const void* z = regular_ ? nullptr : std::memchr(fresh, CTRL_Z, got)) {
        got = static_cast<size_t>(static_cast<const char*>(z) - fresh);
        ended_ = true;
    }
    pending_.size += got;
    return !ended_;
}

void Reader::handover(ChunkBuf& chunk, size_t cut)
{
    // The fewer bytes are copied: a chunk shorter than what follows it is
    // copied out, and the reader goes on after it; otherwise what follows
    // goes to chunk's old room, which becomes the reader's. When there is no
    // memory for that, nothing has changed.
    size_t rest = pendingsize() - cut;
    chunk.size = 0;
    chunk.fd = -1;
    if (cut < rest) {
        chunk.reserve(cut);
        std::memcpy(chunk.data.get(), pending(), cut);
        chunk.size = cut;
        begin_ += cut;
    } else {
        chunk.reserve(rest);
        if (rest > 0)
            std::memcpy(chunk.data.get(), pending() + cut, rest);
        chunk.size = rest;
        std::swap(chunk, pending_);
        if (begin_ > 0)
            std::memmove(chunk.data.get(), chunk.data.get() + begin_, cut);
        begin_ = 0;
        chunk.size = cut;
    }
    chunk.at = pendingat_;
    if (pendingat_ >= 0)
        pendingat_ += static_cast<int64_t>(cut);
    pending_.at = -1;
    since_ = std::chrono::steady_clock::now();
}

Reader::Next Reader::next(ChunkBuf& chunk)
{
    if (ranges_)
        if (std::optional<Next> range = nextrange(chunk))
            return *range;
    for (;;) {
        if (pendingsize() > chunksize_) {
            size_t cut = findcut(pending(), pendingsize(), chunksize_, rule_);
            if (cut != SIZE_MAX) {
                handover(chunk, cut);
                return Next::chunk;
            }
        }
        if (ended_) {
            size_t cut = failed_ ? lastcut(pending(), pendingsize(), rule_) : pendingsize();
            if (cut == 0) {
                if (failed_)
                    throw ReadError{};
                return Next::end;
            }
            handover(chunk, cut);
            if (failed_) {
                pending_.size = begin_ = 0;  // an unfinished Record: the error comes next
                return Next::chunk;
            }
            return Next::last;
        }
        if (paused()) {
            if (size_t cut = lastcut(pending(), pendingsize(), rule_); cut != 0) {
                handover(chunk, cut);
                return Next::chunk;
            }
            // Nothing to hand over: what was handed over before goes out
            // before the read waits.
            if (beforewait_)
                beforewait_();
        }
        readmore();
    }
}

} // namespace vemda
