// Alpha-designs and augmented designs: what the books hold, checked from
// the books themselves (every treatment once per replicate, the
// concurrences, the efficiency factor from the information matrix's
// eigenvalues computed densely here), and the errors of sizes that cannot
// be planned.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "planning/incomplete_blocks.h"

namespace orvane::planning {
namespace {

// N N' from the book: how often each two treatments share a block.
Eigen::MatrixXd Concurrences(const BlockPlan& plan, std::int32_t t)
{
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::int32_t>> blocks;
    for (const BlockPlot& plot : plan.plots)
        blocks[{plot.replicate, plot.block}].push_back(plot.treatment - 1);
    Eigen::MatrixXd nn = Eigen::MatrixXd::Zero(t, t);
    for (const auto& [place, treatments] : blocks)
        for (const std::int32_t a : treatments)
            for (const std::int32_t b : treatments)
                nn(a, b) += 1;
    return nn;
}

// The harmonic mean of the nonzero eigenvalues of (r I - N N' / k) / r.
double DenseEfficiency(const Eigen::MatrixXd& nn, std::int32_t k, std::int32_t r)
{
    const auto t = nn.rows();
    const Eigen::MatrixXd C = (r * Eigen::MatrixXd::Identity(t, t) - nn / k) / r;
    const Eigen::VectorXd e = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(C).eigenvalues();
    double inverse = 0;
    int nonzero = 0;
    for (const double value : e)
        if (value > 1e-9) {
            inverse += 1 / value;
            ++nonzero;
        }
    EXPECT_EQ(nonzero, t - 1) << "the design is not connected";
    return nonzero / inverse;
}

TEST(AlphaDesignTest, BooksAreResolvableWithTheConcurrencesAndEfficiencyClaimed)
{
    struct Case {
        std::int32_t t, k, r;
        std::int32_t concurrence;  // the most any two treatments share; 0 to require only more than 1
    };
    const Case cases[] = {
        {24, 4, 3, 1}, {30, 5, 2, 1}, {20, 4, 4, 1}, {36, 4, 3, 1}, {100, 5, 4, 1}, {60, 4, 6, 1}, {60, 6, 3, 1},
        // k = s = 6, r = 3: rows (0, a, b) pairwise apart in both entries and
        // their difference make b - a a complete mapping of Z_6, which no
        // cyclic group of even order has (Hall and Paige 1955).
        {36, 6, 3, 0},
        // In Z_3 a row other than the first must hold 0, 1, 2 in some order
        // beyond its first 0: two such rows, and three are needed.
        {12, 4, 3, 0},
        // More replicates than blocks: some two treatments meet twice.
        {6, 2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.t) + " treatments, k " + std::to_string(c.k) + ", r " + std::to_string(c.r));
        const AlphaDesign design = MakeAlphaDesign(c.t, c.k, c.r);
        const BlockPlan plan = RandomisedAlpha(design, 20270104);
        ASSERT_EQ(plan.plots.size(), static_cast<std::size_t>(c.t * c.r));
        std::map<std::int32_t, std::set<std::int32_t>> byReplicate;
        std::map<std::pair<std::int32_t, std::int32_t>, int> blockSizes;
        for (const BlockPlot& plot : plan.plots) {
            EXPECT_TRUE(byReplicate[plot.replicate].insert(plot.treatment).second) << "plot " << plot.number;
            ++blockSizes[{plot.replicate, plot.block}];
        }
        EXPECT_EQ(byReplicate.size(), static_cast<std::size_t>(c.r));
        for (const auto& [rep, treatments] : byReplicate)
            EXPECT_EQ(treatments.size(), static_cast<std::size_t>(c.t));
        EXPECT_EQ(blockSizes.size(), static_cast<std::size_t>(c.r * c.t / c.k));
        for (const auto& [block, size] : blockSizes)
            EXPECT_EQ(size, c.k);

        Eigen::MatrixXd nn = Concurrences(plan, c.t);
        nn.diagonal().setZero();
        const auto most = static_cast<std::int32_t>(nn.maxCoeff());
        EXPECT_EQ(most, design.maxConcurrence);
        if (c.concurrence > 0)
            EXPECT_EQ(most, c.concurrence);
        else
            EXPECT_GT(most, 1);
        nn.diagonal().setConstant(c.r);
        EXPECT_NEAR(design.efficiency, DenseEfficiency(nn, c.k, c.r), 1e-10);
        EXPECT_LE(design.efficiency, design.upperBound + 1e-12);
    }
}

TEST(AlphaDesignTest, TwentyFourEntriesAreAsEfficientAsJohnAndWilliamsDesign)
{
    const AlphaDesign design = MakeAlphaDesign(24, 4, 3);
    // Below Patterson and Williams' (t - 1)(r - 1) / ((t - 1)(r - 1) +
    // r (s - 1)) = 46 / 61, the bound of concurrences 0 and 1: p = 15 free
    // efficiencies of mean 2/3 and mean square 7/15 (sum mu^2 = 6 (3 + 3) /
    // 12 - 1 = 2) put 5/6 of them at x0 = 0.6 and 1/6 at 1, so
    // sum 1/e >= 15 (25/18 + 1/6) = 70/3 and E <= 23 / (8 + 70/3) = 69/94.
    // (John and Williams' design has those moments: in R, with e as below,
    // sum(1 - e) = 5, sum((1 - e)^2) = 2, sum(e < 1 - 1e-9) = 15.)
    EXPECT_DOUBLE_EQ(design.upperBound, 69.0 / 94.0);
    // tests/data/mixed/john_alpha.tsv's design, in R 4.2:
    //   N <- table(gen, rep:block); C <- 3 * diag(24) - N %*% t(N) / 4
    //   e <- eigen(C / 3)$values; e <- e[e > 1e-9]; length(e) / sum(1 / e)
    EXPECT_GE(design.efficiency, 0.726488207448369 - 1e-9);
}

TEST(AlphaDesignTest, ASeedGivesOneBookAndTheLargeDesignBuilds)
{
    const AlphaDesign design = MakeAlphaDesign(24, 4, 3);
    const std::string book = BlockBookCsv(RandomisedAlpha(design, 7), true);
    EXPECT_EQ(book, BlockBookCsv(RandomisedAlpha(MakeAlphaDesign(24, 4, 3), 7), true));
    EXPECT_NE(book, BlockBookCsv(RandomisedAlpha(design, 8), true));
    EXPECT_EQ(book.substr(0, book.find('\n') + 1), "plot,replicate,block,treatment,response,row,column\r\n");

    const AlphaDesign large = MakeAlphaDesign(2000, 10, 3);
    EXPECT_EQ(large.maxConcurrence, 1);
    EXPECT_GT(large.efficiency, 0);
    EXPECT_LE(large.efficiency, large.upperBound);
}

// A square lattice (k = s) of concurrences 0 and 1 has all r (s - 1) free
// efficiencies (r - 1) / r, so it attains the bound: (t - 1)(r - 1) /
// ((t - 1)(r - 1) + r (s - 1)), 288/330 for 49 in 7 replicates, 360/400
// for 121 in 4. At k = s = 7, r = 7 it is a complete set of orthogonal
// squares, which a random search would hardly find.
TEST(AlphaDesignTest, SquareLatticesAttainTheBound)
{
    struct Case {
        std::int32_t t, k, r;
        double bound;
    };
    for (const Case& c : {Case{49, 7, 7, 288.0 / 330}, Case{121, 11, 4, 360.0 / 400}}) {
        const AlphaDesign design = MakeAlphaDesign(c.t, c.k, c.r);
        EXPECT_EQ(design.maxConcurrence, 1) << c.t;
        EXPECT_NEAR(design.upperBound, c.bound, 1e-12) << c.t;
        EXPECT_NEAR(design.efficiency, c.bound, 1e-12) << c.t;
    }
}

TEST(AlphaDesignTest, SizesThatCannotBePlannedNameTheirOption)
{
    struct Case {
        std::int32_t t, k, r;
        const char* says;
    };
    for (const Case& c : {Case{25, 4, 3, "multiple of -k"}, Case{24, 1, 3, "-k"}, Case{4, 4, 3, "one block"},
                          Case{24, 4, 1, "-r"}, Case{24, 4, 11, "-r"}, Case{20000, 20, 6, "100000 rows"}}) {
        try {
            MakeAlphaDesign(c.t, c.k, c.r);
            ADD_FAILURE() << c.t << " " << c.k << " " << c.r << " planned";
        } catch (const PlanError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(RandomisedAlpha(MakeAlphaDesign(24, 4, 3), 1, 7), PlanError);
}

TEST(AugmentedPlanTest, ChecksInEveryBlockAndEntriesOnceSpreadEvenly)
{
    const std::vector<std::string> checks{"A", "B", "C"};
    const BlockPlan plan = AugmentedPlan(checks, 20, 6, 42);
    std::map<std::int32_t, std::vector<std::string>> blocks;
    std::map<std::string, int> seen;
    for (const BlockPlot& plot : plan.plots) {
        blocks[plot.block].push_back(plan.labels[static_cast<std::size_t>(plot.treatment - 1)]);
        ++seen[plan.labels[static_cast<std::size_t>(plot.treatment - 1)]];
    }
    ASSERT_EQ(blocks.size(), 6u);
    for (auto& [block, labels] : blocks) {
        for (const std::string& check : checks)
            EXPECT_EQ(std::count(labels.begin(), labels.end(), check), 1) << "block " << block;
        // 20 entries in 6 blocks: 4, 4, 3, 3, 3, 3.
        EXPECT_EQ(labels.size(), 3u + (block <= 2 ? 4u : 3u)) << "block " << block;
    }
    EXPECT_EQ(seen.size(), 23u);
    for (const auto& [label, count] : seen)
        EXPECT_EQ(count, label.size() == 1 ? 6 : 1) << label;
    const std::string book = BlockBookCsv(plan, false);
    EXPECT_EQ(book.substr(0, book.find('\n') + 1), "plot,block,treatment,response,row,column\r\n");
    EXPECT_EQ(book, BlockBookCsv(AugmentedPlan(checks, 20, 6, 42), false));

    EXPECT_THROW(AugmentedPlan({"A"}, 20, 6, 1), PlanError);
    EXPECT_THROW(AugmentedPlan({"A", "A"}, 20, 6, 1), PlanError);
    EXPECT_THROW(AugmentedPlan({"A", "B\x01"}, 20, 6, 1), PlanError);
    EXPECT_THROW(AugmentedPlan(checks, 0, 6, 1), PlanError);
    EXPECT_THROW(AugmentedPlan(checks, 20, 1, 1), PlanError);
    EXPECT_THROW(AugmentedPlan(checks, 100'000, 6, 1), PlanError);
}

}  // namespace
}  // namespace orvane::planning
