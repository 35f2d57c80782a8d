// Report lines that do not depend on each other (the rows of a pairwise table,
// the echo of the data) are made on every core, a block at a time, and handed
// on in their order, so that the report reads exactly as if they had been made
// one after the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

// The cores that report lines are made on, at least 1.
int CoreCount();

using MakeLine = std::function<void(std::int64_t, std::string&)>;
using TakeLine = std::function<void(std::int64_t, const std::string&)>;

// Makes the items first..last with make(i, text) and passes each to
// take(i, text) in order. `text` comes empty, its storage kept from block to
// block and from call to call. An item whose making throws ends it there, as
// a loop would: the items before it are taken, the error is rethrown, and the
// items after it are dropped. `make` must only read what it shares with other
// items.
class LineMaker {
public:
    // On `threads` threads, the calling one included; 0 for every core.
    explicit LineMaker(int threads = 0);
    ~LineMaker();
    LineMaker(const LineMaker&) = delete;
    LineMaker& operator=(const LineMaker&) = delete;

    // All of first..last, at most blockSize items at a time.
    void Make(std::int64_t first, std::int64_t last, std::int64_t blockSize, const MakeLine& make,
              const TakeLine& take);

    // One block in steps, so that the caller can work meanwhile: Start sets
    // the other threads making its items and returns; Complete makes what is
    // left on the calling thread too and sets the block aside as made, after
    // which the next block may start; TakeMade takes the items of the block
    // set aside. Finish is Complete then TakeMade.
    void Start(std::int64_t first, std::int64_t last, MakeLine make);
    void Complete();
    void TakeMade(const TakeLine& take);
    void Finish(const TakeLine& take);

private:
    void Work();
    void Help(std::uint64_t seen);
    void WaitForHelpers();

    std::int64_t threads_;
    MakeLine make_;
    std::int64_t first_ = 0, count_ = 0;
    std::atomic<std::int64_t> next_{0}, firstFailure_{0};
    std::vector<std::string> texts_;
    std::vector<std::exception_ptr> errors_;
    // The block made and not yet taken.
    std::int64_t madeFirst_ = 0, madeCount_ = 0;
    std::vector<std::string> madeTexts_;
    std::vector<std::exception_ptr> madeErrors_;

    // The helpers stay from block to block, waiting for the next one.
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t block_ = 0;  // counts the blocks started
    std::size_t busy_ = 0;     // helpers still on the current block
    bool closing_ = false;
};

// Runs work(i) for first..last on every core; work(i) must write only what
// belongs to i. An error ends it as a loop would: the error of the least i
// that throws is rethrown.
void ForEachIndex(std::int64_t first, std::int64_t last, const std::function<void(std::int64_t)>& work);

// Make, once.
inline void MakeInOrder(std::int64_t first, std::int64_t last, std::int64_t blockSize, const MakeLine& make,
                        const TakeLine& take)
{
    LineMaker().Make(first, last, blockSize, make, take);
}

}  // namespace orvane
