// SPDX-License-Identifier: MIT
// The one place that knows the operating system: reads of a descriptor, as
// they come or at an offset; whether a read would wait; what a descriptor
// is; the processors the process may run on; threads with a small stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemda {

// Reads up to n bytes at offset of fd into dst: the count, 0 at the end,
// -1 on failure. An interrupted read is tried again.
int64_t readat(int fd, char* dst, size_t n, int64_t offset);

// Whether a read of fd would return at once, once at most waitms
// milliseconds have passed for input to come (0: no wait at all). A file,
// or a descriptor that cannot be asked, never waits.
bool readable(int fd, int waitms);

// What a descriptor is: a regular file, with its size and the offset it is
// read from (-1 where it cannot seek), or a stream.
struct FileFacts {
    bool known = false;
    bool regular = false;
    int64_t size = 0;
    int64_t offset = -1;
};
FileFacts filefacts(int fd);

// Moves fd's offset to offset; false when it cannot.
bool seekto(int fd, int64_t offset);

// From here on a large block of memory that is freed goes back to the
// system, whichever thread took it: the threads of a run take and free
// them, and the memory they hold is to stay within the run's budget.
void givebackfreedmemory();

// How many processors the process may run on, at least 1.
unsigned processors();

// A thread of the platform's own, with a stack of the size asked for: a
// thread of the standard library takes the process's stack size, often
// 8 MB, and a few of them would fill a small address space.
class Thread {
public:
    // Runs run(arg) on a new thread; false when none can be started. The
    // Thread stays where it is until it is joined.
    bool start(void (*run)(void*), void* arg, size_t stacksize);
    // Waits for the thread started to end.
    void join();

private:
    void (*run_)(void*) = nullptr;
    void* arg_ = nullptr;
    uintptr_t handle_ = 0;
    void* stack_ = nullptr;  // where the platform does not make the stack itself
    size_t stacksize_ = 0;
};

} // namespace vemda
