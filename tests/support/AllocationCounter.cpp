#include "tests/support/AllocationCounter.h"

#include <cstdlib>

namespace
{

thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

} // namespace

#if defined(__GLIBC__)

// The whole test program allocates through these, so JUCE's containers, which
// call malloc directly, are seen as well as operator new. glibc exports its own
// implementation under these names, so only counting is added.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    if (counting)
        ++allocationCount;

    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (counting)
        ++allocationCount;

    return __libc_calloc (count, size);
}

void* realloc (void* block, std::size_t size)
{
    if (counting)
        ++allocationCount;

    return __libc_realloc (block, size);
}

void free (void* block)
{
    if (counting && block != nullptr)
        ++freeCount;

    __libc_free (block);
}
}

#endif

namespace veltra::test
{

AllocationCounter::AllocationCounter()
{
    allocationCount = 0;
    freeCount = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

std::size_t AllocationCounter::allocations() const { return allocationCount; }
std::size_t AllocationCounter::frees() const { return freeCount; }

bool AllocationCounter::isAvailable()
{
   #if defined(__GLIBC__)
    return true;
   #else
    return false;
   #endif
}

} // namespace veltra::test
