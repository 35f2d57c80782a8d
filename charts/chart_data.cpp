#include "charts/chart_data.h"

#include <Rmath.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "model/result_tables.h"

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

}  // namespace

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

std::vector<ChartPlan> ChartsOf(const model::AccurateAnalysis& analysis)
{
    // Transformed data are named so on the axes: "ln(lesions)".
    const std::string response = analysis.transformation ? model::AnalysedResponse(analysis)
                                 : analysis.response.empty() ? "Response"
                                                             : analysis.response;
    std::vector<ChartPlan> charts;
    for (const model::FactorAnalysis& factor : analysis.factors) {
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
    if (analysis.interaction) {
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
    return charts;
}

}  // namespace orvane::charts
