// The numbers behind each chart: level means with their error bars and
// letters, cell means of two factors, residuals against fitted values and the
// normal Q-Q plot of the residuals. Standard C++ only; the drawing is in
// charts/chart_drawing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "model/model.h"

namespace orvane::charts {

enum class ErrorBar { StandardError, ConfidenceInterval, StandardDeviation };
enum class LetterTest { Lsd, Tukey };

// Ends of an error bar; both NaN where the bar is not defined (a standard
// deviation of one value, an interval without error degrees of freedom).
struct BarEnds {
    double lower, upper;
};

// One level of a factor as the further analyses summarise it.
struct LevelFigures {
    std::string label;
    double mean, sd, se;
    std::int32_t count;
};

struct MeansInput {
    std::string factor, response;
    std::vector<LevelFigures> levels;
    // The error the factor's comparisons use: the interval is
    // mean +- t(0.975, errorDf) * sqrt(errorMs / count).
    double errorMs;
    std::int32_t errorDf;
    std::vector<std::string> lsdLetters, tukeyLetters;  // in level order, or empty
};

struct MeansChartData {
    std::string factor, response;
    std::vector<std::string> labels;
    std::vector<double> means;
    std::vector<BarEnds> se, ci, sd;
    std::vector<std::string> lsdLetters, tukeyLetters;

    const std::vector<BarEnds>& Bars(ErrorBar kind) const;
    const std::vector<std::string>& Letters(LetterTest test) const;
};

// Cell means with one factor along the axis and one line per level of the other.
struct InteractionChartData {
    std::string response;
    std::string axisFactor, lineFactor;
    std::vector<std::string> axisLabels, lineLabels;
    std::vector<std::vector<double>> mean;  // [line][point on the axis]

    // The other factor on the axis.
    InteractionChartData Swapped() const;
};

struct ResidualChartData {
    std::string response;
    std::vector<double> fitted, residuals;
};

// Sorted residuals against the normal quantiles of R's ppoints, with the line
// through the quartiles as R's qqline draws it.
struct QqChartData {
    std::vector<double> theoretical, sample;
    double intercept, slope;
};

// Double-precision quantile of Student's t: (probability, degrees of freedom).
using StudentQuantile = double (*)(double, double);
double RmathStudentQuantile(double p, double df);

MeansChartData MeansChart(const MeansInput& input, StudentQuantile quantile = RmathStudentQuantile);
// mean[row][column]; the column factor goes on the axis.
InteractionChartData InteractionChart(std::string response, std::string rowFactor, std::string columnFactor,
                                      std::vector<std::string> rowLabels, std::vector<std::string> columnLabels,
                                      std::vector<std::vector<double>> mean);
ResidualChartData ResidualChart(std::string response, std::vector<double> fitted, std::vector<double> residuals);
QqChartData QqChart(std::vector<double> residuals);

// The labels as given, or x1, x2, ... when none are.
std::vector<std::string> LevelLabelsOr(const std::vector<std::string>& given, std::size_t count);

// The points of a scatter that fall on distinct cells of a cells x cells grid
// over their range, by index: a plot cannot tell points within one cell
// apart, and a million markers would take seconds to draw.
std::vector<std::size_t> DistinctPoints(const std::vector<double>& x, const std::vector<double>& y,
                                        std::size_t cells);

enum class ChartKind { Means, Interaction, Residuals, Qq };

struct ChartPlan {
    std::string name;   // file name without extension: <design>-means-<factor>, <design>-qq, ...
    std::string title;  // as the charts window lists it
    std::variant<MeansChartData, InteractionChartData, ResidualChartData, QqChartData> data;

    ChartKind Kind() const { return static_cast<ChartKind>(data.index()); }
};

// Every chart of a run of the further analyses: the means of each factor, the
// interaction where there are cell means, and the residuals where the model
// kept them. The levels of the factors the run was given labels for carry
// them (AccurateAnalysis::labelledFactors), the others are called x1, x2,
// ...; the response axis carries the response's name, or "Response".
std::vector<ChartPlan> ChartsOf(const model::AccurateAnalysis& analysis);

}  // namespace orvane::charts
