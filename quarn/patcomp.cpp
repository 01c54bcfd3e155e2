// SPDX-License-Identifier: MIT
#include "quarn/patcomp.h"

#include "common/bytes.h"

namespace vemda::quarn {

namespace {

// A byte of the slot, 0 past its end (a slot that overflowed is never legal).
uint8_t at(const PatSlot pat, int j) { return j < PATBYTES ? pat[j] : 0; }

} // namespace

// A refused byte leaves j at the limit, and since j never goes back, callers may ignore the
// result: the final patadd in patbuild then fails too.
int patadd(char c, PatSlot pat, int& j, int limit)
{
    if (j >= limit)
        return 0;
    pat[j++] = static_cast<uint8_t>(c);
    return 1;
}

char escchar(const char* text, int& i)
{
    // A backslash that ends the text stands for itself, so i never moves past the NUL.
    if (text[i] != '\\' || text[i + 1] == '\0')
        return text[i];
    switch (text[++i]) {
    case 'n': case 'N': return '\n';
    case 't': case 'T': return '\t';
    case 'b': case 'B': return '\b';
    case 'r': case 'R': return '\r';
    case 'f': case 'F': return '\f';
    case 'p': case 'P': return '#';
    case 'q': case 'Q': return '"';
    case 's': case 'S': return ' ';
    case 'e': case 'E': return '\x1b';
    default: return text[i];
    }
}

void putstar(PatSlot pat, int& j, int lastj)
{
    // Copying from the back keeps each byte until it has moved. For "ab*", lastj is 2 and j is 4:
    // c a c b becomes c a * c b, and j ends at 5.
    for (int k = j - 1; k >= lastj; --k)
        if (k + 1 < PATBYTES)
            pat[k + 1] = at(pat, k);
    if (lastj < PATBYTES)
        pat[lastj] = '*';
    ++j;
}

void fillclass(char delim, const char* text, int& i, PatSlot pat, int& j, int limit)
{
    for (; text[i] != delim && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c == '\\') {
            // escchar leaves i on the escaped character, and the loop's ++i steps over it.
            patadd(escchar(text, i), pat, j, limit);
        } else if (c != '-' || text[i + 1] == '\0') {
            patadd(c, pat, j, limit);
        } else if (i > 0 && isalnum_ascii(text[i - 1]) && isalnum_ascii(text[i + 1]) && text[i - 1] <= text[i + 1]) {
            // The character before the dash is a member already.
            for (char m = static_cast<char>(text[i - 1] + 1); m <= text[i + 1]; ++m)
                patadd(m, pat, j, limit);
            ++i;
        } else {
            // A dash with no alphanumeric on one side, or between descending ends as in [c-a], is
            // a plain member.
            patadd('-', pat, j, limit);
        }
    }
}

int getclass(const char* text, int& i, PatSlot pat, int& j)
{
    ++i;
    if (text[i] == '^') {
        patadd('!', pat, j, PATBYTES);
        ++i;
    } else {
        patadd('[', pat, j, PATBYTES);
    }
    int countj = j;
    patadd(0, pat, j, PATBYTES);
    fillclass(']', text, i, pat, j, PATBYTES);
    // The count is known only now, so it replaces the 0 stored as a placeholder. For [a-c], countj
    // is 1 and j is 5, giving 3 members.
    if (countj < PATBYTES)
        pat[countj] = static_cast<uint8_t>(j - countj - 1);
    return text[i] == ']' ? 1 : 0;
}

int patbuild(const char* text, int start, char delim, PatSlot pat)
{
    int j = 0;
    int i = start;
    int lastj = 0;
    bool failed = false;
    while (!failed && text[i] != delim && text[i] != '\0') {
        int thisj = j;
        char c = text[i];
        if (c == '?') {
            patadd('?', pat, j, PATBYTES);
        } else if (c == '^' && i == start) {
            patadd('^', pat, j, PATBYTES);
        } else if (c == '$' && text[i + 1] == delim) {
            patadd('$', pat, j, PATBYTES);
        } else if (c == '[') {
            failed = getclass(text, i, pat, j) == 0;
        } else if (c == '*' && i > start) {
            // After the insertion the '*' code sits at lastj, so keeping that index lets a second
            // star, as in "a**", be seen and refused.
            thisj = lastj;
            uint8_t prev = at(pat, lastj);
            if (prev == '^' || prev == '*')
                failed = true;
            else
                putstar(pat, j, lastj);
        } else {
            patadd('c', pat, j, PATBYTES);
            patadd(escchar(text, i), pat, j, PATBYTES);
        }
        lastj = thisj;
        // An unclosed class leaves i on the NUL, and stepping on would read past the text.
        if (!failed)
            ++i;
    }
    // With a NUL delim, an unclosed class also stops on delim, so the flag must be tested as well.
    if (failed || text[i] != delim)
        return -1;
    if (patadd(0, pat, j, PATBYTES) == 0)
        return -1;
    return i;
}

// An empty text succeeds with index 0, hence the test for >= 0.
int patcomp(const char* text, PatSlot pat) { return patbuild(text, 0, '\0', pat) >= 0 ? 1 : 0; }

} // namespace vemda::quarn
