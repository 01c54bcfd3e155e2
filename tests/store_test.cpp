// SPDX-License-Identifier: MIT
#include "arvel/store.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vemda::arvel;

namespace {

TEST(Store, PacksRecordsAndNeverMovesThem)
{
    RecordStore store;
    const char* ab = store.add("ab\n", 3);
    const char* cd = store.add("cd", 2);
    EXPECT_EQ(cd, ab + 4);  // exactly length plus NUL, back to back
    EXPECT_STREQ(ab, "ab\n");
    EXPECT_STREQ(cd, "cd");

    // Fill several chunks with Records of every length: each is packed right
    // after the one before it, except where a fresh chunk begins.
    std::vector<std::pair<const char*, std::string>> kept;
    size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string rec(static_cast<size_t>(i * 37 % 2048), static_cast<char>('a' + i % 26));
        kept.emplace_back(store.add(rec.data(), rec.size()), rec);
        total += rec.size() + 1;
    }
    size_t fresh = 0;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i].first != kept[i - 1].first + kept[i - 1].second.size() + 1)
            ++fresh;
    EXPECT_GE(fresh, total / RecordStore::CHUNK);
    EXPECT_LE(fresh, total / RecordStore::CHUNK + 1);
    for (const auto& [p, rec] : kept)
        ASSERT_EQ(std::string(p), rec);
    EXPECT_STREQ(ab, "ab\n");
}

TEST(Store, ARecordThatDoesNotFitIsRefused)
{
    RecordStore store(7);
    EXPECT_NE(store.add("ab", 2), nullptr);
    EXPECT_NE(store.add("cd", 2), nullptr);
    EXPECT_EQ(store.add("e", 1), nullptr);  // 2 bytes, 1 left
    EXPECT_NE(store.add("", 0), nullptr);
    EXPECT_EQ(store.add("", 0), nullptr);
}

} // namespace
