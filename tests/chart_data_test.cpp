// The numbers behind the charts against hand calculations and published
// tables of Student's t and the standard normal distribution.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "charts/chart_data.h"
#include "model/model.h"

namespace orvane::charts {
namespace {

// The randomized complete design of 3 treatments and 4 replications: level
// means 46/4, 62/4, 36/4; error SS 12 on 9 df.
const std::vector<double> kComplete{10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9};

// Two-factor classification, 3 levels of A, 2 of B, 2 replications, read as
// A level, replication, B level.
const std::vector<double> kTwoFactor{10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15};

std::vector<ChartPlan> Charts(std::string_view design, std::vector<std::int32_t> sizes,
                              const std::vector<double>& values, std::vector<model::LevelLabels> labels = {})
{
    model::AccurateAnalysis analysis = model::Analyse({design, std::move(sizes), values, 0.001, labels});
    analysis.response = "Yield";
    return ChartsOf(analysis);
}

std::vector<std::string> Names(const std::vector<ChartPlan>& charts)
{
    std::vector<std::string> names;
    for (const ChartPlan& chart : charts)
        names.push_back(chart.name);
    return names;
}

TEST(MeansChart, MeansAndTheEndsOfEachKindOfBar)
{
    const std::vector<ChartPlan> charts = Charts("complete", {3, 4}, kComplete);
    ASSERT_EQ(charts[0].Kind(), ChartKind::Means);
    const auto& means = std::get<MeansChartData>(charts[0].data);
    EXPECT_EQ(means.factor, "treatments");
    EXPECT_EQ(means.response, "Yield");
    EXPECT_EQ(means.labels, (std::vector<std::string>{"x1", "x2", "x3"}));
    EXPECT_EQ(means.means, (std::vector<double>{11.5, 15.5, 9}));

    // Level 1 deviates by -1.5, 0.5, -0.5, 1.5: variance 5/3.
    const double sd = std::sqrt(5.0 / 3);
    EXPECT_NEAR(means.Bars(ErrorBar::StandardDeviation)[0].upper, 11.5 + sd, 1e-12);
    // The standard error of a mean is its error's: MSE 12/9 over 4 values.
    EXPECT_NEAR(means.Bars(ErrorBar::StandardError)[0].lower, 11.5 - std::sqrt(12.0 / 9 / 4), 1e-12);
    // Error mean square 12/9 over 4 values a mean, t(0.975, 9) = 2.262 (Student's
    // t table, e.g. Montgomery, Design and Analysis of Experiments, Table II).
    const double half = 2.262 * std::sqrt(12.0 / 9 / 4);
    EXPECT_NEAR(means.Bars(ErrorBar::ConfidenceInterval)[2].lower, 9 - half, 5e-4);
    EXPECT_NEAR(means.Bars(ErrorBar::ConfidenceInterval)[2].upper, 9 + half, 5e-4);
}

TEST(MeansChart, TransformedDataAreNamedSoOnTheAxis)
{
    model::ModelInputs inputs{"complete", {3, 4}, kComplete, 0.001, {}};
    inputs.options.transform = "log";
    model::AccurateAnalysis analysis = model::Analyse(inputs);
    analysis.response = "lesions";
    const std::vector<ChartPlan> charts = ChartsOf(analysis);
    EXPECT_EQ(std::get<MeansChartData>(charts[0].data).response, "ln(lesions)");
    EXPECT_EQ(std::get<ResidualChartData>(charts[1].data).response, "ln(lesions)");
}

TEST(MeansChart, BarsThatCannotBeFormedAreNotANumber)
{
    // One value a level has no standard deviation; no error df, no interval.
    const MeansInput input{"A", "y", {{"one", 5, std::nan(""), std::nan(""), 1}}, 0, 0, {}, {}};
    const MeansChartData data = MeansChart(input);
    EXPECT_TRUE(std::isnan(data.sd[0].lower) && std::isnan(data.sd[0].upper));
    EXPECT_TRUE(std::isnan(data.ci[0].lower) && std::isnan(data.ci[0].upper));
    EXPECT_EQ(data.labels[0], "one");
}

TEST(ResidualChart, EachObservationLessItsTreatmentMean)
{
    const std::vector<ChartPlan> charts = Charts("complete", {3, 4}, kComplete);
    const auto& residuals = std::get<ResidualChartData>(charts[1].data);
    ASSERT_EQ(residuals.residuals.size(), 12u);
    const std::vector<double> first{-1.5, 0.5, -0.5, 1.5};
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR(residuals.residuals[i], first[i], 1e-12);
    EXPECT_NEAR(residuals.fitted[0], 11.5, 1e-12);
    EXPECT_NEAR(residuals.fitted[11], 9, 1e-12);
    EXPECT_NEAR(residuals.residuals[11], 0, 1e-12);
}

TEST(InteractionChart, CellMeansWithTheLargerFactorAlongTheAxis)
{
    const std::vector<ChartPlan> charts =
        Charts("two-factor", {3, 2, 2}, kTwoFactor, {{"A", {"low", "mid", "high"}}});
    const auto& cells = std::get<InteractionChartData>(charts[2].data);
    EXPECT_EQ(cells.axisFactor, "A");
    EXPECT_EQ(cells.lineFactor, "B");
    EXPECT_EQ(cells.axisLabels, (std::vector<std::string>{"low", "mid", "high"}));
    EXPECT_EQ(cells.lineLabels, (std::vector<std::string>{"x1", "x2"}));
    // Cell A1 B1 holds 10 and 12, A2 B2 21 and 22, ...
    const std::vector<std::vector<double>> byB{{11, 16.5, 11.5}, {14.5, 21.5, 15.5}};
    EXPECT_EQ(cells.mean, byB);

    const InteractionChartData swapped = cells.Swapped();
    EXPECT_EQ(swapped.axisFactor, "B");
    EXPECT_EQ(swapped.lineLabels, cells.axisLabels);
    EXPECT_EQ(swapped.mean, (std::vector<std::vector<double>>{{11, 14.5}, {16.5, 21.5}, {11.5, 15.5}}));
}

struct ShapeCase {
    std::string design;
    std::vector<std::int32_t> sizes;
    std::vector<std::string> names;
};

class ChartsOfEveryShape : public ::testing::TestWithParam<ShapeCase> {};

// Every factor the report compares gets a means chart; the two-factor designs
// and the split design an interaction chart; every design its residuals.
INSTANTIATE_TEST_SUITE_P(
    Designs, ChartsOfEveryShape,
    ::testing::Values(
        ShapeCase{"complete", {3, 4}, {"complete-means-treatments", "complete-residuals", "complete-qq"}},
        ShapeCase{"nested", {3, 2, 2}, {"nested-means-treatments", "nested-residuals", "nested-qq"}},
        ShapeCase{"two-factor-block",
                  {2, 3, 2},
                  {"two-factor-block-means-A", "two-factor-block-means-B", "two-factor-block-interaction",
                   "two-factor-block-residuals", "two-factor-block-qq"}},
        ShapeCase{"split",
                  {3, 2, 2},
                  {"split-means-main-treatments", "split-means-sub-treatments", "split-interaction",
                   "split-residuals", "split-qq"}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) {
        std::string name = info.param.design;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_P(ChartsOfEveryShape, NamesEachChart)
{
    const ShapeCase& shape = GetParam();
    std::size_t count = 1;
    for (const std::int32_t size : shape.sizes)
        count *= static_cast<std::size_t>(size);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(static_cast<float>((i * 7) % 11));
    EXPECT_EQ(Names(Charts(shape.design, shape.sizes, values)), shape.names);
}

TEST(QqChart, QuantilesOfPpointsAgainstTheNormalTable)
{
    // n = 20 > 10: p = (i - 1/2) / 20. Standard normal quantiles from the
    // published table (e.g. Abramowitz and Stegun, Table 26.1).
    std::vector<double> sample;
    for (int i = 20; i >= 1; --i)
        sample.push_back(i);
    const QqChartData qq = QqChart(sample);
    const std::vector<std::pair<int, double>> table{
        {1, -1.960}, {2, -1.440}, {4, -0.935},  {10, -0.063}, {11, 0.063},
        {14, 0.454}, {16, 0.755}, {17, 0.935}, {20, 1.960}};
    for (const auto& [i, z] : table)
        EXPECT_NEAR(qq.theoretical[static_cast<std::size_t>(i - 1)], z, 5e-4) << "point " << i;
    EXPECT_EQ(qq.sample.front(), 1);
    EXPECT_EQ(qq.sample.back(), 20);
    // Quartiles of 1..20 by R's type 7: 5.75 and 15.25; z(0.75) = 0.6745.
    EXPECT_NEAR(qq.slope, 9.5 / (2 * 0.6745), 5e-4);
    EXPECT_NEAR(qq.intercept, 10.5, 1e-12);
}

TEST(QqChart, TenValuesOrFewerUseThreeEighths)
{
    // n = 4: the largest p is (4 - 3/8) / 4.25 = 0.8529, between
    // Phi(1.04) = 0.8508 and Phi(1.05) = 0.8531; with 1/2 it would be z(0.875) = 1.150.
    const QqChartData qq = QqChart({0.3, -1, std::numeric_limits<double>::quiet_NaN(), 2, 0});
    ASSERT_EQ(qq.theoretical.size(), 4u);
    EXPECT_GT(qq.theoretical[3], 1.04);
    EXPECT_LT(qq.theoretical[3], 1.05);
    EXPECT_NEAR(qq.theoretical[0], -qq.theoretical[3], 1e-12);
    EXPECT_EQ(qq.sample, (std::vector<double>{-1, 0, 0.3, 2}));
    EXPECT_TRUE(QqChart({}).theoretical.empty());
}

TEST(DistinctPoints, OnePointACellOfTheGrid)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // On a 10 x 10 grid over [0, 1] x [0, 1], 0.51 and 0.52 share a cell.
    const std::vector<double> x{0, 0.51, 0.52, 1, nan, 0.52};
    const std::vector<double> y{0, 0.5, 0.5, 1, 0.3, 0.9};
    EXPECT_EQ(DistinctPoints(x, y, 10), (std::vector<std::size_t>{0, 1, 3, 5}));

    std::vector<double> many(100000), spread(100000);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<double>(i % 977);
        spread[i] = static_cast<double>((i * 7919) % 1000);
    }
    EXPECT_LE(DistinctPoints(many, spread, 64).size(), 64u * 64u);
    EXPECT_EQ(DistinctPoints(std::vector<double>(5, 2.0), std::vector<double>(5, 3.0), 10).size(), 1u);
}

TEST(LevelLabels, GivenOrNumberedFromX1)
{
    EXPECT_EQ(LevelLabelsOr({"a", "b"}, 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(LevelLabelsOr({}, 3), (std::vector<std::string>{"x1", "x2", "x3"}));
}

}  // namespace
}  // namespace orvane::charts
