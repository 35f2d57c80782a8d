// The numbers behind the charts against hand calculations, published
// tables of Student's t and the standard normal distribution, and R 4.2 on
// the durum wheat trial and Engelstad's nitrogen response (calls beside the
// figures).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "charts/chart_data.h"
#include "durum_wheat.h"
#include "designs/catalogue.h"
#include "model/doses/response_curves.h"
#include "model/model.h"
#include "model/runs/checked_run.h"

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

// The durum wheat trial's charts; with d its table, in R:
// cm <- tapply(d$yield, list(d$gen, d$year), mean).
class TrialCharts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        charts_ =
            new std::vector<ChartPlan>(ChartsOf(DurumWheat(ORVANE_TEST_DATA "/multi-environment/durum_wheat.tsv")));
    }
    static void TearDownTestSuite() { delete charts_; }

    template <typename Data>
    static const Data& Chart(const std::string& name)
    {
        for (const ChartPlan& chart : *charts_)
            if (chart.name == "multi-environment-" + name)
                return std::get<Data>(chart.data);
        throw std::runtime_error("no chart " + name);
    }

    static const BiplotChartData& Biplot(const std::string& name) { return Chart<BiplotChartData>(name); }

    static std::vector<ChartPlan>* charts_;
};

std::vector<ChartPlan>* TrialCharts::charts_ = nullptr;

double Cross(Direction a, Direction b)
{
    return a.x * b.y - a.y * b.x;
}

TEST_F(TrialCharts, EachChartOfTheTrialByName)
{
    std::vector<std::string> names = Names(*charts_);
    names.erase(names.begin(), names.end() - 6);
    EXPECT_EQ(names, (std::vector<std::string>{"multi-environment-ammi1", "multi-environment-ammi2",
                                                "multi-environment-gge-which-won-where",
                                                "multi-environment-gge-mean-stability",
                                                "multi-environment-environment-lines",
                                                "multi-environment-finlay-wilkinson"}));
}

TEST_F(TrialCharts, AmmiBiplotsPlotMeansAndScoresWithTheAxesShares)
{
    const BiplotChartData& ammi1 = Biplot("ammi1");
    // 100 * svd(Z)$d^2 / sum(svd(Z)$d^2): 66.39 and 19.76 %
    EXPECT_EQ(ammi1.yTitle, "IPCA1 (66.4 %)");
    EXPECT_EQ(ammi1.xTitle, "Mean of Yield");
    ASSERT_EQ(ammi1.treatments.size(), 8u);
    ASSERT_EQ(ammi1.environments.size(), 7u);
    // rowMeans(cm)["Duilio"], colMeans(cm)["1997"], mean(cm); the scores
    // u sqrt(d) and v sqrt(d) as tests/multi_environment_test.cpp has them from svd(Z)
    EXPECT_EQ(ammi1.treatments[2].label, "Duilio");
    EXPECT_NEAR(ammi1.treatments[2].x, 6.59190476190476, 1e-12);
    EXPECT_NEAR(ammi1.treatments[2].y, 0.876321031225014, 1e-9);
    EXPECT_EQ(ammi1.environments[1].label, "1997");
    EXPECT_NEAR(ammi1.environments[1].x, 6.92833333333333, 1e-12);
    EXPECT_NEAR(ammi1.environments[1].y, 0.885966895365773, 1e-9);
    EXPECT_NEAR(ammi1.referenceX, 6.26684523809524, 1e-12);

    const BiplotChartData& ammi2 = Biplot("ammi2");
    EXPECT_EQ(ammi2.xTitle, "IPCA1 (66.4 %)");
    EXPECT_EQ(ammi2.yTitle, "IPCA2 (19.8 %)");
    EXPECT_NEAR(ammi2.treatments[3].y, 0.7465959788934697, 1e-9);
    EXPECT_NEAR(ammi2.environments[0].y, 0.62599973962422784, 1e-9);
}

TEST_F(TrialCharts, WhichWonWhereRaysStandPerpendicularToTheHullAndEachEnvironmentInItsWinnersSector)
{
    const BiplotChartData& won = Biplot("gge-which-won-where");
    // svd(sweep(cm, 2, colMeans(cm))), symmetric scaling: 48.27 and 30.70 %
    EXPECT_EQ(won.xTitle, "PC1 (48.3 %)");
    EXPECT_EQ(won.yTitle, "PC2 (30.7 %)");
    EXPECT_NEAR(won.treatments[6].y, -0.862743075575035, 1e-9);
    EXPECT_NEAR(won.environments[1].x, 1.05617971101914, 1e-9);
    // chull(G): Simeto Creso Colosseo Iride Duilio, clockwise
    std::vector<std::string> hull;
    for (const std::size_t vertex : won.hull)
        hull.push_back(won.treatments[vertex].label);
    EXPECT_EQ(hull, (std::vector<std::string>{"Creso", "Simeto", "Duilio", "Iride", "Colosseo"}));
    ASSERT_EQ(won.rays.size(), won.hull.size());
    const std::size_t n = won.hull.size();
    for (std::size_t k = 0; k < n; ++k) {
        const LabelledPoint& a = won.treatments[won.hull[k]];
        const LabelledPoint& b = won.treatments[won.hull[(k + 1) % n]];
        const Direction ray = won.rays[k];
        EXPECT_NEAR(std::hypot(ray.x, ray.y), 1, 1e-12);
        EXPECT_NEAR(ray.x * (b.x - a.x) + ray.y * (b.y - a.y), 0, 1e-12) << "side " << a.label << "-" << b.label;
        EXPECT_GT(ray.x * a.x + ray.y * a.y, 0) << "the ray points away from the side";
    }
    // apply(G %*% t(E), 2, which.max): the winner of each environment, whose
    // sector lies between the rays of the two sides meeting at it.
    const std::vector<std::string> winners{"Colosseo", "Duilio", "Duilio", "Duilio", "Colosseo", "Duilio", "Colosseo"};
    ASSERT_EQ(won.environments.size(), winners.size());
    for (std::size_t j = 0; j < winners.size(); ++j) {
        const Direction e{won.environments[j].x, won.environments[j].y};
        std::vector<std::string> sectors;
        for (std::size_t k = 0; k < n; ++k)
            if (Cross(won.rays[(k + n - 1) % n], e) >= 0 && Cross(e, won.rays[k]) >= 0)
                sectors.push_back(won.treatments[won.hull[k]].label);
        EXPECT_EQ(sectors, std::vector<std::string>{winners[j]}) << won.environments[j].label;
    }
}

TEST_F(TrialCharts, MeanAgainstStabilityProjectsTheTreatmentsOnTheAverageEnvironmentsAxis)
{
    const BiplotChartData& view = Biplot("gge-mean-stability");
    // colMeans(E[, 1:2]) with E = v sqrt(d), signs as above
    EXPECT_NEAR(view.averageEnvironment.x, 0.163968290635158, 1e-9);
    EXPECT_NEAR(view.averageEnvironment.y, 0.484892080244805, 1e-9);
    ASSERT_EQ(view.projections.size(), view.treatments.size());
    const Direction axis = view.averageEnvironment;
    for (std::size_t i = 0; i < view.treatments.size(); ++i) {
        const Direction foot = view.projections[i];
        EXPECT_NEAR(Cross(axis, foot), 0, 1e-12) << "the foot lies on the axis";
        EXPECT_NEAR((view.treatments[i].x - foot.x) * axis.x + (view.treatments[i].y - foot.y) * axis.y, 0, 1e-12)
            << view.treatments[i].label;
    }
    EXPECT_TRUE(view.hull.empty() && view.rays.empty());
}

TEST_F(TrialCharts, LinesAcrossTheEnvironmentsInTheOrderOfTheirMeans)
{
    const auto& lines = Chart<InteractionChartData>("environment-lines");
    // colnames(cm)[order(colMeans(cm))]
    EXPECT_EQ(lines.axisLabels, (std::vector<std::string>{"2002", "2000", "1996", "1998", "1997", "2001", "1999"}));
    EXPECT_EQ(lines.lineLabels[2], "Duilio");
    EXPECT_NEAR(lines.mean[2][4], 8.05666666666667, 1e-12);  // cm["Duilio", "1997"]
}

TEST_F(TrialCharts, FinlayWilkinsonLinesAreEachTreatmentsRegressionOnTheIndex)
{
    const auto& fw = Chart<RegressionChartData>("finlay-wilkinson");
    // colMeans(cm) - mean(cm)
    const std::vector<double> index{-0.415178571428571, 0.661488095238096, 0.284821428571429, 1.019821428571429,
                                    -0.711428571428571, 1.002738095238096, -1.842261904761904};
    ASSERT_EQ(fw.index.size(), index.size());
    for (std::size_t j = 0; j < index.size(); ++j)
        EXPECT_NEAR(fw.index[j], index[j], 1e-12) << fw.environments[j];
    // coef(lm(cm["Colosseo", ] ~ I))
    EXPECT_NEAR(fw.intercept[0], 6.413333333333334, 1e-12);
    EXPECT_NEAR(fw.slope[0], 0.627368399086535, 1e-9);
    EXPECT_NEAR(fw.cellMeans[2][1], 8.05666666666667, 1e-12);
}

// Engelstad's nitrogen response as tests/doses_test.cpp has it, and R's fits
// x <- c(0, 67, 134, 201, 268, 335); y <- c(29.3, 55.2, 77.3, 88, 89.4, 87)
TEST(DoseChart, CurvesThroughTheDosesWithTheirOptimaMarked)
{
    const std::vector<double> doses{0, 67, 134, 201, 268, 335}, yields{29.3, 55.2, 77.3, 88, 89.4, 87};
    model::FactorAnalysis factor;
    factor.name = "N";
    for (const double mean : yields) {
        factor.levels.emplace_back();
        factor.levels.back().mean = mean;
        factor.levels.back().se = 1.5;
    }
    const DoseChartData data =
        DoseChart(factor, doses, model::doses::FitResponseCurves("N", doses, yields, 0.1), "Yield", 11);
    EXPECT_EQ(data.se[1].upper, 55.2 + 1.5);
    ASSERT_EQ(data.curves.size(), 5u);
    const DoseCurve& quadratic = data.curves[1];
    ASSERT_EQ(quadratic.model, "quadratic");
    EXPECT_EQ(quadratic.x.front(), 0);
    EXPECT_EQ(quadratic.x.back(), 335);
    // q <- lm(y ~ x + I(x^2)); fitted(q)[3]; -b/(2c) with its predict(); (0.1 - b)/(2c)
    EXPECT_NEAR(CurveAt(model::doses::FitResponseCurves("N", doses, yields)[1], 134),
                75.9742857142857, 1e-9);
    ASSERT_TRUE(quadratic.maxDose && quadratic.economicDose);
    EXPECT_NEAR(quadratic.maxDose->first, 263.516406598306, 1e-8);
    EXPECT_NEAR(quadratic.maxDose->second, 90.9415081921534, 1e-9);
    EXPECT_NEAR(quadratic.economicDose->first, 207.478956754347, 1e-8);

    // nls(y ~ a + b*pmin(x, x0)): fitted 88.1333 from the join on, which
    // the curve passes through exactly.
    const DoseCurve& plateau = data.curves[2];
    ASSERT_EQ(plateau.model, "linear-plateau");
    EXPECT_EQ(plateau.x.size(), 12u);
    EXPECT_NEAR(plateau.y.back(), 88.1333281058194, 1e-5);
    EXPECT_NEAR(plateau.maxDose->first, 162.475, 1e-4);
    // nls(y ~ a + b*(1 - exp(-c*x))): fitted(m)[2]; log(b c / 0.1) / c; no largest response
    const DoseCurve& mitscherlich = data.curves[4];
    const auto at67 = std::find(mitscherlich.x.begin(), mitscherlich.x.end(), 67.0);
    ASSERT_NE(at67, mitscherlich.x.end());
    EXPECT_NEAR(mitscherlich.y[static_cast<std::size_t>(at67 - mitscherlich.x.begin())], 59.3676506605684, 1e-4);
    EXPECT_FALSE(mitscherlich.maxDose);
    EXPECT_NEAR(mitscherlich.economicDose->first, 189.155667911953, 1e-3);
}

// Gomez and Gomez (1984), p. 318: rice at five nitrogen rates, dry season,
// three replications; the means by hand.
TEST(DoseChart, AFactorOfNumericLabelsHasItsDosesChart)
{
    const std::vector<double> rice{4.891, 2.577, 4.541, 6.009, 6.625, 5.672, 6.712, 6.693,
                                   6.799, 6.458, 6.675, 6.639, 5.683, 6.868, 5.692};
    const std::vector<ChartPlan> charts =
        Charts("complete", {5, 3}, rice, {{"treatments", {"0", "60", "90", "120", "150"}}});
    const auto doses = std::find_if(charts.begin(), charts.end(),
                                    [](const ChartPlan& chart) { return chart.Kind() == ChartKind::Doses; });
    ASSERT_NE(doses, charts.end());
    EXPECT_EQ(doses->name, "complete-doses-treatments");
    const auto& data = std::get<DoseChartData>(doses->data);
    EXPECT_EQ(data.doses, (std::vector<double>{0, 60, 90, 120, 150}));
    EXPECT_NEAR(data.means[0], (4.891 + 2.577 + 4.541) / 3, 1e-12);
    EXPECT_NEAR(data.means[4], (5.683 + 6.868 + 5.692) / 3, 1e-12);
    EXPECT_EQ(data.curves.size(), 5u);
    EXPECT_FALSE(data.curves[1].economicDose);

    // With a price ratio the economic dose, where the quadratic's slope has
    // fallen to the ratio, lies below the dose of its largest response.
    model::ModelInputs priced{"complete", {5, 3}, rice, 0.001, {{"treatments", {"0", "60", "90", "120", "150"}}}};
    priced.options.priceRatio = 0.005;
    const std::vector<ChartPlan> pricedCharts = ChartsOf(model::Analyse(priced));
    const auto& quadratic = std::get<DoseChartData>(
        std::find_if(pricedCharts.begin(), pricedCharts.end(), [](const ChartPlan& chart) {
            return chart.Kind() == ChartKind::Doses;
        })->data).curves[1];
    ASSERT_EQ(quadratic.model, "quadratic");
    ASSERT_TRUE(quadratic.economicDose && quadratic.maxDose);
    EXPECT_LT(quadratic.economicDose->first, quadratic.maxDose->first);
    EXPECT_LT(quadratic.economicDose->second, quadratic.maxDose->second);
    // Words for labels make no doses.
    EXPECT_EQ(Names(Charts("complete", {3, 4}, kComplete, {{"treatments", {"low", "mid", "high"}}})),
              (std::vector<std::string>{"complete-means-treatments", "complete-residuals", "complete-qq"}));
}

// The incomplete-block designs' runs on their data files: John and
// Williams' alpha design of 24 entries in 3 replicates of 6 blocks of 4
// (tests/data/mixed/john_alpha.tsv as a data file), and augmentedRCBD's
// example of 4 checks and 8 entries in 3 blocks. Expected values from R
// 4.2 (lme4 1.1 with nloptwrap at xtol_abs = 1e-14, ftol_abs = 1e-15,
// xtol_rel = 1e-14; emmeans 1.8 with lmer.df = "asymptotic"), calls beside them.
model::AccurateAnalysis BlockRun(std::string_view design, std::vector<std::int32_t> sizes, const char* file,
                                 bool random)
{
    std::ifstream in(std::string(ORVANE_TEST_DATA) + file);
    std::stringstream text;
    text << in.rdbuf();
    RunInputs inputs;
    inputs.sizes = std::move(sizes);
    inputs.dataFile = "data";
    inputs.dataText = std::make_shared<const std::string>(text.str());
    inputs.randomTreatments = random;
    Report report(".");
    return model::RunChecked(*FindDesign(design), inputs, report, {}, false).value();
}

model::AccurateAnalysis Alpha(bool random)
{
    return BlockRun("alpha-lattice", {24, 4, 3}, "/alpha-lattice/john_alpha.txt", random);
}

model::AccurateAnalysis Augmented(bool random)
{
    return BlockRun("augmented", {4, 8, 3}, "/augmented/example.txt", random);
}

// The treatments' BLUEs take the place of their means: each BLUE's own SE
// (which holds the blocks' variance), the interval at the treatments'
// Kenward-Roger df, no spread bar, and the letters of every level.
TEST(IncompleteBlockCharts, BluesWithTheirOwnErrorsAndLetters)
{
    const struct {
        const char* name;
        model::AccurateAnalysis analysis;
        std::size_t level, levels;
        double blue, se, ciHalf;
    } cases[] = {
        // m <- lmer(yield ~ rep + gen + (1 | rb)); summary(emmeans(m, "gen"))[1, ]
        // and qt(0.975, 35.4982606513841) * SE, the df from KRmodcomp
        {"alpha-lattice", Alpha(false), 0, 24, 5.10769953015004, 0.195538714907619, 0.396765612859969},
        // m <- lmer(y ~ trt + (1 | blk)); summary(emmeans(m, "trt"))[7, ]: an entry
        {"augmented", Augmented(false), 6, 12, 95.4404476478127, 5.35037647360076, NAN},
        // ... and [1, ]: a check, in every block
        {"augmented", Augmented(false), 0, 12, 84.6666666666667, 3.10465600146043, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(c.level + 1));
        const std::vector<ChartPlan> charts = ChartsOf(c.analysis);
        ASSERT_EQ(Names(charts), std::vector<std::string>{std::string(c.name) + "-blues-treatments"});
        const auto& data = std::get<MeansChartData>(charts[0].data);
        EXPECT_EQ(data.estimates, "BLUEs");
        ASSERT_EQ(data.labels.size(), c.levels);
        EXPECT_EQ(data.labels[c.level], std::to_string(c.level + 1));
        EXPECT_NEAR(data.means[c.level], c.blue, 1e-7 * c.blue);
        EXPECT_NEAR(data.se[c.level].upper - data.means[c.level], c.se, 1e-6 * c.se);
        EXPECT_NEAR(data.means[c.level] - data.se[c.level].lower, c.se, 1e-6 * c.se);
        if (!std::isnan(c.ciHalf)) {
            EXPECT_NEAR(data.ci[c.level].upper - data.means[c.level], c.ciHalf, 1e-6 * c.ciHalf);
        }
        EXPECT_TRUE(std::isnan(data.sd[c.level].lower) && std::isnan(data.sd[c.level].upper));
        EXPECT_EQ(data.tukeyLetters.size(), c.levels);
        EXPECT_EQ(data.lsdLetters.size(), c.levels);
    }
}

// Random treatments: each BLUP (the mean plus its predicted effect) against
// the BLUE of the same data with the treatments fixed; an augmented
// design's checks stay fixed and have no point.
TEST(IncompleteBlockCharts, BlupsAgainstTheBluesOfTheFixedFit)
{
    const struct {
        const char* name;
        model::AccurateAnalysis analysis;
        std::size_t points;
        const char* label;
        double blue, mean, effect;
    } cases[] = {
        // BLUEs as above; mr <- lmer(yield ~ rep + (1 | gen) + (1 | rb)):
        // mean(summary(emmeans(mr, "rep"))$emmean) and ranef(mr)$gen["G01", ]
        {"alpha-lattice-blups-treatments", Alpha(true), 24, "1", 5.10769953015004, 4.47951666666668,
         0.501183646894463},
        // ... and ranef(mr)$gen["G03", ]: a BLUE below the mean, shrunk upwards
        {"alpha-lattice-blups-treatments", Alpha(true), 24, "3", 3.49919965197117, 4.47951666666668,
         -0.784562615825376},
        // mr <- lmer(y ~ chk + (0 + ind | ent) + (1 | blk)), chk the checks
        // apart and the entries one level, ind 1 on an entry's plot:
        // summary(emmeans(mr, "chk"))[5, ] and ranef(mr)$ent["7", ]
        {"augmented-blups-entries", Augmented(true), 8, "7", 95.4404476478127, 80.3815421165595, 3.530879267416008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.label);
        const std::vector<ChartPlan> charts = ChartsOf(c.analysis);
        ASSERT_EQ(Names(charts), std::vector<std::string>{c.name});
        const auto& data = std::get<BlupChartData>(charts[0].data);
        ASSERT_EQ(data.points.size(), c.points);
        const auto point = std::find_if(data.points.begin(), data.points.end(),
                                        [&c](const LabelledPoint& p) { return p.label == c.label; });
        ASSERT_NE(point, data.points.end());
        EXPECT_NEAR(point->x, c.blue, 1e-7 * c.blue);
        EXPECT_NEAR(point->y, c.mean + c.effect, 1e-5 * std::abs(c.effect));  // the components to 1e-5
        EXPECT_NEAR(data.mean, c.mean, 1e-7 * c.mean);
    }
    const std::vector<ChartPlan> augmented = ChartsOf(Augmented(true));
    const auto& entries = std::get<BlupChartData>(augmented[0].data).points;
    EXPECT_EQ(entries.front().label, "5");
    EXPECT_EQ(entries.back().label, "12");
}

}  // namespace
}  // namespace orvane::charts
