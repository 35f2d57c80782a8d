// A loop run ahead of the report lines it belongs to, so that the lines can
// be made afterwards on every core. Run in its own order, the loop meets its
// first fault where a loop written among the lines would; the fault is kept
// with the item it arose in and raised when the lines reach that item, so the
// report stops at the same line either way. This is the one place that
// catches an analysis's fault and raises it later.
#pragma once

#include <cstdint>
#include <exception>
#include <limits>

namespace orvane {

class FaultAhead {
public:
    // step(i) for first..last in order, up to the first that throws.
    template <class Step>
    void Run(std::int64_t first, std::int64_t last, Step step)
    {
        if (fault_)
            return;
        for (std::int64_t i = first; i <= last; ++i) {
            try {
                step(i);
            } catch (...) {
                item_ = i;
                fault_ = std::current_exception();
                return;
            }
        }
    }

    bool Faulted() const { return fault_ != nullptr; }
    // The item whose step threw; beyond any item when none did.
    std::int64_t Item() const { return item_; }
    // Raises the fault when `item` is at or beyond the one that threw.
    void RaiseAt(std::int64_t item) const
    {
        if (fault_ && item >= item_)
            std::rethrow_exception(fault_);
    }
    void Raise() const
    {
        if (fault_)
            std::rethrow_exception(fault_);
    }

private:
    std::int64_t item_ = std::numeric_limits<std::int64_t>::max();
    std::exception_ptr fault_;
};

}  // namespace orvane
