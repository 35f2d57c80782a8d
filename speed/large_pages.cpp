#include "speed/large_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace orvane {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t WholePages(std::size_t bytes)
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* LargePageResource::do_allocate(std::size_t bytes, std::size_t alignment)
{
    if (bytes < kLargePage || alignment > kLargePage)
        return upstream_->allocate(bytes, alignment);
    const std::size_t size = WholePages(bytes);
    if (size < bytes)
        throw std::bad_alloc();
    // One page more than asked, so that an aligned run of pages lies inside;
    // the ends outside it are given back at once.
    void* mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* base = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    char* aligned = base + (kLargePage - address % kLargePage) % kLargePage;
    if (aligned > base)
        ::munmap(base, static_cast<std::size_t>(aligned - base));
    if (aligned + size < base + size + kLargePage)
        ::munmap(aligned + size, static_cast<std::size_t>(base + size + kLargePage - (aligned + size)));
    // Only advice: without transparent large pages the memory is as usable.
    ::madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

void LargePageResource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment)
{
    if (bytes < kLargePage || alignment > kLargePage) {
        upstream_->deallocate(p, bytes, alignment);
        return;
    }
    ::munmap(p, WholePages(bytes));
}

void KeepFreedMemory()
{
    // Above these sizes the C library would unmap freed memory or give
    // allocations pages of their own; the large arrays come from mmap above.
    constexpr int kKept = 256 << 20;
    ::mallopt(M_TRIM_THRESHOLD, kKept);
    ::mallopt(M_MMAP_THRESHOLD, kKept);
}

}  // namespace orvane
