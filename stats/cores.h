// The cores a run makes its report lines and sums on. Threads are started
// at the first piece of work that can use them and kept until the run ends,
// so that the many short parallel steps of a report pay for starting them
// once. Work is handed out in blocks of items, and whatever the items give is
// taken in their order, so that the report reads exactly as if they had been
// made one after the other.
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

// make(item, text, worker): `text` comes empty, its storage kept from block to
// block; `worker` numbers the thread making it from 0 to Cores::Count() - 1,
// for state a thread keeps of its own.
using MakeLine = std::function<void(std::int64_t, std::string&, int)>;
using TakeLine = std::function<void(std::int64_t, const std::string&)>;

class Cores {
public:
    // On `threads` threads, the calling one included; 0 for every core (at most 8).
    explicit Cores(int threads = 0);
    ~Cores();
    Cores(const Cores&) = delete;
    Cores& operator=(const Cores&) = delete;

    int Count() const { return threads_; }

    // Makes the items first..last, at most blockSize at a time, and passes
    // each to take(i, text) in order. An item whose making throws ends it
    // there, as a loop would: the items before it are taken, the error is
    // rethrown, and the items after it are dropped. `make` must only read
    // what it shares with other items.
    void MakeInOrder(std::int64_t first, std::int64_t last, std::int64_t blockSize, const MakeLine& make,
                     const TakeLine& take);

    // work(i) for first..last; work(i) must write only what belongs to i. An
    // error ends it as a loop would: the error of the least i that throws is rethrown.
    void ForEachIndex(std::int64_t first, std::int64_t last, const std::function<void(std::int64_t)>& work);

    // One block in steps, so that the caller can work meanwhile: Start sets
    // the other threads making its items and returns; Complete makes what is
    // left on the calling thread too and sets the block aside as made, after
    // which the next block may start; TakeMade takes the items of the block
    // set aside. Finish is Complete then TakeMade.
    void Start(std::int64_t first, std::int64_t last, MakeLine make);
    void Complete();
    void TakeMade(const TakeLine& take);
    void Finish(const TakeLine& take);
    // Stops handing out the items of the block under way, waits for those
    // being made and drops both blocks: for a caller of the steps left by an
    // error, before what the items read goes away.
    void Abandon();

private:
    void Work(int worker);
    void Help(int worker, std::uint64_t seen);
    void WaitForHelpers();

    int threads_;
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

}  // namespace orvane
