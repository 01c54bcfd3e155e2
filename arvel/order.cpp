#include "order.h"

#include "cmdline.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr uint64_t LOW7 = 0x7f7f7f7f7f7f7f7fu;
constexpr uint64_t HIGHS = 0x8080808080808080u;
constexpr uint64_t WORD = 8;

// Stored Records may be read a word at a time (RecordStore::SLACK).
uint64_t loadword(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The high bit of each byte of w that is 0, and no other bit.
uint64_t zerobytes(uint64_t w) { return ~(((w & LOW7) + LOW7) | w | LOW7); }

// Each byte "a" to "z" of w made upper case, every other byte left alone.
uint64_t foldword(uint64_t w)
{
    uint64_t low = w & LOW7;
    uint64_t from_a = low + 0x1f1f1f1f1f1f1f1fu;  // high bit where low >= 'a'
    uint64_t past_z = low + 0x0505050505050505u;  // high bit where low > 'z'
    uint64_t lower = from_a & ~past_z & ~w & HIGHS;
    return w - (lower >> 2);
}

// The offset within its word of the first byte, in memory order, marked in mask.
size_t firstmarked(uint64_t mask)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(mask)) / 8;
    else
        return static_cast<size_t>(std::countl_zero(mask)) / 8;
}

// The bits of the first m bytes of a word, in memory order (m < 8).
uint64_t firstbytes(size_t m)
{
    if constexpr (std::endian::native == std::endian::little)
        return (uint64_t{1} << (8 * m)) - 1;
    else
        return ~(~uint64_t{0} >> (8 * m));
}

int16_t bytediff(char x, char y, bool fold)
{
    if (fold) {
        x = foldchar(x);
        y = foldchar(y);
    }
    return static_cast<int16_t>(sbyte(x) - sbyte(y));
}

// A word at a time while both Records agree and a goes on.
template <bool Fold>
int16_t linecmp_(const char* a, const char* b)
{
    for (size_t i = 0;; i += WORD) {
        uint64_t wa = loadword(a + i);
        uint64_t wb = loadword(b + i);
        uint64_t end = zerobytes(wa);
        if constexpr (Fold) {
            wa = foldword(wa);
            wb = foldword(wb);
        }
        uint64_t stop = (wa ^ wb) | end;
        if (stop == 0)
            continue;
        size_t k = i + firstmarked(stop);
        if (a[k] == '\0')
            return b[k] == '\0' ? 0 : -1;
        return bytediff(a[k], b[k], Fold);
    }
}

// The length of a stored Record, or some count of at least limit bytes that
// holds no NUL.
size_t reclen(const char* rec, size_t limit)
{
    for (size_t i = 0;; i += WORD) {
        uint64_t end = zerobytes(loadword(rec + i));
        if (end != 0)
            return i + firstmarked(end);
        if (i + WORD >= limit)
            return i + WORD;
    }
}

// Offsets from to to-1 of two Records that both go on at least that far.
int16_t spancmp(const char* a, const char* b, size_t from, size_t to, bool fold)
{
    for (size_t i = from; i < to; i += WORD) {
        uint64_t wa = loadword(a + i);
        uint64_t wb = loadword(b + i);
        if (fold) {
            wa = foldword(wa);
            wb = foldword(wb);
        }
        uint64_t differ = wa ^ wb;
        if (to - i < WORD)
            differ &= firstbytes(to - i);
        if (differ != 0) {
            size_t k = i + firstmarked(differ);
            return bytediff(a[k], b[k], fold);
        }
    }
    return 0;
}

bool isblank_c(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

int16_t linecmp(const char* a, const char* b, bool fold)
{
    return fold ? linecmp_<true>(a, b) : linecmp_<false>(a, b);
}

int16_t keycmp(const char* a, const char* b, bool fold, const RangeTable& table)
{
    for (int k = 0; k < MAXKEYS && table.kstart[k] != -1; ++k) {
        size_t from = static_cast<size_t>(table.kstart[k] - 1);
        size_t to = static_cast<size_t>(table.kend[k]);  // one past the range's last offset
        if (from >= to)
            continue;
        size_t alen = reclen(a, to);
        size_t blen = reclen(b, to);
        if (alen >= to && blen >= to) {
            if (int16_t r = spancmp(a, b, from, to, fold))
                return r;
            continue;
        }
        // A Record that ends inside the range reads as 0 from its NUL on.
        for (size_t i = from; i < to; ++i) {
            char x = i < alen ? a[i] : '\0';
            char y = i < blen ? b[i] : '\0';
            if (fold ? foldchar(x) != foldchar(y) : x != y)
                return bytediff(x, y, fold);
        }
    }
    return 0;
}

int16_t numkey(const char* rec)
{
    while (isblank_c(*rec))
        ++rec;
    bool negative = *rec == '-';
    if (*rec == '-' || *rec == '+')
        ++rec;
    // Unsigned 16-bit arithmetic keeps the value modulo 65536 however many digits follow.
    uint16_t value = 0;
    for (; *rec >= '0' && *rec <= '9'; ++rec)
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*rec - '0'));
    if (negative)
        value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

int16_t numcmp(const char* a, const char* b)
{
    int16_t ka = numkey(a);
    int16_t kb = numkey(b);
    return static_cast<int16_t>((ka > kb) - (ka < kb));
}

int16_t reccmp(const char* a, const char* b, const Order& order)
{
    int16_t result = order.numeric ? numcmp(a, b)
                     : order.keys  ? keycmp(a, b, order.fold, order.table)
                                   : linecmp(a, b, order.fold);
    return order.reverse ? static_cast<int16_t>(-result) : result;
}

namespace {

// The loops of the Shell sort, with the comparison bound in at compile time so
// that the innermost step makes no indirect call.
template <typename Table, typename Cmp>
void shellsort(Table& tab, int n, Cmp cmp)
{
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0; j -= gap) {
                if (cmp(tab[static_cast<size_t>(j)], tab[static_cast<size_t>(j + gap)]) <= 0)
                    break;
                swaprec(tab, j, j + gap);
            }
}

// A Record with its numeric key, taken once. The loops see the same answers
// as when the key is taken at every comparison, so the order is the same.
struct Keyed {
    int16_t key;
    const char* rec;
};

void numsort(RecTab& tab, int16_t n, bool reverse)
{
    std::array<Keyed, MAXRECS> keyed;
    for (int i = 0; i < n; ++i)
        keyed[static_cast<size_t>(i)] = {numkey(tab[static_cast<size_t>(i)]), tab[static_cast<size_t>(i)]};
    int sign = reverse ? -1 : 1;
    shellsort(keyed, n, [sign](const Keyed& a, const Keyed& b) { return sign * ((a.key > b.key) - (a.key < b.key)); });
    for (int i = 0; i < n; ++i)
        tab[static_cast<size_t>(i)] = keyed[static_cast<size_t>(i)].rec;
}

} // namespace

void sortrecs(RecTab& tab, int16_t n, const Order& order)
{
    if (order.numeric)
        numsort(tab, n, order.reverse);
    else if (order.keys)
        shellsort(tab, n, [&order](const char* a, const char* b) { return reccmp(a, b, order); });
    else if (order.reverse)
        shellsort(tab, n, [fold = order.fold](const char* a, const char* b) { return -linecmp(a, b, fold); });
    else if (order.fold)
        shellsort(tab, n, [](const char* a, const char* b) { return linecmp_<true>(a, b); });
    else
        shellsort(tab, n, [](const char* a, const char* b) { return linecmp_<false>(a, b); });
}
