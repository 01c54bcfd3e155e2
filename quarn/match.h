// SPDX-License-Identifier: MIT
// The pattern matcher. A compiled pattern is turned into a set of positions
// (one per element that consumes a character) and run as a lazily built
// deterministic automaton, so a Record costs one table step per byte whatever
// the closures in the pattern: the verdict is that of trying every start
// position from the left and every closure length, without the cost.
#pragma once

#include "quarn/patcomp.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vemda::quarn {

// The length in bytes of the element at pat[j]; a code the compiler never
// writes is the fatal error "in patsize: can't happen".
int patsize(const uint8_t* pat, int j);

// 1 when c is a member of the class whose count byte is pat[k].
int inclass(char c, const uint8_t* pat, int k);

// Tests the element at pat[j] against line[pos]; on success returns 1 and
// advances pos by what the element consumed. A code that is no element is the
// fatal error "in omatch: can't happen".
int omatch(const char* line, int& pos, const uint8_t* pat, int j);

// A set of positions of a pattern: bit k means "the elements before k have
// matched". The bit after the last element is the match.
struct PosSet {
    static constexpr int WORDS = 3;  // the 134 elements a slot can hold, and the match
    std::array<uint64_t, WORDS> w{};

    bool has(int k) const { return (w[static_cast<size_t>(k / 64)] >> (k % 64)) & 1; }
    void set(int k) { w[static_cast<size_t>(k / 64)] |= uint64_t{1} << (k % 64); }
    bool operator==(const PosSet&) const = default;
};

// The pattern as positions: what each element accepts, which ones repeat.
struct PatNfa {
    int n = 0;              // elements that consume a character; "$" counts as one taking the newline
    bool anchored = false;  // begins with "^"
    PosSet star;            // elements under a closure
    std::array<PosSet, 256> accepts{};  // accepts[c]: the elements that take byte c
    PosSet start;           // the positions before the first character
};

// Under fold the automaton takes each byte as its upper-case letter, which is
// matching a folded copy of the line.
PatNfa buildnfa(const uint8_t* pat, bool fold);

// The automaton over the positions, built one transition at a time. In line
// mode a newline ends the line: the automaton goes back to its start and
// reports whether the line ended without a match.
class Dfa {
public:
    static constexpr int32_t UNKNOWN = 0;  // a table entry not yet built
    static constexpr int32_t MATCH = 1;    // the pattern has matched
    static constexpr int32_t LINEEND = 2;  // line mode: a line ended without a match; the start state
    static constexpr int32_t DEAD = 3;     // no position left: the rest of the Record or line cannot match

    Dfa(const PatNfa& nfa, bool linemode);

    // The state before the first byte of a Record (MATCH when the pattern
    // matches the empty text at position 0).
    int32_t first() const { return first_; }
    // Steps from state s over the bytes from p on while each leads to an
    // ordinary state (above DEAD). Returns the byte that leads to MATCH, DEAD
    // or LINEEND, s then that state; or end, s the state after the last byte.
    // A transition taken for the first time is built, which may renumber
    // every state but the four above: only the state given back is valid.
    const char* walk(int32_t& s, const char* p, const char* end)
    {
        // The table's address, held here for the loop: it changes only when
        // a transition is built.
        const int32_t* table = table_.data();
        int32_t at = s;
        for (; p < end; ++p) {
            auto c = static_cast<uint8_t>(*p);
            int32_t to = table[static_cast<size_t>(at) * 256 + c];
            if (to == UNKNOWN) {
                to = build(at, c);
                table = table_.data();
            }
            at = to;
            if (to <= DEAD)
                break;
        }
        s = at;
        return p;
    }

private:
    // Builds the transition of state s on byte c and returns its target.
    int32_t build(int32_t s, uint8_t c);
    int32_t intern(const PosSet& set);
    void reset();

    const PatNfa& nfa_;
    bool linemode_;
    int32_t first_ = 0;
    std::vector<PosSet> sets_;
    std::vector<int32_t> table_;
    struct Hash {
        size_t operator()(const PosSet& s) const { return s.w[0] * 0x9e3779b97f4a7c15u ^ s.w[1] ^ (s.w[2] << 7); }
    };
    std::unordered_map<PosSet, int32_t, Hash> index_;
};

// One compiled pattern ready to match Records.
class Matcher {
public:
    Matcher(const uint8_t* pat, bool fold);
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // 1 when the pattern matches line somewhere (a Record of no characters
    // matches nothing).
    int findpat(std::string_view line);

    const PatNfa& nfa() const { return nfa_; }
    Dfa& linedfa() { return lines_; }

private:
    PatNfa nfa_;
    Dfa records_;
    Dfa lines_;
    // Without folding, a pattern of literals alone: a Record matches when it
    // holds this text, which a byte search finds faster than the automaton.
    std::string literal_;
};

// 1 when the compiled pattern pat matches line (a NUL-terminated Record).
int findpat(const char* line, const uint8_t* pat);

} // namespace vemda::quarn
