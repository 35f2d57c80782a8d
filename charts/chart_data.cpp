#include "charts/chart_data.h"

#include <Rmath.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "designs/catalogue.h"
#include "model/doses/results.h"
#include "model/outputs/result_tables.h"

namespace orvane::charts {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

BarEnds Around(double mean, double half)
{
    if (!std::isfinite(half))
        return {kNaN, kNaN};
    return {mean - half, mean + half};
}

// R's quantile of type 7 of sorted values.
double Quantile7(const std::vector<double>& sorted, double p)
{
    const double h = (static_cast<double>(sorted.size()) - 1) * p;
    const auto low = static_cast<std::size_t>(std::floor(h));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (h - static_cast<double>(low)) * (sorted[high] - sorted[low]);
}

// Letters, hyphens and digits, so that a factor's name is safe in a file name.
std::string FileWord(const std::string& name)
{
    std::string word;
    for (const char c : name)
        word += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ? c : '-';
    return word;
}

std::vector<std::string> LabelsOf(const model::AccurateAnalysis& analysis, const std::string& factor,
                                  const std::vector<std::string>& modelLabels)
{
    const bool labelled = std::find(analysis.labelledFactors.begin(), analysis.labelledFactors.end(), factor) !=
                          analysis.labelledFactors.end();
    return LevelLabelsOr(labelled ? modelLabels : std::vector<std::string>{}, modelLabels.size());
}

// "IPCA1 (66.4 %)": an axis of a decomposition with its share of the sum of squares.
// to_chars, as snprintf would follow the locale a Qt application sets.
std::string AxisTitle(const std::string& name, double percent)
{
    char share[32];
    const std::to_chars_result written =
        std::to_chars(share, share + sizeof share, percent, std::chars_format::fixed, 1);
    return name + " (" + std::string(share, written.ptr) + " %)";
}

std::vector<double> RowMeans(const std::vector<std::vector<double>>& cells)
{
    std::vector<double> means;
    for (const std::vector<double>& row : cells)
        means.push_back(row.empty() ? kNaN
                                    : std::accumulate(row.begin(), row.end(), 0.0) / static_cast<double>(row.size()));
    return means;
}

std::vector<double> ColumnMeans(const std::vector<std::vector<double>>& cells, std::size_t columns)
{
    std::vector<double> means(columns, 0.0);
    for (const std::vector<double>& row : cells)
        for (std::size_t j = 0; j < columns && j < row.size(); ++j)
            means[j] += row[j];
    for (double& mean : means)
        mean = cells.empty() ? kNaN : mean / static_cast<double>(cells.size());
    return means;
}

double GrandMean(const std::vector<double>& means)
{
    return means.empty() ? kNaN : std::accumulate(means.begin(), means.end(), 0.0) / static_cast<double>(means.size());
}

// Scores on axes `first` and `second` (0 for the first), labelled.
std::vector<LabelledPoint> Scored(const std::vector<std::string>& labels,
                                  const std::vector<std::vector<double>>& scores, std::size_t first, std::size_t second)
{
    std::vector<LabelledPoint> points;
    for (std::size_t i = 0; i < labels.size() && i < scores.size(); ++i) {
        const std::vector<double>& score = scores[i];
        points.push_back({labels[i], first < score.size() ? score[first] : kNaN,
                          second < score.size() ? score[second] : kNaN});
    }
    return points;
}

// The hull's vertices by treatment, its labels matched in order (each
// treatment taken once, should two share a label), and the unit normals of
// its sides pointing away from the origin, which lies within the hull of
// environment-centred scores (they sum to zero on each axis).
void HullAndRays(const model::MultiEnvironment& trial, BiplotChartData& data)
{
    std::vector<bool> taken(data.treatments.size());
    for (const std::string& vertex : trial.gge.whichWonWhere.vertices) {
        for (std::size_t i = 0; i < data.treatments.size(); ++i) {
            if (!taken[i] && data.treatments[i].label == vertex) {
                taken[i] = true;
                data.hull.push_back(i);
                break;
            }
        }
    }
    const std::size_t n = data.hull.size();
    if (n < 2)
        return;
    for (std::size_t k = 0; k < n; ++k) {
        const LabelledPoint& a = data.treatments[data.hull[k]];
        const LabelledPoint& b = data.treatments[data.hull[(k + 1) % n]];
        Direction normal{b.y - a.y, a.x - b.x};
        const double length = std::hypot(normal.x, normal.y);
        if (!(length > 0))
            continue;
        if (normal.x * a.x + normal.y * a.y < 0)
            normal = {-normal.x, -normal.y};
        data.rays.push_back({normal.x / length, normal.y / length});
    }
}

}  // namespace

std::vector<BiplotChartData> Biplots(const model::MultiEnvironment& trial, const std::string& response)
{
    std::vector<BiplotChartData> charts;
    const std::size_t axes = trial.ammi.axes.size();
    if (axes == 0)
        return charts;
    const std::vector<double> treatmentMeans = RowMeans(trial.cellMeans);
    const std::vector<double> environmentMeans = ColumnMeans(trial.cellMeans, trial.environments.size());

    BiplotChartData ammi1{BiplotKind::Ammi1, "Mean of " + response, AxisTitle("IPCA1", trial.ammi.axes[0].percent)};
    ammi1.treatments = Scored(trial.treatments, trial.ammi.treatmentScores, 0, 0);
    ammi1.environments = Scored(trial.environments, trial.ammi.environmentScores, 0, 0);
    for (std::size_t i = 0; i < ammi1.treatments.size(); ++i)
        ammi1.treatments[i].x = treatmentMeans[i];
    for (std::size_t j = 0; j < ammi1.environments.size(); ++j)
        ammi1.environments[j].x = environmentMeans[j];
    ammi1.referenceX = GrandMean(treatmentMeans);
    charts.push_back(std::move(ammi1));

    if (axes >= 2) {
        BiplotChartData ammi2{BiplotKind::Ammi2, AxisTitle("IPCA1", trial.ammi.axes[0].percent),
                              AxisTitle("IPCA2", trial.ammi.axes[1].percent)};
        ammi2.treatments = Scored(trial.treatments, trial.ammi.treatmentScores, 0, 1);
        ammi2.environments = Scored(trial.environments, trial.ammi.environmentScores, 0, 1);
        charts.push_back(std::move(ammi2));
    }

    if (trial.gge.percent.size() >= 2) {
        BiplotChartData won{BiplotKind::WhichWonWhere, AxisTitle("PC1", trial.gge.percent[0]),
                            AxisTitle("PC2", trial.gge.percent[1])};
        won.treatments = Scored(trial.treatments, trial.gge.treatmentScores, 0, 1);
        won.environments = Scored(trial.environments, trial.gge.environmentScores, 0, 1);
        BiplotChartData stability = won;
        stability.kind = BiplotKind::MeanStability;
        HullAndRays(trial, won);
        charts.push_back(std::move(won));

        for (const LabelledPoint& environment : stability.environments) {
            stability.averageEnvironment.x += environment.x / static_cast<double>(stability.environments.size());
            stability.averageEnvironment.y += environment.y / static_cast<double>(stability.environments.size());
        }
        const Direction axis = stability.averageEnvironment;
        const double squared = axis.x * axis.x + axis.y * axis.y;
        if (squared > 0) {
            for (const LabelledPoint& treatment : stability.treatments) {
                const double along = (treatment.x * axis.x + treatment.y * axis.y) / squared;
                stability.projections.push_back({along * axis.x, along * axis.y});
            }
        }
        charts.push_back(std::move(stability));
    }
    return charts;
}

InteractionChartData EnvironmentLines(const model::MultiEnvironment& trial, const std::string& response)
{
    const std::size_t e = trial.environments.size();
    const std::vector<double> means = ColumnMeans(trial.cellMeans, e);
    std::vector<std::size_t> order(e);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&means](std::size_t a, std::size_t b) { return means[a] < means[b]; });
    std::vector<std::string> environments;
    for (const std::size_t j : order)
        environments.push_back(trial.environments[j]);
    std::vector<std::vector<double>> cells;
    for (const std::vector<double>& row : trial.cellMeans) {
        cells.emplace_back();
        for (const std::size_t j : order)
            cells.back().push_back(j < row.size() ? row[j] : kNaN);
    }
    return InteractionChart(response, "treatment", "environment (ordered by mean)", trial.treatments,
                            std::move(environments), std::move(cells));
}

RegressionChartData FinlayWilkinson(const model::MultiEnvironment& trial, const std::string& response)
{
    RegressionChartData data{response, trial.environments, trial.treatments, {}, trial.cellMeans, {}, {}};
    data.index = ColumnMeans(trial.cellMeans, trial.environments.size());
    const double grand = GrandMean(data.index);
    for (double& index : data.index)
        index -= grand;
    // The index sums to zero, so each line passes through the treatment's
    // mean at index 0.
    const std::vector<double> means = RowMeans(trial.cellMeans);
    for (std::size_t i = 0; i < trial.treatments.size(); ++i) {
        const model::Stability* stability = i < trial.stability.size() ? &trial.stability[i] : nullptr;
        data.intercept.push_back(i < means.size() ? means[i] : kNaN);
        data.slope.push_back(stability != nullptr && stability->slope ? *stability->slope : kNaN);
    }
    return data;
}

double CurveAt(const model::doses::ResponseCurve& curve, double dose)
{
    const auto parameter = [&curve](const char* name) {
        for (const model::doses::CurveParameter& p : curve.parameters)
            if (p.name == name)
                return p.estimate;
        return kNaN;
    };
    const double a = parameter("a"), b = parameter("b");
    if (curve.model == "linear")
        return a + b * dose;
    if (curve.model == "quadratic")
        return a + dose * (b + parameter("c") * dose);
    if (curve.model == "linear-plateau")
        return a + b * std::min(dose, parameter("x0"));
    if (curve.model == "quadratic-plateau") {
        const double m = std::min(dose, parameter("x0"));
        return a + m * (b + parameter("c") * m);
    }
    if (curve.model == "mitscherlich")
        return a + b * -std::expm1(-parameter("c") * dose);
    return kNaN;
}

DoseChartData DoseChart(const model::FactorAnalysis& factor, const std::vector<double>& doses,
                        const std::vector<model::doses::ResponseCurve>& curves, const std::string& response,
                        std::size_t points)
{
    DoseChartData data{factor.name, response, doses, {}, {}, {}};
    for (const model::LevelSummary& level : factor.levels) {
        data.means.push_back(level.mean);
        data.se.push_back(Around(level.mean, level.se));
    }
    if (doses.empty())
        return data;
    const auto [lowest, highest] = std::minmax_element(doses.begin(), doses.end());
    const double span = *highest - *lowest;
    points = std::max<std::size_t>(points, 2);
    for (const model::doses::ResponseCurve& curve : curves) {
        if (!curve.converged)
            continue;
        DoseCurve drawn{curve.model, {}, {}, {}, {}};
        double from = *lowest, to = *highest;
        const auto mark = [&](const std::optional<double>& dose, std::optional<std::pair<double, double>>& at) {
            if (!dose || !std::isfinite(*dose) || *dose < *lowest - span / 2 || *dose > *highest + span / 2)
                return;
            at = std::pair{*dose, CurveAt(curve, *dose)};
            from = std::min(from, *dose);
            to = std::max(to, *dose);
        };
        mark(curve.maxDose, drawn.maxDose);
        mark(curve.economicDose, drawn.economicDose);
        for (std::size_t k = 0; k < points; ++k)
            drawn.x.push_back(from + (to - from) * static_cast<double>(k) / static_cast<double>(points - 1));
        // A plateau's join drawn where it is, not cut off between samples.
        for (const model::doses::CurveParameter& p : curve.parameters)
            if (p.name == "x0" && p.estimate > from && p.estimate < to)
                drawn.x.insert(std::upper_bound(drawn.x.begin(), drawn.x.end(), p.estimate), p.estimate);
        for (const double x : drawn.x)
            drawn.y.push_back(CurveAt(curve, x));
        data.curves.push_back(std::move(drawn));
    }
    return data;
}

const std::vector<BarEnds>& MeansChartData::Bars(ErrorBar kind) const
{
    switch (kind) {
    case ErrorBar::ConfidenceInterval:
        return ci;
    case ErrorBar::StandardDeviation:
        return sd;
    case ErrorBar::StandardError:
        break;
    }
    return se;
}

const std::vector<std::string>& MeansChartData::Letters(LetterTest test) const
{
    return test == LetterTest::Tukey ? tukeyLetters : lsdLetters;
}

InteractionChartData InteractionChartData::Swapped() const
{
    InteractionChartData swapped{response, lineFactor, axisFactor, lineLabels, axisLabels, {}};
    swapped.mean.assign(axisLabels.size(), std::vector<double>(lineLabels.size()));
    for (std::size_t line = 0; line < mean.size(); ++line) {
        for (std::size_t point = 0; point < mean[line].size(); ++point)
            swapped.mean[point][line] = mean[line][point];
    }
    return swapped;
}

double RmathStudentQuantile(double p, double df)
{
    return qt(p, df, 1, 0);
}

MeansChartData MeansChart(const MeansInput& input, StudentQuantile quantile)
{
    MeansChartData data{input.factor, input.response, {}, {}, {}, {}, {}, input.lsdLetters, input.tukeyLetters};
    const double t = input.errorDf > 0 ? quantile(0.975, input.errorDf) : kNaN;
    for (const LevelFigures& level : input.levels) {
        data.labels.push_back(level.label);
        data.means.push_back(level.mean);
        data.se.push_back(Around(level.mean, level.se));
        data.sd.push_back(Around(level.mean, level.sd));
        const double pooledSe =
            level.count > 0 && input.errorMs >= 0 ? std::sqrt(input.errorMs / level.count) : kNaN;
        data.ci.push_back(Around(level.mean, t * pooledSe));
    }
    return data;
}

InteractionChartData InteractionChart(std::string response, std::string rowFactor, std::string columnFactor,
                                      std::vector<std::string> rowLabels, std::vector<std::string> columnLabels,
                                      std::vector<std::vector<double>> mean)
{
    return {std::move(response), std::move(columnFactor), std::move(rowFactor),
            std::move(columnLabels), std::move(rowLabels), std::move(mean)};
}

ResidualChartData ResidualChart(std::string response, std::vector<double> fitted, std::vector<double> residuals)
{
    return {std::move(response), std::move(fitted), std::move(residuals)};
}

QqChartData QqChart(std::vector<double> residuals)
{
    std::erase_if(residuals, [](double value) { return !std::isfinite(value); });
    std::sort(residuals.begin(), residuals.end());
    const std::size_t n = residuals.size();
    QqChartData data{{}, std::move(residuals), kNaN, kNaN};
    if (n == 0)
        return data;
    const double a = n <= 10 ? 3.0 / 8 : 0.5;
    data.theoretical.reserve(n);
    for (std::size_t i = 1; i <= n; ++i)
        data.theoretical.push_back(qnorm((static_cast<double>(i) - a) / (static_cast<double>(n) + 1 - 2 * a), 0, 1,
                                         1, 0));
    const double x1 = qnorm(0.25, 0, 1, 1, 0), x2 = qnorm(0.75, 0, 1, 1, 0);
    const double y1 = Quantile7(data.sample, 0.25), y2 = Quantile7(data.sample, 0.75);
    data.slope = (y2 - y1) / (x2 - x1);
    data.intercept = y1 - data.slope * x1;
    return data;
}

std::vector<std::string> LevelLabelsOr(const std::vector<std::string>& given, std::size_t count)
{
    if (given.size() == count && count > 0)
        return given;
    std::vector<std::string> labels;
    labels.reserve(count);
    for (std::size_t level = 1; level <= count; ++level)
        labels.push_back("x" + std::to_string(level));
    return labels;
}

std::vector<std::size_t> DistinctPoints(const std::vector<double>& x, const std::vector<double>& y,
                                        std::size_t cells)
{
    const std::size_t n = std::min(x.size(), y.size());
    double xLow = std::numeric_limits<double>::infinity(), xHigh = -xLow, yLow = xLow, yHigh = -xLow;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        xLow = std::min(xLow, x[i]);
        xHigh = std::max(xHigh, x[i]);
        yLow = std::min(yLow, y[i]);
        yHigh = std::max(yHigh, y[i]);
    }
    const auto cellOf = [cells](double value, double low, double high) {
        if (!(high > low))
            return std::size_t{0};
        return std::min(cells - 1, static_cast<std::size_t>((value - low) / (high - low) * static_cast<double>(cells)));
    };
    std::vector<bool> taken(cells * cells);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        const std::size_t cell = cellOf(x[i], xLow, xHigh) * cells + cellOf(y[i], yLow, yHigh);
        if (!taken[cell]) {
            taken[cell] = true;
            kept.push_back(i);
        }
    }
    return kept;
}

std::optional<MeansChartData> BlueChart(const model::AccurateAnalysis& analysis, const std::string& response,
                                        StudentQuantile quantile)
{
    if (!analysis.incompleteBlocks || analysis.incompleteBlocks->mixed.randomTreatments)
        return std::nullopt;
    const model::IncompleteBlocks& blocks = *analysis.incompleteBlocks;
    const model::MixedSummary& m = blocks.mixed;
    const auto factor = std::find_if(analysis.factors.begin(), analysis.factors.end(),
                                     [](const model::FactorAnalysis& f) { return f.name == "treatments"; });
    MeansChartData data{"treatments", response, blocks.labels, m.blue, {}, {}, {}, {}, {}};
    if (factor != analysis.factors.end()) {
        data.lsdLetters = factor->lsdLetters;
        data.tukeyLetters = factor->tukeyLetters;
    }
    // The BLUEs' intervals take their own SEs, which hold the blocks'
    // variance, at the df the comparisons use; a BLUE has no spread of its own.
    const double df = m.tests.empty() ? kNaN : m.tests.back().dfDen;
    const double t = df > 0 ? quantile(0.975, df) : kNaN;
    for (std::size_t i = 0; i < m.blue.size() && i < m.blueSe.size(); ++i) {
        data.se.push_back(Around(m.blue[i], m.blueSe[i]));
        data.ci.push_back(Around(m.blue[i], t * m.blueSe[i]));
        data.sd.push_back({kNaN, kNaN});
    }
    data.estimates = "BLUEs";
    return data;
}

std::optional<BlupChartData> BlupChart(const model::AccurateAnalysis& analysis, const std::string& response)
{
    if (!analysis.incompleteBlocks || !analysis.incompleteBlocks->mixed.randomTreatments)
        return std::nullopt;
    const model::IncompleteBlocks& blocks = *analysis.incompleteBlocks;
    const model::MixedSummary& m = blocks.mixed;
    // The predicted treatments are the last ones: an augmented design's checks stay fixed.
    const std::size_t first = blocks.labels.size() - std::min(blocks.labels.size(), m.blup.size());
    if (blocks.fixedBlue.size() != blocks.labels.size() || m.blup.empty())
        return std::nullopt;
    // Named as the design's size field counts them: an augmented design predicts its entries.
    const DesignInfo* design = FindDesign(blocks.design);
    const std::string predicted = design != nullptr && design->randomTreatments != kNoSize
                                      ? design->fields.at(static_cast<std::size_t>(design->randomTreatments)).noun
                                      : "treatments";
    BlupChartData data{predicted, response, {}, m.overallMean};
    for (std::size_t i = 0; i < m.blup.size(); ++i)
        data.points.push_back({blocks.labels[first + i], blocks.fixedBlue[first + i], m.overallMean + m.blup[i]});
    return data;
}

std::vector<ChartPlan> ChartsOf(const model::AccurateAnalysis& analysis)
{
    // Transformed data are named so on the axes: "ln(lesions)".
    const std::string response = analysis.transformation ? model::AnalysedResponse(analysis)
                                 : analysis.response.empty() ? "Response"
                                                             : analysis.response;
    std::vector<ChartPlan> charts;
    if (std::optional<MeansChartData> blues = BlueChart(analysis, response))
        charts.push_back({analysis.design + "-blues-treatments", "BLUEs of treatments", std::move(*blues)});
    if (std::optional<BlupChartData> blups = BlupChart(analysis, response))
        charts.push_back({analysis.design + "-blups-" + blups->factor, "BLUPs against BLUEs of " + blups->factor,
                          std::move(*blups)});
    for (const model::FactorAnalysis& factor : analysis.factors) {
        // An incomplete-block design's treatments are its BLUEs, charted above.
        if (analysis.incompleteBlocks)
            continue;
        MeansInput input{factor.name, response, {}, factor.errorMs, factor.errorDf, factor.lsdLetters,
                         factor.tukeyLetters};
        std::vector<std::string> modelLabels;
        for (const model::LevelSummary& level : factor.levels)
            modelLabels.push_back(level.label);
        const std::vector<std::string> labels = LabelsOf(analysis, factor.name, modelLabels);
        for (std::size_t i = 0; i < factor.levels.size(); ++i) {
            const model::LevelSummary& level = factor.levels[i];
            input.levels.push_back({labels[i], level.mean, level.sd, level.se, level.count});
        }
        charts.push_back({analysis.design + "-means-" + FileWord(factor.name), "Means of " + factor.name,
                          MeansChart(input)});
    }
    // A trial's treatments and environments have their own lines below,
    // the environments in the order of their means.
    if (analysis.interaction && !analysis.multiEnvironment) {
        const model::CellMeans& cells = *analysis.interaction;
        InteractionChartData data = InteractionChart(
            response, cells.rowFactor, cells.columnFactor, LabelsOf(analysis, cells.rowFactor, cells.rowLabels),
            LabelsOf(analysis, cells.columnFactor, cells.columnLabels), cells.mean);
        // The factor with more levels along the axis keeps the lines few enough to tell apart.
        if (cells.rowLabels.size() > cells.columnLabels.size())
            data = data.Swapped();
        charts.push_back({analysis.design + "-interaction",
                          "Interaction of " + cells.rowFactor + " and " + cells.columnFactor, std::move(data)});
    }
    if (!analysis.residuals.empty()) {
        charts.push_back({analysis.design + "-residuals", "Residuals against fitted values",
                          ResidualChart(response, analysis.fitted, analysis.residuals)});
        charts.push_back({analysis.design + "-qq", "Normal Q-Q plot of the residuals", QqChart(analysis.residuals)});
    }
    if (analysis.doseResults) {
        for (const model::doses::DoseAnalysis& dose : analysis.doseResults->doses) {
            const auto factor = std::find_if(
                analysis.factors.begin(), analysis.factors.end(),
                [&dose](const model::FactorAnalysis& candidate) { return candidate.name == dose.dose.factor; });
            if (factor != analysis.factors.end())
                charts.push_back({analysis.design + "-doses-" + FileWord(factor->name),
                                  "Response curves of " + factor->name,
                                  DoseChart(*factor, dose.dose.values, dose.curves, response)});
        }
    }
    if (analysis.multiEnvironment) {
        const model::MultiEnvironment& trial = *analysis.multiEnvironment;
        static const char* const kBiplotNames[][2]{{"ammi1", "AMMI1 biplot"},
                                                   {"ammi2", "AMMI2 biplot"},
                                                   {"gge-which-won-where", "GGE which won where"},
                                                   {"gge-mean-stability", "GGE mean against stability"}};
        for (BiplotChartData& biplot : Biplots(trial, response)) {
            const auto* names = kBiplotNames[static_cast<int>(biplot.kind)];
            charts.push_back({analysis.design + "-" + names[0], names[1], std::move(biplot)});
        }
        charts.push_back({analysis.design + "-environment-lines", "Treatments across the environments",
                          EnvironmentLines(trial, response)});
        charts.push_back({analysis.design + "-finlay-wilkinson", "Finlay-Wilkinson regressions",
                          FinlayWilkinson(trial, response)});
    }
    return charts;
}

}  // namespace orvane::charts
