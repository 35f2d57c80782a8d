// Memory for the large arrays of a run (the data table), in 2 MB pages where
// the system offers them: touching a fresh 4 KB page costs a fault of its own,
// and a million observations would take a thousand of them.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace orvane {

class LargePageResource final : public std::pmr::memory_resource {
public:
    explicit LargePageResource(std::pmr::memory_resource* upstream = std::pmr::new_delete_resource())
        : upstream_(upstream)
    {
    }

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::pmr::memory_resource* upstream_;
};

// Has the C library keep what the program frees for its next allocations
// rather than give it back to the system: the line buffers of one table are
// then the next table's, without touching fresh pages again.
void KeepFreedMemory();

}  // namespace orvane
