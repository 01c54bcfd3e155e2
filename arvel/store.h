// SPDX-License-Identifier: MIT
// Where arvel keeps its Records: one store that only grows. Each Record takes
// exactly its length plus its NUL, packed after the one before it; Records are
// never moved or freed while the store lives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vemda::arvel {

constexpr int16_t MAXRECS = 6000;

// The record table: references to stored Records, in input order until sorted.
using RecTab = std::array<const char*, MAXRECS>;

class RecordStore {
public:
    // Records are packed into chunks of this size; a Record never straddles two.
    static constexpr size_t CHUNK = 256 * 1024;

    // capacity bounds the bytes that Records may take; by default memory decides.
    explicit RecordStore(size_t capacity = SIZE_MAX) : left_(capacity) {}

    // Copies len bytes of rec and a NUL into the store and returns the copy,
    // or nullptr when the store cannot take len + 1 more bytes.
    const char* add(const char* rec, size_t len);

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;  // the free end of the newest chunk
    size_t room_ = 0;       // bytes free after next_
    size_t left_;           // bytes the capacity still allows
};

} // namespace vemda::arvel
