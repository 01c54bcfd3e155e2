// SPDX-License-Identifier: MIT
#include "tests/ref/arvel.h"

#include "tests/ref/text.h"

#include <utility>

namespace ref {

// Predicts what arvel writes for a raw input, with the limits settled before any sorting.
// arvelrecords works out which limit is met first and leaves at most one of the two set, so
// arvelrun can test them in either order.
ArvelRef arvelrecords(std::string_view raw)
{
    TextRecords all = textrecords(raw);
    ArvelRef ref;
    ref.recs = std::move(all.records);
    ref.toolong = all.toolong;
    if (ref.toolong)
        ref.recs.pop_back();  // the Record that would grow too long is never taken
    // Tested after the pop: a too-long Record right after MAXRECS whole ones still counts as too
    // long, but with one more whole Record before it the input is too many.
    if (ref.toomany()) {
        ref.recs.resize(static_cast<size_t>(vemda::arvel::MAXRECS) + 1);
        ref.toolong = false;  // the reading has stopped before it
    }
    return ref;
}

std::string arvelsorted(const std::vector<std::string>& recs, const vemda::arvel::Order& order)
{
    vemda::arvel::RecordStore store;
    vemda::arvel::RecTab tab{};
    for (size_t i = 0; i < recs.size(); ++i)
        tab[i] = store.add(recs[i].data(), recs[i].size());
    // The list must fit the table and an int16_t; arvelrun turns away more than MAXRECS before it
    // calls this.
    int16_t n = static_cast<int16_t>(recs.size());
    vemda::arvel::sortrecs(tab, n, order);
    std::string out;
    for (int i = 0; i < n; ++i)
        out += tab[static_cast<size_t>(i)];
    return out;
}

Result arvelrun(std::string_view raw, const vemda::arvel::Order& order)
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

} // namespace ref
