// SPDX-License-Identifier: MIT
#include "arvel/order.h"

#include "common/bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace vemda::arvel {

namespace {

constexpr uint64_t WORD = 8;

int16_t bytediff(char x, char y, bool fold)
{
    if (fold) {
        x = foldchar(x);
        y = foldchar(y);
    }
    return static_cast<int16_t>(sbyte(x) - sbyte(y));
}

// Offsets from to to-1 of two Records that both go on at least that far: a
// word at a time while whole words fit, then byte by byte, so nothing past
// offset to-1 is read.
template <bool Fold>
int16_t spancmp(const char* a, const char* b, size_t from, size_t to)
{
    size_t i = from;
    for (; i + WORD <= to; i += WORD) {
        uint64_t wa = load64le(a + i);
        uint64_t wb = load64le(b + i);
        if constexpr (Fold) {
            wa = foldword(wa);
            wb = foldword(wb);
        }
        if (uint64_t differ = wa ^ wb) {
            size_t k = i + firstbyte(differ);
            return bytediff(a[k], b[k], Fold);
        }
    }
    for (; i < to; ++i)
        if (Fold ? foldchar(a[i]) != foldchar(b[i]) : a[i] != b[i])
            return bytediff(a[i], b[i], Fold);
    return 0;
}

// linecmp over Records whose lengths are known.
template <bool Fold>
int16_t linecmplen(const char* a, size_t alen, const char* b, size_t blen)
{
    size_t both = std::min(alen, blen);
    if (int16_t r = spancmp<Fold>(a, b, 0, both))
        return r;
    if (alen <= blen)
        return alen == blen ? 0 : -1;  // a ends first: it comes first, whatever b holds
    return bytediff(a[both], '\0', Fold);  // b ends first: a's next byte decides, signed
}

} // namespace

int16_t linecmp(const char* a, const char* b, bool fold)
{
    size_t alen = std::strlen(a);
    size_t blen = std::strlen(b);
    return fold ? linecmplen<true>(a, alen, b, blen) : linecmplen<false>(a, alen, b, blen);
}

namespace {

// keycmp over Records whose lengths are known.
template <bool Fold>
int16_t keycmplen(const char* a, size_t alen, const char* b, size_t blen, const RangeTable& table)
{
    const size_t shorter = std::min(alen, blen);
    const size_t longer = std::max(alen, blen);
    for (int k = 0; k < MAXKEYS && table.kstart[k] != -1; ++k) {
        size_t from = static_cast<size_t>(table.kstart[k] - 1);
        size_t to = static_cast<size_t>(table.kend[k]);  // one past the range's last offset
        size_t both = std::min(shorter, to);            // where both Records still have bytes
        if (from < both)
            if (int16_t r = spancmp<Fold>(a, b, from, both))
                return r;
        // From the shorter Record's NUL on it reads as 0; the longer one has
        // a byte of its own there, never 0.
        size_t p = std::max(from, shorter);
        if (p < to && p < longer)
            return alen < blen ? bytediff('\0', b[p], Fold) : bytediff(a[p], '\0', Fold);
    }
    return 0;
}

} // namespace

int16_t keycmp(const char* a, const char* b, bool fold, const RangeTable& table)
{
    size_t alen = std::strlen(a);
    size_t blen = std::strlen(b);
    return fold ? keycmplen<true>(a, alen, b, blen, table) : keycmplen<false>(a, alen, b, blen, table);
}

int16_t numkey(const char* rec)
{
    while (isspace_ascii(*rec))
        ++rec;
    bool negative = *rec == '-';
    if (*rec == '-' || *rec == '+')
        ++rec;
    // Unsigned 16-bit arithmetic keeps the value modulo 65536 however many digits follow.
    uint16_t value = 0;
    for (; isdigit_ascii(*rec); ++rec)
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

// Sorts a copy of the table whose slots carry what the comparison needs of
// each Record, taken once. The loops see the same answers as when that is
// taken at every comparison, so the order is the same.
template <typename Slot, typename Make, typename Cmp>
void sortslots(RecTab& tab, int16_t n, Make make, Cmp cmp)
{
    // On the heap: a full table of slots would take over a hundred KB of stack.
    std::vector<Slot> slots;
    slots.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        slots.push_back(make(tab[static_cast<size_t>(i)]));
    shellsort(slots, n, cmp);
    for (int i = 0; i < n; ++i)
        tab[static_cast<size_t>(i)] = slots[static_cast<size_t>(i)].rec;
}

struct Keyed {
    const char* rec;
    int16_t key;
};

// A Record with its length and its first eight key columns as one number
// that orders as the columns do (each byte moved from signed to unsigned
// order, the first one highest); Records whose numbers differ need no look at
// their bytes.
struct KeySlot {
    const char* rec;
    size_t len;
    uint64_t prefix;
};

// The number of key columns of the table.
size_t keywidth(const RangeTable& table)
{
    size_t width = 0;
    for (int k = 0; k < MAXKEYS && table.kstart[k] != -1; ++k)
        width += static_cast<size_t>(std::max(0, table.kend[k] - table.kstart[k] + 1));
    return width;
}

KeySlot keyslot(const char* rec, const RangeTable& table, bool fold)
{
    KeySlot slot{rec, std::strlen(rec), 0};
    int taken = 0;
    for (int k = 0; k < MAXKEYS && table.kstart[k] != -1 && taken < 8; ++k)
        for (int col = table.kstart[k]; col <= table.kend[k] && taken < 8; ++col, ++taken) {
            auto i = static_cast<size_t>(col - 1);
            char c = i < slot.len ? rec[i] : '\0';
            if (fold)
                c = foldchar(c);
            slot.prefix |= uint64_t{static_cast<uint8_t>(c ^ 0x80)} << (56 - 8 * taken);
        }
    return slot;
}

template <bool Fold>
void keysort(RecTab& tab, int16_t n, const RangeTable& table, int sign)
{
    const bool whole = keywidth(table) <= 8;  // the prefix is the whole key
    sortslots<KeySlot>(
        tab, n, [&table](const char* rec) { return keyslot(rec, table, Fold); },
        [sign, whole, &table](const KeySlot& a, const KeySlot& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix ? -sign : sign;
            return whole ? 0 : sign * keycmplen<Fold>(a.rec, a.len, b.rec, b.len, table);
        });
}

// The first eight bytes of a Record as one number that orders as they do
// (each byte moved from signed to unsigned order, the first one highest);
// folded under -f. Its NUL, and what lies past it, reads as 0x80, which no
// byte of a Record gives.
uint64_t lineprefix(const char* rec, bool fold)
{
    uint64_t prefix = bytewise(0x80);
    for (int i = 0; i < 8 && rec[i] != '\0'; ++i)
        prefix ^= uint64_t{static_cast<uint8_t>(fold ? foldchar(rec[i]) : rec[i])} << (56 - 8 * i);
    return prefix;
}

// True when the Record ends within its prefix.
bool endsin(uint64_t prefix)
{
    uint64_t x = prefix ^ bytewise(0x80);  // a zero byte where the prefix holds the end
    return ((x - bytewise(1)) & ~x & bytewise(0x80)) != 0;
}

// linecmp's sign from the prefixes. The end reads as 0, between the bytes
// 255 and 1 in signed order, which is linecmp's answer except where a ends
// first: then a comes first even before a byte above 127.
template <bool Fold>
int prefixcmp(const char* a, uint64_t pa, size_t alen, const char* b, uint64_t pb, size_t blen)
{
    if (pa == pb)
        return endsin(pa) ? 0 : linecmplen<Fold>(a + 8, alen - 8, b + 8, blen - 8);
    int shift = 56 - (std::countl_zero(pa ^ pb) & ~7);  // the first byte that differs
    if (((pa >> shift) & 0xff) == 0x80)
        return -1;
    return pa < pb ? -1 : 1;
}

struct LineSlot {
    const char* rec;
    uint64_t prefix;
    size_t len;
};

template <bool Fold>
void linesort(RecTab& tab, int16_t n, int sign)
{
    sortslots<LineSlot>(
        tab, n, [](const char* rec) { return LineSlot{rec, lineprefix(rec, Fold), std::strlen(rec)}; },
        [sign](const LineSlot& a, const LineSlot& b) {
            return sign * prefixcmp<Fold>(a.rec, a.prefix, a.len, b.rec, b.prefix, b.len);
        });
}

} // namespace

void sortrecs(RecTab& tab, int16_t n, const Order& order)
{
    const int sign = order.reverse ? -1 : 1;
    if (order.numeric) {
        sortslots<Keyed>(
            tab, n, [](const char* rec) { return Keyed{rec, numkey(rec)}; },
            [sign](const Keyed& a, const Keyed& b) { return sign * ((a.key > b.key) - (a.key < b.key)); });
    } else if (order.keys) {
        if (order.fold)
            keysort<true>(tab, n, order.table, sign);
        else
            keysort<false>(tab, n, order.table, sign);
    } else if (order.fold) {
        linesort<true>(tab, n, sign);
    } else {
        linesort<false>(tab, n, sign);
    }
}

} // namespace vemda::arvel
