// The numbers behind each chart: level means with their error bars and
// letters, cell means of two factors, residuals against fitted values, the
// normal Q-Q plot of the residuals, a multi-environment trial's biplots and
// regressions, and a dose factor's response curves. Standard C++ only; the
// drawing is in charts/chart_drawing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/doses/response_curves.h"
#include "model/model.h"
#include "model/fits/multi_environment.h"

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
    std::string estimates = "means";  // what the points are, as the title names them: "BLUEs"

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

// A point of a biplot with its label.
struct LabelledPoint {
    std::string label;
    double x, y;
};

struct Direction {
    double x, y;
};

enum class BiplotKind { Ammi1, Ammi2, WhichWonWhere, MeanStability };

// The treatments and environments of a multi-environment trial on two axes,
// with what each kind adds: the hull of the treatments and the rays from the
// origin perpendicular to its sides (which won where), the axis of the
// average environment and each treatment's projection on it (mean against
// stability).
struct BiplotChartData {
    BiplotKind kind;
    std::string xTitle, yTitle;
    std::vector<LabelledPoint> treatments{}, environments{};
    // AMMI1: the grand mean, where the vertical reference line stands; the
    // other kinds take their reference lines through the origin.
    double referenceX = 0;
    std::vector<std::size_t> hull{};  // treatments at the hull's vertices, counterclockwise
    std::vector<Direction> rays{};    // rays[k] is perpendicular to the side hull[k]-hull[k+1]
    // The mean of the environments' scores: the average environment's axis
    // runs from the origin through it.
    Direction averageEnvironment{0, 0};
    std::vector<Direction> projections{};  // each treatment's foot on that axis
};

// Each treatment's cell means against the environment index (environment
// mean less the grand mean), with the treatment's fitted regression line
// mean + slope * index.
struct RegressionChartData {
    std::string response;
    std::vector<std::string> environments, treatments;
    std::vector<double> index;                    // per environment
    std::vector<std::vector<double>> cellMeans;   // [treatment][environment]
    std::vector<double> intercept, slope;         // per treatment; NaN where no line was fitted
};

// One fitted response curve drawn through the range of the doses, and the
// doses it implies with the response there.
struct DoseCurve {
    std::string model;
    std::vector<double> x, y;
    std::optional<std::pair<double, double>> maxDose, economicDose;  // dose, fitted response
};

struct DoseChartData {
    std::string factor, response;
    std::vector<double> doses, means;
    std::vector<BarEnds> se;
    std::vector<DoseCurve> curves;  // the converged fits, in the engine's order of models
};

// Each treatment's BLUP (the mean plus its predicted effect) against its
// BLUE from the same data with the treatments fixed: the points below the
// line of equality above the mean and above it below show the shrinkage.
struct BlupChartData {
    std::string factor, response;
    std::vector<LabelledPoint> points;  // x the BLUE, y the BLUP
    double mean;                        // the mean the predicted effects are added to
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

// The charts of a multi-environment trial: the AMMI1 and AMMI2 biplots
// (AMMI2 where there are two axes), the GGE which-won-where and
// mean-against-stability views, the interaction lines with the environments
// ordered by their means, and the Finlay-Wilkinson regressions. `response`
// names the axis of means.
std::vector<BiplotChartData> Biplots(const model::MultiEnvironment& trial, const std::string& response);
InteractionChartData EnvironmentLines(const model::MultiEnvironment& trial, const std::string& response);
RegressionChartData FinlayWilkinson(const model::MultiEnvironment& trial, const std::string& response);

// The means of a dose factor with their standard errors and the curves
// fitted to them (model/doses/response_curves.h), each sampled at `points`
// doses over the doses' range, widened to take in a marked dose that lies
// within half that range beyond it.
DoseChartData DoseChart(const model::FactorAnalysis& factor, const std::vector<double>& doses,
                        const std::vector<model::doses::ResponseCurve>& curves, const std::string& response,
                        std::size_t points = 121);

// The response of a fitted curve at a dose, from its parameters.
double CurveAt(const model::doses::ResponseCurve& curve, double dose);

// The incomplete-block designs' charts: the treatments' BLUEs with their
// standard errors, intervals at the treatments' Kenward-Roger (or
// Satterthwaite) df and letters from each pair's own SED, or, where the
// treatments are random, their BLUPs against their BLUEs.
// Nothing for another design, or for the other kind of treatments.
std::optional<MeansChartData> BlueChart(const model::AccurateAnalysis& analysis, const std::string& response,
                                        StudentQuantile quantile = RmathStudentQuantile);
std::optional<BlupChartData> BlupChart(const model::AccurateAnalysis& analysis, const std::string& response);

enum class ChartKind { Means, Interaction, Residuals, Qq, Biplot, Regression, Doses, Blups };

struct ChartPlan {
    std::string name;   // file name without extension: <design>-means-<factor>, <design>-qq, ...
    std::string title;  // as the charts window lists it
    std::variant<MeansChartData, InteractionChartData, ResidualChartData, QqChartData, BiplotChartData,
                 RegressionChartData, DoseChartData, BlupChartData>
        data;

    ChartKind Kind() const { return static_cast<ChartKind>(data.index()); }
};

// Every chart of a run of the further analyses: the means of each factor, the
// interaction where there are cell means, and the residuals where the model
// kept them. The levels of the factors the run was given labels for carry
// them (AccurateAnalysis::labelledFactors), the others are called x1, x2,
// ...; the response axis carries the response's name, or "Response". A
// multi-environment trial adds its charts (above), each dose factor of
// the run (AccurateAnalysis::doseResults) its response curves, and an
// incomplete-block design its BLUEs in place of the treatments' means, or
// its BLUPs against the BLUEs.
std::vector<ChartPlan> ChartsOf(const model::AccurateAnalysis& analysis);

}  // namespace orvane::charts
