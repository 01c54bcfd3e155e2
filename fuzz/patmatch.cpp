// SPDX-License-Identifier: MIT
// The pattern compiler and matcher on arbitrary pattern text: the compiler
// accepts exactly the texts that the pattern rules allow, a pattern that
// compiles is well formed and fits its slot, and the automaton gives the same
// verdict as the reference read from the rules on every Record drawn from the
// input, with and without folding. Records are kept short enough that the
// reference, whose cost grows with the number of ways to share a Record among
// the closures, ends.
#include "fuzz/fuzzkit.h"
#include "quarn/match.h"
#include "tests/ref/pattern.h"

#include <memory>

using namespace vemda::quarn;

namespace {

constexpr size_t RECORDMOST = 64;
constexpr double TRIES = 100000;  // the most steps one Record may cost the reference

// Walks the compiled form: every element is one the matcher knows, anchors
// stand first and last, a closure covers an element that takes one
// character, and the terminator lies inside the slot. Returns the closures.
int checkform(const uint8_t* pat)
{
    int j = 0, closures = 0;
    for (;;) {
        FUZZ_CHECK(j < PATBYTES);
        uint8_t code = pat[j];
        if (code == 0)
            return closures;
        bool starred = code == '*';
        if (starred) {
            ++closures;
            FUZZ_CHECK(++j < PATBYTES);
            code = pat[j];
            FUZZ_CHECK(code == 'c' || code == '?' || code == '[' || code == '!');
        }
        switch (code) {
        case '^': FUZZ_CHECK(j == 0); ++j; break;
        case '$': FUZZ_CHECK(j + 1 < PATBYTES && pat[j + 1] == 0); ++j; break;
        case '?': ++j; break;
        case 'c': FUZZ_CHECK(j + 1 < PATBYTES && pat[j + 1] != 0); j += 2; break;
        case '[': case '!': {
            FUZZ_CHECK(j + 1 < PATBYTES);
            int members = pat[j + 1];
            FUZZ_CHECK(members <= 132 && j + 2 + members < PATBYTES);
            for (int m = j + 2; m < j + 2 + members; ++m)
                FUZZ_CHECK(pat[m] != 0);
            j += 2 + members;
            break;
        }
        default: FUZZ_CHECK(!"a code the compiler never writes");
        }
    }
}

// The longest Record that the reference matches within about TRIES steps
// when every closure takes every character: from a start, its recursion stands
// on closure k (of s, or the end) with d characters taken in C(d + k, k) ways;
// summed over k, d and the starts that is below C(n + s + 3, s + 2).
size_t recordlimit(int closures)
{
    size_t n = 0;
    for (; n < RECORDMOST; ++n) {
        double ways = 1;
        for (int k = 1; k <= closures + 2; ++k)
            ways = ways * static_cast<double>(n + 1 + static_cast<size_t>(k)) / k;
        if (ways > TRIES)
            break;
    }
    return n;
}

// A fresh slot on the heap, exactly PATBYTES long, so that a store past its
// end is caught; filled with a code that no pattern uses, so that a byte the
// compiler did not write shows.
std::unique_ptr<uint8_t[]> compiled(const std::string& text)
{
    auto pat = std::make_unique<uint8_t[]>(PATBYTES);
    std::fill(pat.get(), pat.get() + PATBYTES, uint8_t{'Q'});
    if (!patcomp(text.c_str(), pat.get()))
        return nullptr;
    return pat;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    std::string text = fdp.ConsumeRandomLengthString(1024);
    text = text.substr(0, text.find('\0'));  // an argument ends at its NUL
    std::unique_ptr<uint8_t[]> pat = compiled(text);
    std::unique_ptr<uint8_t[]> fpat = compiled(ref::folded(text));
    FUZZ_CHECK((pat != nullptr) == ref::legal(text, false));
    FUZZ_CHECK((fpat != nullptr) == ref::legal(text, true));
    if (!pat && !fpat)
        return 0;
    int closures = 0;
    if (pat)
        closures = checkform(pat.get());
    if (fpat)
        closures = std::max(closures, checkform(fpat.get()));
    size_t most = recordlimit(closures);

    // Records of raw bytes, or of bytes taken from the pattern text (and the
    // newline), so that they meet the pattern often.
    std::string alphabet = text + ref::folded(text) + "\n";
    std::unique_ptr<Matcher> m = pat ? std::make_unique<Matcher>(pat.get(), false) : nullptr;
    std::unique_ptr<Matcher> fm = fpat ? std::make_unique<Matcher>(fpat.get(), true) : nullptr;
    for (int r = 0; r < 16 && fdp.remaining_bytes() > 0; ++r) {
        bool raw = fdp.ConsumeBool();
        std::string rec = fdp.ConsumeRandomLengthString(most);
        if (!raw)
            for (char& c : rec)
                c = alphabet[static_cast<uint8_t>(c) % alphabet.size()];
        rec = rec.substr(0, rec.find('\0'));
        if (m)
            FUZZ_CHECK(m->findpat(rec) == ref::findpat(text, rec, false));
        if (fm)
            FUZZ_CHECK(fm->findpat(rec) == ref::findpat(text, rec, true));
    }
    return 0;
}
