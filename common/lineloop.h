// SPDX-License-Identifier: MIT
// The one loop of a filter over the lines of a cleaned text, each in pieces
// of at most MAX characters: the lines that lie whole in the buffered window
// are taken where they lie, and a line that reaches past it is read a piece
// at a time. Each filter gives only its rule for a line.
#pragma once

#include "common/textin.h"

#include <cstddef>
#include <string_view>

namespace vemda {

// inwindow(p, stop) takes the lines of [p, stop) up to one that reaches past
// stop and is shorter than MAX, and returns where it stopped; piece(text)
// takes a piece read by itself (newline included where it has one), which
// reaches no further than its text.
template <size_t MAX, class InWindow, class Piece>
void forlines(TextIn& in, InWindow inwindow, Piece piece)
{
    char buf[MAX];
    for (;;) {
        TextIn::Window w = in.window();
        if (w.size == 0)
            return;
        const char* stop = w.data + w.size;
        const char* p = inwindow(w.data, stop);
        in.consume(static_cast<size_t>(p - w.data));
        if (p < stop)
            piece(std::string_view(buf, in.getpiece(buf, MAX)));
    }
}

} // namespace vemda
