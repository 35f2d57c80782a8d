// The accurate model of each design: the report's table of variance analysis
// recomputed in double precision from deviations about the means, with exact
// p values, pairwise comparisons by LSD and Tukey's HSD, their letter
// displays and checks of the model's assumptions. Standard C++ only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stats/checked.h"
#include "stats/spreadsheet_field.h"
#include "model/fits/incomplete_blocks.h"
#include "model/fits/multi_environment.h"
#include "model/fits/split_mixed.h"

namespace orvane::model {

namespace doses {
struct DoseResults;  // model/doses/results.h
}  // namespace doses

class ModelError : public AnalysisError {
public:
    using AnalysisError::AnalysisError;
};

// Labels of the levels of one factor (by the factor's name, as in
// FactorAnalysis::name), for instance from a labelled table.
struct LevelLabels {
    std::string factor;
    std::vector<std::string> labels;
    std::string column{};  // the table's column of the factor, which the tables name it by; may be empty
};

// Which pairwise comparisons an output shows, and so which are made: each
// method costs a distribution of its own (Dunnett's with unequal standard
// errors, the studentized range of every span for Duncan and Newman-Keuls).
enum class PairMethods {
    Tables,   // LSD's and Tukey's p values: a report's pair tables
    Letters,  // and their intervals and letters: the charts of the means
    Every,    // and Duncan, Newman-Keuls, Scheffé, Bonferroni, Holm, Dunnett
};

// What the user asks of the further analyses beyond the report, which
// stays as it is whatever they hold.
struct FurtherOptions {
    // The comparisons' own threshold: their letters and the level of their
    // intervals (1 - compareAlpha), apart from the report's alpha.
    double compareAlpha = 0.05;
    std::int32_t control = 1;  // the level others are compared with (Dunnett), 1-based
    // The responses' transformation for the further analyses; empty for none.
    std::string transform{};
    PairMethods methods = PairMethods::Every;
    // The split design's mixed model (REML, Kenward-Roger) beside its table.
    bool reml = false;
    // Factors (as FactorAnalysis::name) whose labels are doses, beside those
    // taken for doses unasked (every label the user gave a number); the
    // price ratio for the economic dose; the labels' decimal separator.
    std::vector<std::string> doseFactors{};
    std::optional<double> priceRatio{};
    bool decimalComma = false;
    // A covariate measured on every unit, one value per value read in the
    // same order (NaN where the response is lost), and its name.
    std::string covariate{};
    std::shared_ptr<const std::vector<double>> covariateValues{};
};

struct ModelInputs {
    std::string_view design;          // catalogue id: complete, block, subsamples, nested, two-factor,
                                      // two-factor-block, split, orthogonal, latin-square,
                                      // strip, split-split
    std::vector<std::int32_t> sizes;  // in the order of the design's size fields
    std::span<const double> values;   // every number the design read, in its reading order, from its
                                      // digits (orthogonal, latin-square: level codes included)
    double alpha = 0.001;
    std::vector<LevelLabels> labels{};  // may be empty
    // observed, fitted and residuals take three doubles per observation:
    // beyond this many observations they are left empty.
    std::size_t residualLimit = 1'000'000;
    // Only the table of variance analysis: what the checks of a report need
    // when nobody asked for its further analyses, which grow with the square
    // of the levels.
    bool tableOnly = false;
    // The table and each factor's level means and spreads, without the
    // pairwise comparisons, assumption checks and residuals: what the
    // report of a design the model computes needs (field_designs.h).
    bool summaryOnly = false;
    // Called between the steps of the further analyses, at least every few
    // hundredths of a second: a caller ends a long analysis by throwing from
    // it (a window's Cancel).
    std::function<void()> checkpoint{};
    FurtherOptions options{};
};

// The responses' transformation the further analyses were made of.
struct Transformation {
    std::string name;  // one of TransformNames()
    // Box-Cox: the exponent the analysis used (the estimate to 0.001) and its
    // 95 % profile-likelihood interval, clipped to [-3, 3].
    std::optional<double> lambda{}, lambdaLower{}, lambdaUpper{};
};

// The transformations FurtherOptions::transform may name.
const std::vector<std::string_view>& TransformNames();

// The line that opens further analyses of transformed data: what they are
// of and how their means are brought back.
std::string TransformedDataNote(const Transformation& transformation);

// One pair of a rank test's comparisons; p adjusted by Holm's method.
struct RankPair {
    std::int32_t a, b;  // 1-based levels, a < b
    double statistic, p;
};

// A rank test of the treatments: Kruskal-Wallis with Dunn's pairs (complete
// design) or Friedman with Conover's pairs (block design).
struct RankTest {
    std::string name;  // "kruskal_wallis" or "friedman"
    double statistic = 0, df = 0, p = 1;
    std::vector<double> rankFigures{};  // by level: mean ranks (Kruskal-Wallis), rank sums (Friedman)
    std::vector<std::int32_t> counts{};  // by level: the values ranked
    std::vector<RankPair> pairs{};
    std::vector<std::string> letters{};  // at FurtherOptions::compareAlpha, in level order
    std::vector<std::string> notes{};
};

// One row of the accurate table of variance analysis.
struct SourceLine {
    std::string source;  // the report's row label, trimmed, inner runs of blanks as one
    double ss = 0;
    std::int32_t df = 0;
    std::optional<double> ms, F, p;  // F and p only for tested rows; TOTAL has no ms
    std::string error;               // label of the row it is tested against (tested rows only)
    // Where the test's error is not one row: the numerator's and
    // denominator's df of a quasi-F (Satterthwaite's), `error` naming the
    // combination.
    std::optional<double> dfNum{}, dfDen{};
    // The same row tested against the pooled error, for those who take
    // the environments as fixed (multi-environment trials).
    std::optional<double> fFixed{}, pFixed{};
};

struct LevelSummary {
    std::int32_t level;  // 1-based
    std::string label;
    // sd: the level's own; se: the standard error of its mean from the error
    // mean square of its stratum, sqrt(errorMs / count) (least squares where
    // values were lost), the SE the letters beside it rest on.
    double mean, sd, se;
    std::int32_t count;
    // The mean brought back to the data's scale where the further analyses
    // are of transformed data (FurtherOptions::transform).
    std::optional<double> backTransformed{};
};

// diff = mean(b) - mean(a), a < b (1-based levels); an interval at level
// 1 - compareAlpha.
struct Comparison {
    std::int32_t a, b;
    double diff, lower, upper, p;
};

// A further test of every pair: its p values for the pairs of
// FactorAnalysis::lsd, in their order, and its letters in level order.
struct PairTest {
    std::string key;  // "duncan", "snk", "scheffe", "bonferroni", "holm"
    std::vector<double> p;
    std::vector<std::string> letters;
    // What the letters are decided on where it is not p: the multiple-range
    // tests declare a pair different only inside ranges found different, so
    // theirs is the largest p of the ranges that hold the pair.
    std::vector<double> decided{};
};

struct FactorAnalysis {
    std::string name;  // "treatments", "A", "B", "main-treatments", "sub-treatments"
    // What the report's LSD uses for this factor.
    std::string error;
    double errorMs;
    std::int32_t errorDf;
    std::int32_t count;
    std::vector<LevelSummary> levels;
    std::vector<Comparison> lsd, tukey;                 // empty when no test can be made
    std::vector<std::string> lsdLetters, tukeyLetters;  // in level order
    // Where the means rest on unequal information (lost values): the
    // covariance of the levels' means over the error mean square, k x k, row
    // after row, so that Var(mean b - mean a) = errorMs (V_aa + V_bb - 2 V_ab).
    // Empty when every mean has variance errorMs / count.
    std::vector<double> meanCovariance{};
    std::vector<PairTest> tests{};  // empty when no test can be made
    // Each other level against the control (Dunnett), a being the control;
    // empty where the control is not among the levels.
    std::vector<Comparison> dunnett{};
};

struct TestStatistic {
    double statistic;
    double df1;
    double df2;  // 0 where not used
    double p;
};

struct Assumptions {
    std::optional<TestStatistic> levene;       // Brown-Forsythe (median-centred): F with (df1, df2)
    std::optional<TestStatistic> bartlett;     // K^2 with df1
    std::optional<TestStatistic> shapiroWilk;  // W, n in df1, p (Royston 1995, AS R94)
    std::vector<std::string> notes;            // why a test could not be made
};

struct CellMeans {
    std::string rowFactor, columnFactor;
    std::vector<std::string> rowLabels, columnLabels;
    std::vector<std::vector<double>> mean;  // [row][column]
};

// A value lost from the layout (a NaN among ModelInputs::values) and the
// full model's least-squares estimate of it.
struct LostValue {
    std::int64_t position;  // 1-based, among the numbers the design read (a Latin square's layout counts)
    std::vector<std::pair<std::string, std::string>> place;  // (factor, level label), outermost first
    double estimate;
};

struct AccurateAnalysis {
    std::string design;
    std::vector<std::int32_t> sizes;
    double alpha;
    std::vector<SourceLine> table;
    double totalSs = 0;  // about the grand mean, also where the report has no TOTAL row
    std::vector<FactorAnalysis> factors;  // every factor the report can compare by LSD
    Assumptions assumptions;
    // The observations (not level codes) and their fit under the model whose
    // error is the report's last error line.
    std::vector<double> observed, fitted, residuals;
    std::optional<CellMeans> interaction;  // two-factor, two-factor-block, split, strip, split-split
    std::vector<std::string> warnings;
    // The factors whose levels carry given labels (ModelInputs::labels); the
    // others' are their numbers.
    std::vector<std::string> labelledFactors{};
    // (factor, the table's column it came from): the names the tables show.
    std::vector<std::pair<std::string, std::string>> columnNames{};
    // The response column's name where a table named one; left to the caller.
    std::string response{};
    double compareAlpha = 0.05;     // FurtherOptions::compareAlpha
    std::int32_t control = 1;       // FurtherOptions::control
    std::vector<LostValue> lost{};  // in reading order; empty when nothing was lost
    // Set where the further analyses are of transformed responses.
    std::optional<Transformation> transformation{};
    std::optional<RankTest> rankTest{};  // complete and block designs
    // The dose factors' contrasts and curves and the covariance analysis,
    // where the options or the labels ask for them (model/doses/results.h).
    std::shared_ptr<const doses::DoseResults> doseResults{};
    // Where Shapiro-Wilk or Levene rejects at 5 % on untransformed data: the
    // transformation that may mend it, with why.
    std::string transformSuggestion{};
    // The multi-environment trial's own sections.
    std::optional<MultiEnvironment> multiEnvironment{};
    std::optional<SplitMixedModel> mixed{};  // FurtherOptions::reml
    // The incomplete-block designs' intra-block and REML analyses.
    std::optional<IncompleteBlocks> incompleteBlocks{};
};

// Throws ModelError naming the quantity when the sizes or values do not fit
// the design. A quiet NaN among the values is a lost value: the designs
// that accept them (AcceptsLostValues, designs/catalogue.h) are analysed by
// least squares on the values observed; the others are refused, naming the
// value's position.
AccurateAnalysis Analyse(const ModelInputs& inputs);

// The pairwise comparisons made again at other options, in place, with no
// new run: what a window's choice of threshold or control needs. Throws
// ModelError naming the option when it is out of range.
void Recompare(AccurateAnalysis& analysis, const FurtherOptions& options,
               const std::function<void()>& checkpoint = {});

// The further analyses as one JSON document (numbers shortest round-trip,
// null for what is not a finite number).
std::string ToJson(const AccurateAnalysis& analysis);

// The spreadsheet-safe fields, below the model since the field books need them too.
using orvane::CsvRecord;
using orvane::SpreadsheetField;

}  // namespace orvane::model
