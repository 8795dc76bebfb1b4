#include "tests/support/AllocationCounter.h"

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTRA_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRA_SANITIZER_ALLOCATOR 1
#endif

namespace
{

thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t freeCount = 0;

void countAllocation()
{
    if (counting)
        ++allocationCount;
}

void countFree (const volatile void* block)
{
    if (counting && block != nullptr)
        ++freeCount;
}

} // namespace

#if defined(VELTRA_SANITIZER_ALLOCATOR)

// AddressSanitizer and ThreadSanitizer own malloc themselves: a program that
// replaces it cannot start under them. Their allocator reports every block it
// hands out or takes back, operator new and JUCE's direct malloc calls alike.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{

constexpr bool watched = true;

void installHooks()
{
    static const auto installed = __sanitizer_install_malloc_and_free_hooks (
        [] (const volatile void*, std::size_t) { countAllocation(); }, countFree);
    (void) installed;
}

} // namespace

#elif defined(__GLIBC__)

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
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* block, std::size_t size)
{
    countAllocation();
    return __libc_realloc (block, size);
}

void free (void* block)
{
    countFree (block);
    __libc_free (block);
}
}

namespace
{

constexpr bool watched = true;

void installHooks() {}

} // namespace

#else

namespace
{

constexpr bool watched = false;

void installHooks() {}

} // namespace

#endif

namespace veltra::test
{

AllocationCounter::AllocationCounter()
{
    installHooks();
    allocationCount = 0;
    freeCount = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

std::size_t AllocationCounter::allocations() const { return allocationCount; }
std::size_t AllocationCounter::frees() const { return freeCount; }

bool AllocationCounter::isAvailable()
{
    return watched;
}

} // namespace veltra::test
