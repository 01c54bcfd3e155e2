// SPDX-License-Identifier: MIT
#include "common/platform.h"

#include <algorithm>
#include <cerrno>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vemda {

int64_t readat(int fd, char* dst, size_t n, int64_t offset)
{
    for (;;) {
        ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool readable(int fd, int waitms)
{
    pollfd fds{fd, POLLIN, 0};
    return ::poll(&fds, 1, waitms) != 0;
}

FileFacts filefacts(int fd)
{
    FileFacts facts;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return facts;
    facts.known = true;
    facts.regular = S_ISREG(st.st_mode);
    if (facts.regular) {
        facts.size = st.st_size;
        facts.offset = ::lseek(fd, 0, SEEK_CUR);
    }
    return facts;
}

bool seekto(int fd, int64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void givebackfreedmemory()
{
    // A fixed threshold: the C library would raise it to the size of each
    // large block freed, and keep the next ones in its threads' heaps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

unsigned processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

namespace {

// The thread sanitizer keeps state of its own at the top of a stack that it
// did not make.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEMDA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VEMDA_THREAD_SANITIZER)
constexpr size_t SANITIZERSTACK = 1 << 20;
#else
constexpr size_t SANITIZERSTACK = 0;
#endif

} // namespace

bool Thread::start(void (*run)(void*), void* arg, size_t stacksize)
{
    // The stack is the thread's own mapping, given back when it is joined:
    // the C library would keep a stack of its making for the next thread,
    // and an address space too small for the threads is then too small for
    // the one thread that is left.
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    stacksize = (stacksize + SANITIZERSTACK + page - 1) / page * page + page;
    void* stack = mmap(nullptr, stacksize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return false;
    // Its lowest page stays unmapped for access: an overflow faults there.
    mprotect(stack, page, PROT_NONE);
    run_ = run;
    arg_ = arg;
    pthread_attr_t attr;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        started = pthread_attr_setstack(&attr, stack, stacksize) == 0 &&
                  pthread_create(&thread, &attr, [](void* self) -> void* {
                      auto* t = static_cast<Thread*>(self);
                      t->run_(t->arg_);
                      return nullptr;
                  }, this) == 0;
        pthread_attr_destroy(&attr);
        static_assert(sizeof(pthread_t) <= sizeof handle_);
        if (started)
            handle_ = static_cast<uintptr_t>(thread);
    }
    if (!started) {
        munmap(stack, stacksize);
        return false;
    }
    stack_ = stack;
    stacksize_ = stacksize;
    return true;
}

void Thread::join()
{
    pthread_join(static_cast<pthread_t>(handle_), nullptr);
    munmap(stack_, stacksize_);
    stack_ = nullptr;
}

} // namespace vemda
