#include "stats/parallel.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace orvane {

int CoreCount()
{
    return static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
}

void ForEachIndex(std::int64_t first, std::int64_t last, const std::function<void(std::int64_t)>& work)
{
    // Blocks bound the line maker's per-item storage, which stays empty here.
    constexpr std::int64_t kItemsPerBlock = 4096;
    LineMaker().Make(
        first, last, kItemsPerBlock, [&work](std::int64_t i, std::string&) { work(i); },
        [](std::int64_t, const std::string&) {});
}

LineMaker::LineMaker(int threads) : threads_(threads > 0 ? threads : CoreCount()) {}

LineMaker::~LineMaker()
{
    // Left early by an error elsewhere: the helpers stop at their next item.
    next_ = count_;
    WaitForHelpers();
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void LineMaker::Make(std::int64_t first, std::int64_t last, std::int64_t blockSize, const MakeLine& make,
                     const TakeLine& take)
{
    // Each block is taken while the other threads make the next one.
    blockSize = std::max<std::int64_t>(blockSize, 1);
    for (std::int64_t start = first; start <= last; start += blockSize) {
        if (start == first)
            Start(start, std::min(last, start + blockSize - 1), make);
        Complete();
        const std::int64_t next = start + blockSize;
        const bool failed = std::any_of(madeErrors_.begin(), madeErrors_.begin() + madeCount_,
                                        [](const std::exception_ptr& e) { return e != nullptr; });
        if (next <= last && !failed)
            Start(next, std::min(last, next + blockSize - 1), make);
        TakeMade(take);
    }
}

void LineMaker::Start(std::int64_t first, std::int64_t last, MakeLine make)
{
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
            for (std::int64_t t = 1; t < threads_; ++t)
                helpers_.emplace_back([this, seen = block_] { Help(seen); });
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

void LineMaker::Complete()
{
    Work();
    WaitForHelpers();
    std::swap(texts_, madeTexts_);
    std::swap(errors_, madeErrors_);
    madeFirst_ = first_;
    madeCount_ = count_;
    count_ = 0;
}

void LineMaker::TakeMade(const TakeLine& take)
{
    const std::int64_t count = std::exchange(madeCount_, 0);
    for (std::int64_t i = 0; i < count; ++i) {
        if (madeErrors_[i])
            std::rethrow_exception(madeErrors_[i]);
        take(madeFirst_ + i, madeTexts_[i]);
    }
}

void LineMaker::Finish(const TakeLine& take)
{
    Complete();
    TakeMade(take);
}

void LineMaker::Work()
{
    for (std::int64_t i = next_++; i < count_ && i < firstFailure_; i = next_++) {
        try {
            texts_[i].clear();
            make_(first_ + i, texts_[i]);
        } catch (...) {
            errors_[i] = std::current_exception();
            std::int64_t known = firstFailure_;
            while (i < known && !firstFailure_.compare_exchange_weak(known, i)) {
            }
        }
    }
}

void LineMaker::Help(std::uint64_t seen)
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closing_ || block_ != seen; });
            if (closing_)
                return;
            seen = block_;
        }
        Work();
        {
            const std::lock_guard lock(mutex_);
            if (--busy_ == 0)
                done_.notify_all();
        }
    }
}

void LineMaker::WaitForHelpers()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
}

}  // namespace orvane
