// SPDX-License-Identifier: MIT
#include "tests/ref/blisk.h"

#include "tests/ref/text.h"

#include <algorithm>

namespace ref {

// Works out blisk's report one line at a time: bliskref cleans the text, cuts it into numbered
// lines and uses bliskbad and bliskname to decide how each byte shows. joined then strings the
// reports together in input order.
std::string bliskname(unsigned char byte)
{
    static const char* const names[32] = {"nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel",
                                          "bs",  "ht",  "lf",  "vt",  "ff",  "cr",  "so",  "si",
                                          "dle", "dc1", "dc2", "dc3", "dc4", "nak", "syn", "etb",
                                          "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us"};
    // High bytes show as their negative signed value: 200 gives "-56 dec".
    if (byte >= 128)
        return std::to_string(static_cast<int>(byte) - 256) + " dec";
    if (byte == 127)
        return "del";
    // The table covers 0 to 31 only, so a printable byte must not get here; bliskref asks bliskbad
    // first.
    return names[byte];
}

bool bliskbad(unsigned char byte) { return byte < 32 || byte > 126; }

std::vector<BliskReport> bliskref(std::string_view raw)
{
    constexpr size_t LINE = 1349, LONGEST = 135;
    std::string text = cleantext(raw);
    std::vector<BliskReport> reports;
    int64_t lineno = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        // A line of 1400 characters and its newline becomes two, of 1349 and 52, each with its own
        // number.
        size_t len = std::min(nl == std::string::npos ? text.size() - pos : nl - pos + 1, LINE);
        std::string line = text.substr(pos, len);
        pos += len;
        ++lineno;
        line = line.substr(0, line.find('\0'));
        std::string head = std::to_string(lineno) + ": ";
        // The newline still counts here: 134 characters and a newline pass, 135 and a newline do
        // not. The same line can earn a second report for its bad bytes.
        if (line.size() > LONGEST)
            reports.push_back({lineno, true, head + "<line too long>" + line});
        // Taken off before the display loop, where a newline would count as a bad byte.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::string display;
        bool bad = false;
        for (char c : line) {
            auto byte = static_cast<unsigned char>(c);
            bad = bad || bliskbad(byte);
            if (bliskbad(byte)) {
                display += '<';
                display += bliskname(byte);
                display += '>';
            } else {
                display += c;
            }
        }
        if (bad)
            reports.push_back({lineno, false, head + display + "\n"});
    }
    return reports;
}

std::string joined(const std::vector<BliskReport>& reports)
{
    std::string out;
    for (const BliskReport& r : reports)
        out += r.text;
    return out;
}

} // namespace ref
