// SPDX-License-Identifier: MIT
#include "arvel/store.h"

#include <cstring>
#include <new>

namespace vemda::arvel {

const char* RecordStore::add(const char* rec, size_t len)
{
    size_t need = len + 1;
    if (need > left_ || need > CHUNK)
        return nullptr;
    if (need > room_) {
        try {
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(CHUNK));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        next_ = chunks_.back().get();
        room_ = CHUNK;
    }
    char* copy = next_;
    std::memcpy(copy, rec, len);
    copy[len] = '\0';
    next_ += need;
    room_ -= need;
    left_ -= need;
    return copy;
}

} // namespace vemda::arvel
