// arvel's Records read the plain way, one piece at a time, and what arvel
// must write for them: for checking the program's reading and writing against.
#pragma once

#include "arvel.h"
#include "textref.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

struct ArvelRef {
    std::vector<std::string> recs;  // at most MAXRECS + 1: reading stops at the first too many
    bool toolong = false;           // a continued Record would exceed 2047 characters
    bool toomany() const { return recs.size() > static_cast<size_t>(MAXRECS); }
};

// The cleaned text cut into pieces (up to a newline, at most 134 characters),
// each kept up to its first NUL; a piece that begins with "&" joins the
// Record before it.
inline ArvelRef arvelrecords(std::string_view raw)
{
    constexpr size_t PIECE = 134, RECORD = 2047;
    std::string text = cleantext(raw);
    ArvelRef ref;
    size_t pos = 0;
    auto piece = [&text, &pos] {
        size_t nl = text.find('\n', pos);
        size_t len = std::min(nl == std::string::npos ? text.size() - pos : nl - pos + 1, size_t{PIECE});
        std::string p = text.substr(pos, len);
        pos += len;
        return p.substr(0, p.find('\0'));
    };
    while (pos < text.size() && !ref.toomany()) {
        std::string rec = piece();
        while (pos < text.size() && text[pos] == '&') {
            std::string more = piece();
            if (rec.size() + more.size() > RECORD) {
                ref.toolong = true;
                return ref;
            }
            rec += more;
        }
        ref.recs.push_back(rec);
    }
    return ref;
}

// The Records in the order that arvel's own sort gives them, joined; the
// order itself is not what this checks, only that every Record is written
// once, whole and unchanged.
inline std::string arvelsorted(const std::vector<std::string>& recs, const Order& order)
{
    RecordStore store;
    RecTab tab{};
    for (size_t i = 0; i < recs.size(); ++i)
        tab[i] = store.add(recs[i].data(), recs[i].size());
    int16_t n = static_cast<int16_t>(recs.size());
    sortrecs(tab, n, order);
    std::string out;
    for (int i = 0; i < n; ++i)
        out += tab[static_cast<size_t>(i)];
    return out;
}

// What a run without -u writes: the Records once each, the count line, or the
// message of the limit that the input meets first.
struct ArvelRun {
    std::string out, err;
    int code;
};

inline ArvelRun arvelrun(std::string_view raw, const Order& order)
{
    ArvelRef ref = arvelrecords(raw);
    if (ref.toolong)
        return {"", "fgetsc: continued line too long", 255};
    if (ref.toomany())
        return {"", "arvel: too much input. Lines(-1) or char(-2): -1\n", 255};
    if (ref.recs.empty())
        return {"", "arvel: empty input file\n", 255};
    return {arvelsorted(ref.recs, order), "arvel: " + std::to_string(ref.recs.size()) + " input lines\n", 0};
}
