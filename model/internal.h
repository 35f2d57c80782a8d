// Pieces of the accurate model shared between its source files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/model.h"

namespace orvane::model::detail {

// A row of the table before its mean square and test are formed.
struct RowFigures {
    std::string label;
    double ss;
    std::int64_t df;
    int testedAgainst = -1;  // index of the error row; -1: not tested
    bool total = false;      // no mean square
};

// Deviations carry a rounding of about one unit in the last place of the
// data's size: a sum of their squares up to this, for data whose squares sum
// to `squares`, is no variation at all.
double NoiseLevel(double squares);

// Fills analysis.table from the rows: mean squares, F and exact p, with a
// warning for every test that cannot be made. `scale` is the sum of the
// squared observations: sums of squares below its rounding noise are 0.
void FinishTable(AccurateAnalysis& analysis, std::vector<RowFigures> rows, double scale);

// The observations of each treatment group, group after group.
struct Groups {
    std::vector<float> values;
    std::vector<std::int64_t> start;  // group g is values[start[g], start[g + 1])
    std::int64_t Count() const { return static_cast<std::int64_t>(start.size()) - 1; }
};

// The most values the Shapiro-Wilk test of AS R94 takes.
inline constexpr std::int64_t kMostShapiroWilk = 5000;

// Levene (median-centred), Bartlett and Shapiro-Wilk of the residuals, which
// may be left empty when there are more than kMostShapiroWilk of them.
// A residual sum of squares up to residualNoise counts as 0.
Assumptions CheckAssumptions(const Groups& groups, std::span<const double> residuals, std::int64_t observations,
                             double residualNoise);

// Brown and Forsythe's form of Levene's test.
std::optional<TestStatistic> Levene(const Groups& groups, std::string& whyNot);
std::optional<TestStatistic> Bartlett(const Groups& groups, std::string& whyNot);
// Royston (1995), algorithm AS R94: W and its p for 3 to 5000 values.
std::optional<TestStatistic> ShapiroWilk(std::span<const double> values, std::string& whyNot);

// Fisher's LSD and Tukey's HSD between the levels of a factor whose levels,
// error mean square, error df and count are set, with their letter displays
// at alpha.
void ComparePairs(FactorAnalysis& factor, double alpha);

// The compact letter display: levels i and j share a letter exactly when
// significant(i, j) is false. "a" goes to the largest mean.
std::vector<std::string> CompactLetters(std::span<const double> means,
                                        const std::function<bool(std::int32_t, std::int32_t)>& significant);

// Upper tail of the studentized range at many points with the same levels
// and degrees of freedom.
class RangeTail {
public:
    RangeTail(double levels, double df) : levels_(levels), df_(df) {}
    // The tails at every q, equal to direct evaluation within about 1e-10.
    std::vector<double> At(std::span<const double> q) const;

private:
    double levels_, df_;
};

// The labels of a factor's levels as the inputs give them, or their numbers.
std::vector<std::string> Labels(const ModelInputs& in, const std::string& factor, std::int64_t levels);

// A figure as text: shortest round-trip form, with the given decimal separator.
std::string NumberText(double value, std::string_view decimalSeparator = ".");

}  // namespace orvane::model::detail
