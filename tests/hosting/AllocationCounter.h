#pragma once

#include <cstddef>

namespace torvane::hosting::test
{

/** Counts the heap allocations made on the calling thread while it lives: every
    malloc, calloc and realloc, which covers operator new and JUCE's HeapBlock. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    /** False where the allocator cannot be watched; the count then stays 0. */
    static bool isAvailable();
};

} // namespace torvane::hosting::test
