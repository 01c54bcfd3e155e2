// SPDX-License-Identifier: MIT
#include "common/contline.h"

#include "common/cmdline.h"

#include <cstring>

namespace vemda {

// Builds a Record in the caller's buffer by peeking at the character after each piece and
// appending the next piece while that character is "&".
char* fgetsc(char* buf, TextIn& in, int capacity, int16_t& eof)
{
    if (eof == -1)
        return nullptr;
    size_t got = in.getpiece(buf, PIECEMAX);
    if (got == 0)
        return nullptr;
    buf[got] = '\0';
    size_t len = std::strlen(buf);

    char piece[PIECEMAX + 2];
    for (;;) {
        int next = in.getc();
        if (next < 0) {
            eof = -1;
            return buf;
        }
        // Pushed back even when it is "&", which therefore stays in the joined text.
        in.ungetc(next);
        if (next != '&')
            return buf;
        got = in.getpiece(piece, PIECEMAX);
        piece[got] = '\0';
        size_t plen = std::strlen(piece);
        // Leaves a byte for the NUL: a capacity of 2048 admits 2047 characters.
        if (len + plen > static_cast<size_t>(capacity - 1))
            fatalmsg("fgetsc: continued line too long");
        std::memcpy(buf + len, piece, plen + 1);
        len += plen;
    }
}

} // namespace vemda
