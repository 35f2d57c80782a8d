/*
 * Makes blocks of items on a pool of threads and hands the results over in item order on the
 * calling thread. Threads claim indices from an atomic counter and fill the slot of that index, so
 * finishing order does not matter. Two sets of slots let one block be taken while the next is
 * made. The steps run Start, Complete, TakeMade; a block not taken before the next Complete is
 * lost.
 */
#include "stats/cores.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace orvane {

// hardware_concurrency may return 0 when the number is unknown, which the clamp turns into 1; a
// positive `threads` is not capped.
Cores::Cores(int threads)
    : threads_(threads > 0 ? threads
                           : static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8)))
{
}

void Cores::ForEachIndex(std::int64_t first, std::int64_t last, const std::function<void(std::int64_t)>& work)
{
    // Blocks bound the per-item storage, which stays empty here.
    constexpr std::int64_t kItemsPerBlock = 4096;
    MakeInOrder(
        first, last, kItemsPerBlock, [&work](std::int64_t i, std::string&, int) { work(i); },
        [](std::int64_t, const std::string&) {});
}

void Cores::Abandon()
{
    // Further claims now fall at or past count_ and end each thread's loop. count_ is cleared only
    // after the wait, since helpers read it without the lock.
    next_ = count_;
    WaitForHelpers();
    count_ = 0;
    madeCount_ = 0;
}

Cores::~Cores()
{
    Abandon();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void Cores::MakeInOrder(std::int64_t first, std::int64_t last, std::int64_t blockSize, const MakeLine& make,
                     const TakeLine& take)
{
    // Each block is taken while the other threads make the next one.
    blockSize = std::max<std::int64_t>(blockSize, 1);
    try {
        for (std::int64_t start = first; start <= last; start += blockSize) {
            if (start == first)
                Start(start, std::min(last, start + blockSize - 1), make);
            Complete();
            const std::int64_t next = start + blockSize;
            // A failed block makes TakeMade throw below, so no next one is started. Otherwise, for
            // 0..9 in blocks of 4, 4..7 is being made while 0..3 is taken.
            const bool failed = std::any_of(madeErrors_.begin(), madeErrors_.begin() + madeCount_,
                                            [](const std::exception_ptr& e) { return e != nullptr; });
            if (next <= last && !failed)
                Start(next, std::min(last, next + blockSize - 1), make);
            TakeMade(take);
        }
    } catch (...) {
        // `take` may stop the run (a cancel) with the next block under way,
        // whose making reads what the caller is about to free.
        Abandon();
        throw;
    }
}

void Cores::Start(std::int64_t first, std::int64_t last, MakeLine make)
{
    // Helpers read the fields set below without the lock, so they must be idle first.
    WaitForHelpers();
    make_ = std::move(make);
    first_ = first;
    count_ = std::max<std::int64_t>(0, last - first + 1);
    texts_.resize(static_cast<std::size_t>(count_));
    errors_.assign(static_cast<std::size_t>(count_), nullptr);
    next_ = 0;
    firstFailure_ = count_;
    if (helpers_.empty()) {
        try {
            // `seen` is the block number before the increment below, so a helper that starts late
            // still sees a new block and joins it.
            for (int worker = 1; worker < threads_; ++worker)
                helpers_.emplace_back([this, worker, seen = block_] { Help(worker, seen); });
        } catch (const std::system_error&) {
            // Fewer threads than cores only makes it slower.
        }
    }
    {
        const std::lock_guard lock(mutex_);
        ++block_;
        busy_ = helpers_.size();
    }
    wake_.notify_all();
}

void Cores::Complete()
{
    Work(0);
    WaitForHelpers();
    std::swap(texts_, madeTexts_);
    std::swap(errors_, madeErrors_);
    madeFirst_ = first_;
    madeCount_ = count_;
    count_ = 0;
}

void Cores::TakeMade(const TakeLine& take)
{
    const std::int64_t count = std::exchange(madeCount_, 0);
    for (std::int64_t i = 0; i < count; ++i) {
        if (madeErrors_[i])
            std::rethrow_exception(madeErrors_[i]);
        take(madeFirst_ + i, madeTexts_[i]);
    }
}

void Cores::Finish(const TakeLine& take)
{
    Complete();
    TakeMade(take);
}

void Cores::Work(int worker)
{
    // Indices are claimed in rising order, so items before a failure are already claimed and still
    // get made. Later ones may be skipped; TakeMade rethrows before reaching them.
    for (std::int64_t i = next_++; i < count_ && i < firstFailure_; i = next_++) {
        try {
            texts_[i].clear();
            make_(first_ + i, texts_[i], worker);
        } catch (...) {
            errors_[i] = std::current_exception();
            std::int64_t known = firstFailure_;
            // Keeps the least failing index: if 7 and 5 fail together, 5 replaces 7 but 7 cannot
            // replace 5.
            while (i < known && !firstFailure_.compare_exchange_weak(known, i)) {
            }
        }
    }
}

void Cores::Help(int worker, std::uint64_t seen)
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Start waits until busy_, which counts every helper, is 0, so no helper can miss a
            // block.
            wake_.wait(lock, [&] { return closing_ || block_ != seen; });
            if (closing_)
                return;
            seen = block_;
        }
        Work(worker);
        {
            const std::lock_guard lock(mutex_);
            if (--busy_ == 0)
                done_.notify_all();
        }
    }
}

void Cores::WaitForHelpers()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace orvane
