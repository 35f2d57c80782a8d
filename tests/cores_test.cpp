// Lines made on several cores must come out as a plain loop would give them,
// also when the making of one of them fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "stats/cores.h"

namespace orvane {
namespace {

struct Outcome {
    std::vector<std::int64_t> taken;
    std::string error;
};

Outcome Make(Cores& cores, std::int64_t first, std::int64_t last, std::int64_t block,
             std::vector<std::int64_t> failing)
{
    Outcome outcome;
    try {
        cores.MakeInOrder(
            first, last, block,
            [&](std::int64_t i, std::string& text, int worker) {
                if (worker < 0 || worker >= cores.Count())
                    throw std::logic_error("worker " + std::to_string(worker));
                for (const std::int64_t f : failing) {
                    if (i == f)
                        throw std::runtime_error("item " + std::to_string(i));
                }
                text += std::to_string(i);
            },
            [&](std::int64_t i, const std::string& text) {
                EXPECT_EQ(text, std::to_string(i));
                outcome.taken.push_back(i);
            });
    } catch (const std::runtime_error& error) {
        outcome.error = error.what();
    }
    return outcome;
}

std::vector<std::int64_t> Range(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> range;
    for (std::int64_t i = first; i <= last; ++i)
        range.push_back(i);
    return range;
}

TEST(MakeInOrder, TakesEveryItemInOrder)
{
    Cores cores(4);
    EXPECT_EQ(Make(cores, 1, 1000, 64, {}).taken, Range(1, 1000));
    EXPECT_EQ(Make(cores, 5, 7, 1000, {}).taken, Range(5, 7));
    EXPECT_TRUE(Make(cores, 1, 0, 10, {}).taken.empty());
}

TEST(MakeInOrder, StopsAtTheFirstFailureAsALoopWould)
{
    // The later failure lies in the same block, then in a later block.
    // One set of cores for every call, as in a run.
    Cores cores(3);
    for (const std::int64_t block : {1000, 50, 7, 1}) {
        const Outcome outcome = Make(cores, 1, 500, block, {137, 80, 400});
        EXPECT_EQ(outcome.taken, Range(1, 79)) << "block " << block;
        EXPECT_EQ(outcome.error, "item 80") << "block " << block;
    }
    const Outcome first = Make(cores, 1, 10, 4, {1});
    EXPECT_TRUE(first.taken.empty());
    EXPECT_EQ(first.error, "item 1");
}

// A take that stops the run (a cancel) leaves the next block under way; the
// cores must let it go before the caller's data do, and serve the next call.
TEST(MakeInOrder, LetsGoOfTheBlockUnderWayWhenTakingStops)
{
    Cores cores(2);
    for (int run = 0; run < 20; ++run) {
        std::vector<std::int64_t> values(200, 1);
        EXPECT_THROW(cores.MakeInOrder(
                         1, 200, 10, [&](std::int64_t i, std::string& text, int) { text += std::to_string(values[i - 1]); },
                         [](std::int64_t i, const std::string&) {
                             if (i == 5)
                                 throw std::runtime_error("cancelled");
                         }),
                     std::runtime_error);
    }
    EXPECT_EQ(Make(cores, 1, 100, 10, {}).taken, Range(1, 100));
}

TEST(ForEachIndex, RaisesTheErrorOfTheLeastFailingIndex)
{
    Cores cores;
    std::vector<int> done(10001, 0);
    cores.ForEachIndex(1, 10000, [&](std::int64_t i) { done[i] = 1; });
    EXPECT_EQ(std::count(done.begin() + 1, done.end(), 1), 10000);

    for (const std::vector<std::int64_t>& failing : {std::vector<std::int64_t>{7000, 300, 9000},
                                                      std::vector<std::int64_t>{9999, 10000}}) {
        try {
            cores.ForEachIndex(1, 10000, [&](std::int64_t i) {
                if (std::find(failing.begin(), failing.end(), i) != failing.end())
                    throw std::runtime_error("index " + std::to_string(i));
            });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), "index " + std::to_string(*std::min_element(failing.begin(), failing.end())));
        }
    }
}

}  // namespace
}  // namespace orvane
