#pragma once

// The bytes this thread has allocated, for a test that must see whether a
// whole text was copied or converted. Included by exactly one source file
// of a test executable: it replaces the global allocation there with one
// that counts what each thread asks for.

#include <cstddef>
#include <cstdlib>
#include <new>

thread_local std::size_t threadAllocatedBytes = 0;

void *operator new(std::size_t size)
{
    threadAllocatedBytes += size;
    if (void *memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
