// The plain reading of a text stream's rules, for checking what the buffered
// readers deliver: every carriage return dropped, the text cut at the first Ctrl-Z.
#pragma once

#include <string>
#include <string_view>

inline std::string cleantext(std::string_view raw)
{
    std::string text;
    for (char c : raw) {
        if (c == '\x1a')
            break;
        if (c != '\r')
            text += c;
    }
    return text;
}
