#pragma once

#include <cstddef>

namespace veltra::test
{

/** Counts the heap allocations and frees made on the calling thread while it
    lives: every malloc, calloc, realloc and free, which covers operator new and
    delete as well as JUCE's containers, which call the C allocator directly.
    Under AddressSanitizer or ThreadSanitizer the sanitizer's allocator reports the
    same blocks through its hooks instead. Real-time code is checked by wrapping it
    in one of these. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t allocations() const;
    std::size_t frees() const;

    /** False where the allocator cannot be watched; the counts then stay 0. */
    static bool isAvailable();
};

} // namespace veltra::test
