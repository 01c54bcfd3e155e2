// SPDX-License-Identifier: MIT
// What a quarn pattern means, read from the pattern language as the user
// writes it and from nothing else: the text is cut into pieces (a test of one
// character, perhaps repeated, or an anchor), and a Record is matched by plain
// recursion over the pieces, a closure trying one more character or none.
// There is no compiled form here; the slot only shows up as the byte count
// that each piece of text costs. It is the model that the compiler's
// legal/illegal verdict and the automaton's verdict are checked against, so it
// shares none of their code and is built another way; a table taken straight
// from the rules (the escapes) may read the same as the compiler's, as both
// write the rules down. It is slow on purpose: a closure
// tries every run length, so the cost grows with the product of the runs and
// Records handed to it are kept short.
#pragma once

#include <bitset>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ref {

// Case folding: "a" to "z" become "A" to "Z"; every other byte stays.
inline std::string folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A string ends at its first NUL, pattern argument and Record alike.
inline std::string_view uptonul(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

// One piece of a pattern.
struct Piece {
    enum Kind { CHAR, BEGIN, END } kind = CHAR;
    std::bitset<256> takes;  // CHAR: the bytes it accepts
    bool repeated = false;   // under a closure: zero or more such characters
};

struct Parsed {
    std::vector<Piece> pieces;
    size_t bytes = 1;      // the size of the compiled form, its terminator included
    bool broken = false;   // a class left open, or a closure after "^" or after a closure
};

inline std::bitset<256> only(char c)
{
    std::bitset<256> set;
    set.set(static_cast<unsigned char>(c));
    return set;
}

inline std::bitset<256> allbutnewline()
{
    std::bitset<256> set;
    set.set();
    set.reset('\n');
    return set;
}

// The character that text[i] stands for, stepping i past it (and past the
// backslash of an escape).
inline char escaped(std::string_view text, size_t& i)
{
    if (text[i] != '\\')
        return text[i++];
    if (i + 1 == text.size()) {  // a backslash that ends the text is itself
        ++i;
        return '\\';
    }
    char letter = text[i + 1];
    i += 2;
    switch (letter) {
    case 'n': case 'N': return '\n';
    case 't': case 'T': return '\t';
    case 'b': case 'B': return '\b';
    case 'r': case 'R': return '\r';
    case 'f': case 'F': return '\f';
    case 'p': case 'P': return '#';
    case 'q': case 'Q': return '"';
    case 's': case 'S': return ' ';
    case 'e': case 'E': return '\x1b';
    default: return letter;
    }
}

// Only ASCII letters and digits can end a range.
inline bool rangeend(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The class whose "[" is text[i]: appends its piece and moves i past its
// "]"; false when the text ends before a "]".
inline bool parseclass(std::string_view text, size_t& i, Parsed& out)
{
    ++i;
    bool negated = i < text.size() && text[i] == '^';
    if (negated)
        ++i;
    std::string members;  // as many as the compiled form holds, repeats and all
    while (i < text.size() && text[i] != ']') {
        bool dash = text[i] == '-' && i + 1 < text.size();
        char before = text[i - 1], after = dash ? text[i + 1] : 0;
        if (dash && rangeend(before) && rangeend(after) && before <= after) {
            // "before" went in on its own already; "after" is the range's.
            for (char c = before; c != after;)
                members += ++c;
            i += 2;
        } else {
            members += escaped(text, i);
        }
    }
    if (i == text.size())
        return false;
    ++i;
    Piece piece;
    for (char c : members)
        piece.takes |= only(c);
    if (negated)
        piece.takes = ~piece.takes & allbutnewline();
    out.pieces.push_back(piece);
    out.bytes += 2 + members.size();
    return true;
}

// The pattern text cut into pieces, up to the first fault.
inline Parsed parse(std::string_view text)
{
    Parsed out;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '*' && i > 0) {
            Piece& last = out.pieces.back();
            if (last.kind == Piece::BEGIN || last.repeated) {
                out.broken = true;
                return out;
            }
            last.repeated = true;
            out.bytes += 1;
            ++i;
        } else if (c == '[') {
            if (!parseclass(text, i, out)) {
                out.broken = true;
                return out;
            }
        } else if ((c == '^' && i == 0) || (c == '$' && i + 1 == text.size()) || c == '?') {
            Piece piece;
            piece.kind = c == '^' ? Piece::BEGIN : c == '$' ? Piece::END : Piece::CHAR;
            if (c == '?')
                piece.takes = allbutnewline();
            out.pieces.push_back(piece);
            out.bytes += 1;
            ++i;
        } else {
            Piece piece;
            piece.takes = only(escaped(text, i));
            out.pieces.push_back(piece);
            out.bytes += 2;
        }
    }
    return out;
}

// Whether quarn accepts the pattern argument (folded first under -f): no
// fault, and the compiled form with its terminator fits the 135-byte slot.
inline bool legal(std::string_view argument, bool fold)
{
    std::string text(uptonul(argument));
    Parsed p = parse(fold ? folded(text) : text);
    return !p.broken && p.bytes <= 135;
}

// Whether pieces[k] and the ones after it match the Record from pos on.
// Every piece fails at the Record's end; the pattern's end matches anywhere.
inline bool matchhere(const std::vector<Piece>& pieces, size_t k, std::string_view record, size_t pos)
{
    if (k == pieces.size())
        return true;
    const Piece& piece = pieces[k];
    if (pos == record.size())
        return piece.repeated && matchhere(pieces, k + 1, record, pos);
    unsigned char c = static_cast<unsigned char>(record[pos]);
    switch (piece.kind) {
    case Piece::BEGIN: return pos == 0 && matchhere(pieces, k + 1, record, pos);
    case Piece::END: return c == '\n' && matchhere(pieces, k + 1, record, pos);
    case Piece::CHAR: break;
    }
    bool takes = piece.takes.test(c);
    if (!piece.repeated)
        return takes && matchhere(pieces, k + 1, record, pos + 1);
    return (takes && matchhere(pieces, k, record, pos + 1)) || matchhere(pieces, k + 1, record, pos);
}

// 1 when the legal pattern argument occurs in the Record, trying every start
// but the Record's end; under fold both are matched as their upper case.
inline int findpat(std::string_view argument, std::string_view record, bool fold)
{
    if (!legal(argument, fold))
        throw std::invalid_argument("ref::findpat: an illegal pattern");
    std::string text(uptonul(argument)), line(uptonul(record));
    Parsed p = parse(fold ? folded(text) : text);
    if (fold)
        line = folded(line);
    for (size_t pos = 0; pos < line.size(); ++pos)
        if (matchhere(p.pieces, 0, line, pos))
            return 1;
    return 0;
}

} // namespace ref
