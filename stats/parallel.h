// Report lines that do not depend on each other (the rows of a pairwise table,
// the echo of the data) are made on every core, a block at a time, and handed
// on in their order, so that the report reads exactly as if they had been made
// one after the other.
#pragma once

#include <cstdint>
#include <functional>
#include <exception>
#include <string>
#include <vector>

namespace orvane {

// The cores that report lines are made on, at least 1.
int CoreCount();

// Makes the items first..last with make(i, text), at most blockSize of them at
// a time, and passes each to take(i, text) in order. `text` comes empty, its
// storage kept from block to block and from call to call. An item whose making
// throws ends it there, as a loop would: the items before it are taken, the
// error is rethrown, and the items after it are dropped. `make` must only read
// what it shares with other items.
class LineMaker {
public:
    // On `threads` threads, the calling one included; 0 for every core.
    explicit LineMaker(int threads = 0);
    void Make(std::int64_t first, std::int64_t last, std::int64_t blockSize,
              const std::function<void(std::int64_t, std::string&)>& make,
              const std::function<void(std::int64_t, const std::string&)>& take);

private:
    std::int64_t threads_;
    std::vector<std::string> texts_;
    std::vector<std::exception_ptr> errors_;
};

// The same, once.
inline void MakeInOrder(std::int64_t first, std::int64_t last, std::int64_t blockSize,
                        const std::function<void(std::int64_t, std::string&)>& make,
                        const std::function<void(std::int64_t, const std::string&)>& take)
{
    LineMaker().Make(first, last, blockSize, make, take);
}

}  // namespace orvane
