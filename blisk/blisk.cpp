// SPDX-License-Identifier: MIT
#include "blisk/blisk.h"

#include "common/bytes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <bit>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vemda::blisk {

const Program BLISK{"blisk", "blisk last change 10/2/89", helpscreen};

void helpscreen(TextOut& out)
{
    static constexpr std::array<std::string_view, 9> lines{
        "blisk -- check text file for non-printing or bad chars",
        "          or line too long",
        "     author: Jelvane",
        "     last change: 10/2/89\n",
        "     usage: blisk filename\n",
        "     input: file",
        "     output: screen\n",
        "     options: -v show version and quit",
        "\t      -? show help and quit",
    };
    writehelp(out, lines);
}

namespace {

constexpr std::array<std::string_view, 32> CTRLNAMES{
    "nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "ht",  "lf",  "vt", "ff", "cr", "so", "si",
    "dle", "dc1", "dc2", "dc3", "dc4", "nak", "syn", "etb", "can", "em",  "sub", "esc", "fs", "gs", "rs", "us",
};

// The characters of the line before its first NUL.
std::string_view lengthof(std::string_view line) { return line.substr(0, strnlen(line.data(), line.size())); }

// The characters within the line's length, less a final newline.
std::string_view textof(std::string_view line)
{
    line = lengthof(line);
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

void checkline(std::string_view line, int64_t lineno, ChunkOut& out)
{
    if (chkline(line, lineno, out))
        showline(line, lineno, out);
}

// The set bits of x.
unsigned bitcount(uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<unsigned>((x * 0x0101010101010101) >> 56);
}

// Passes over the lines from p on that need no report, 64 bytes at a time:
// no bad byte but their newline, and at most MAXLEN bytes with it. Returns
// where the first line that may need one begins, or the line open where
// fewer than 64 bytes are left; adds the lines passed over to lineno.
const char* skipclean(const char* p, const char* stop, int64_t& lineno)
{
    const char* line = p;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' '), del = _mm_set1_epi8(0x7f), nlv = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    // The newlines of the blocks passed over, counted in byte lanes: each
    // block adds at most 4 to a lane, so the lanes are summed every 63 blocks.
    __m128i lanes = zero;
    int inlanes = 0;
    auto sumlanes = [&] {
        __m128i sums = _mm_sad_epu8(lanes, zero);
        lineno += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
        lanes = zero;
        inlanes = 0;
    };
    for (; stop - p >= 64; p += 64) {
        uint64_t nl = 0, bad = 0;
        __m128i newlines = zero;
        for (int k = 0; k < 4; ++k) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            // Signed, the bytes from 0x80 on are below the blank too.
            __m128i odd = _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
            __m128i isnl = _mm_cmpeq_epi8(v, nlv);
            bad |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_andnot_si128(isnl, odd))))
                   << (16 * k);
            nl |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(isnl))) << (16 * k);
            newlines = _mm_sub_epi8(newlines, isnl);
        }
        // Only the lines that end before the first bad byte are passed over.
        if (bad != 0)
            nl &= (bad & (0 - bad)) - 1;
        // A line between two newlines of a block is shorter than MAXLEN; the
        // first may be longer, and so may one without a newline here.
        size_t first = nl != 0 ? static_cast<size_t>(std::countr_zero(nl)) + 1 : 64;
        if (static_cast<size_t>(p - line) + first > MAXLEN)
            break;
        if (nl != 0)
            line = p + 64 - std::countl_zero(nl);
        if (bad != 0) {
            lineno += bitcount(nl);
            break;
        }
        lanes = _mm_add_epi8(lanes, newlines);
        if (++inlanes == 63)
            sumlanes();
    }
    sumlanes();
#else
    (void)stop;
    (void)lineno;
#endif
    return line;
}

// Closes the file on every way out of the run.
struct FileDesc {
    int fd;
    ~FileDesc() { ::close(fd); }
};

} // namespace

const char* findbad(const char* p, const char* end)
{
    // Eight bytes at a time, in memory order: a byte below 0x20 borrows into
    // its high bit when 0x20 is taken from it; a byte of 0x7F or more has its
    // high bit set, or gains it when 1 is added. Borrows and carries only run
    // upwards from a marked byte, so the lowest mark is the first bad byte.
    for (; end - p >= 8; p += 8) {
        uint64_t w = load64le(p);
        uint64_t marks = (((w - bytewise(0x20)) & ~w) | ((w + bytewise(1)) | w)) & bytewise(0x80);
        if (marks != 0)
            return p + firstbyte(marks);
    }
    for (; p < end; ++p)
        if (badchar(sbyte(*p)))
            return p;
    return end;
}

size_t bmsg(int8_t c, char (&name)[NAMEBUF])
{
    std::string_view text;
    if (c < 0) {
        char* stop = std::to_chars(name, name + NAMEBUF, static_cast<int>(c)).ptr;
        std::memcpy(stop, " dec", 5);
        return static_cast<size_t>(stop - name) + 4;
    }
    if (c < 32)
        text = CTRLNAMES[static_cast<size_t>(c)];
    else if (c == 127)
        text = "del";
    else
        text = "bmsg err";
    std::memcpy(name, text.data(), text.size());
    name[text.size()] = '\0';
    return text.size();
}

int chkline(std::string_view line, int64_t lineno, ChunkOut& chunkout)
{
    std::string_view text = textof(line);
    int bad = findbad(text.data(), text.data() + text.size()) != text.data() + text.size() ? 1 : 0;
    line = lengthof(line);
    if (line.size() > MAXLEN) {
        chunkout.number(lineno);
        chunkout.text().put(": <line too long>");
        chunkout.text().put(line);
    }
    return bad;
}

void showline(std::string_view line, int64_t lineno, ChunkOut& chunkout)
{
    static_assert(LINEMAX * NAMEBUF + 1 <= TextOut::BLOCK);
    std::string_view text = textof(line);
    chunkout.number(lineno);
    TextOut& out = chunkout.text();
    out.put(": ");
    // Each character becomes at most "<" name ">", NAMEBUF bytes.
    char* const start = out.reserve(text.size() * NAMEBUF + 1);
    char* dst = start;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* bad = findbad(p, end);
        dst = std::copy(p, bad, dst);
        if (bad == end)
            break;
        char name[NAMEBUF];
        size_t n = bmsg(sbyte(*bad), name);
        *dst++ = '<';
        dst = std::copy(name, name + n, dst);
        *dst++ = '>';
        p = bad + 1;
    }
    *dst++ = '\n';
    out.commit(static_cast<size_t>(dst - start));
}

int64_t checkfile(TextIn& in, ChunkOut& out)
{
    int64_t lineno = 0;
    char piece[LINEMAX];
    for (;;) {
        TextIn::Window w = in.window();
        if (w.size == 0)
            return lineno;
        const char* p = w.data;
        const char* const stop = w.data + w.size;
        while (p < stop) {
            p = skipclean(p, stop, lineno);
            if (p == stop)
                break;
            size_t avail = static_cast<size_t>(stop - p);
            // Most lines are printable and short: their first bad byte is the
            // newline, within MAXLEN, and they need no report.
            const char* limit = p + std::min(avail, MAXLEN);
            const char* bad = findbad(p, limit);
            if (bad < limit && *bad == '\n') {
                ++lineno;
                p = bad + 1;
                continue;
            }
            size_t span = std::min(avail, LINEMAX);
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', span));
            if (!nl && span < LINEMAX)
                break;  // the line goes on in the next block
            size_t n = nl ? static_cast<size_t>(nl - p) + 1 : span;
            checkline({p, n}, ++lineno, out);
            p += n;
        }
        in.consume(static_cast<size_t>(p - w.data));
        if (p < stop) {
            size_t n = in.getpiece(piece, LINEMAX);
            checkline({piece, n}, ++lineno, out);
        }
    }
}

void run(const Program& prog, Streams io, int argc, const char* const argv[])
{
    scanwhole(argc, argv, prog, io.out);
    if (argc < 2)
        showhelp(prog, io.out);
    // Only ever opened for reading; a directory opens but is no text file.
    int fd = ::open(argv[1], O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fatalmsg("blisk: can't open input file\n");
    FileDesc file{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        fatalmsg("blisk: can't open input file\n");
    TextIn in(fd);
    auto makework = []() -> ChunkWork {
        return [](TextIn& chunk, const ChunkFacts&, ChunkOut& out) { return ChunkCount{checkfile(chunk, out), 0}; };
    };
    runpipeline(in, {LINEMAX, false, 0}, pipelinesetup(prog, io.err), makework, io.out);
}

} // namespace vemda::blisk
