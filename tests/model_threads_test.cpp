// The model's parts that run on several threads, for the ThreadSanitizer
// build as much as for their numbers: the studentized ranges that threads
// share (each stretch of a range's series made by the first to read it),
// and Dunnett's lattice, whose shifts are summed on the cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "model/inference/distributions.h"
#include "model/internal.h"

namespace {

using namespace orvane::model;

TEST(ModelThreads, ARangeReadFromManyThreadsGivesOneThreadsTails)
{
    const std::vector<double> q{0.05, 0.3, 1, 2.5, 4, 6, 9, 15, 30, 60};
    const detail::StudentizedRange alone(12, 20), shared(12, 20);
    std::vector<double> expected;
    for (const double x : q) {
        expected.push_back(alone.LogUpper(x));
        expected.push_back(alone.LogLower(x));
    }
    constexpr std::size_t kThreads = 4;
    std::vector<std::vector<double>> seen(kThreads, std::vector<double>(expected.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        // Each thread reads the points in another order, so that the
        // stretches are first asked for by different threads.
        threads.emplace_back([&, t] {
            for (std::size_t j = 0; j < q.size(); ++j) {
                const std::size_t i = (j + t * 3) % q.size();
                seen[t][2 * i] = shared.LogUpper(q[i]);
                seen[t][2 * i + 1] = shared.LogLower(q[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], expected) << "thread " << t;
}

TEST(ModelThreads, LatticeTailsAreTheSameNumbersFromEveryCaller)
{
    // Three comparisons of unequal correlation, as unequal counts give.
    const std::vector<double> correlation{1, 0.5, 0.3, 0.5, 1, 0.4, 0.3, 0.4, 1};
    const std::vector<double> lambda{0.6, 0.7, 0.5};
    const detail::LatticeMaxAbsT lattice(correlation, lambda, 10);
    const std::vector<double> c{1.5, 2.5, 4};
    const std::vector<double> once = lattice.Uppers(c);
    std::vector<std::vector<double>> seen(2);
    std::thread other([&] { seen[0] = lattice.Uppers(c); });
    seen[1] = lattice.Uppers(c);
    other.join();
    EXPECT_EQ(seen[0], once);
    EXPECT_EQ(seen[1], once);
    // The tails fall with c and lie between one comparison's and Bonferroni's.
    EXPECT_TRUE(std::is_sorted(once.rbegin(), once.rend()));
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double single = detail::TTwoSided(c[i], 10);
        EXPECT_GE(once[i], single);
        EXPECT_LE(once[i], std::min(1.0, 3 * single));
    }
}

}  // namespace
