#include "stats/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane {

int CoreCount()
{
    return static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8));
}

LineMaker::LineMaker(int threads) : threads_(threads > 0 ? threads : CoreCount()) {}

void LineMaker::Make(std::int64_t first, std::int64_t last, std::int64_t blockSize,
                     const std::function<void(std::int64_t, std::string&)>& make,
                     const std::function<void(std::int64_t, const std::string&)>& take)
{
    blockSize = std::max<std::int64_t>(blockSize, 1);
    std::vector<std::string>& texts = texts_;
    std::vector<std::exception_ptr>& errors = errors_;
    for (std::int64_t start = first; start <= last; start += blockSize) {
        const std::int64_t count = std::min(blockSize, last - start + 1);
        texts.resize(static_cast<std::size_t>(count));
        errors.assign(static_cast<std::size_t>(count), nullptr);
        std::atomic<std::int64_t> next{0};
        std::atomic<std::int64_t> firstFailure{count};

        auto work = [&] {
            for (std::int64_t i = next++; i < count && i < firstFailure; i = next++) {
                try {
                    texts[i].clear();
                    make(start + i, texts[i]);
                } catch (...) {
                    errors[i] = std::current_exception();
                    std::int64_t known = firstFailure;
                    while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
                    }
                }
            }
        };
        std::vector<std::thread> helpers;
        try {
            for (std::int64_t t = 1; t < std::min(threads_, count); ++t)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads than cores only makes it slower.
        }
        work();
        for (std::thread& helper : helpers)
            helper.join();

        for (std::int64_t i = 0; i < count; ++i) {
            if (errors[i])
                std::rethrow_exception(errors[i]);
            take(start + i, texts[i]);
        }
    }
}

}  // namespace orvane
