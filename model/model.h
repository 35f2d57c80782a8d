// The accurate model of each design: the report's table of variance analysis
// recomputed in double precision from deviations about the means, with exact
// p values, pairwise comparisons by LSD and Tukey's HSD, their letter
// displays and checks of the model's assumptions. Standard C++ only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::model {

class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Labels of the levels of one factor (by the factor's name, as in
// FactorAnalysis::name), for instance from a labelled table.
struct LevelLabels {
    std::string factor;
    std::vector<std::string> labels;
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
};

struct ModelInputs {
    std::string_view design;          // catalogue id: complete, block, subsamples, nested, two-factor,
                                      // two-factor-block, split, orthogonal, latin-square,
                                      // strip, split-split
    std::vector<std::int32_t> sizes;  // in the order of the design's size fields
    std::span<const double> values;   // every number the design read, in its reading order, from its
                                      // digits (orthogonal, latin-square: level codes included)
    double alpha = 0.001;
    std::vector<LevelLabels> labels;  // may be empty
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
    std::function<void()> checkpoint;
    FurtherOptions options{};
};

// One row of the accurate table of variance analysis.
struct SourceLine {
    std::string source;  // the report's row label, trimmed, inner runs of blanks as one
    double ss = 0;
    std::int32_t df = 0;
    std::optional<double> ms, F, p;  // F and p only for tested rows; TOTAL has no ms
    std::string error;               // label of the row it is tested against (tested rows only)
};

struct LevelSummary {
    std::int32_t level;  // 1-based
    std::string label;
    double mean, sd, se;  // se = sd / sqrt(count)
    std::int32_t count;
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
    // The response column's name where a table named one; left to the caller.
    std::string response{};
    double compareAlpha = 0.05;     // FurtherOptions::compareAlpha
    std::int32_t control = 1;       // FurtherOptions::control
    std::vector<LostValue> lost{};  // in reading order; empty when nothing was lost
};

// Throws ModelError naming the quantity when the sizes or values do not fit
// the design.
AccurateAnalysis Analyse(const ModelInputs& inputs);

// The pairwise comparisons made again at other options, in place, with no
// new run: what a window's choice of threshold or control needs. Throws
// ModelError naming the option when it is out of range.
void Recompare(AccurateAnalysis& analysis, const FurtherOptions& options,
               const std::function<void()>& checkpoint = {});

// The further analyses as one JSON document (numbers shortest round-trip,
// null for what is not a finite number).
std::string ToJson(const AccurateAnalysis& analysis);

// One table of the further analyses, its figures as text (six significant
// digits, four for p; an empty cell where there is no figure).
struct FurtherTable {
    std::string name;   // short, for a tab: "Means: treatments"
    std::string title;  // the line above the table in the text
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    // What the text tells in sentences in place of the columns (one a row);
    // empty where the text shows the columns (or, without rows, nothing).
    std::vector<std::string> sentences;
    std::vector<std::string> notes;  // lines beneath the table
};

// The tables of the further analyses, in the order of the text; the
// analysis's warnings are not among them.
std::vector<FurtherTable> FurtherTables(const AccurateAnalysis& analysis, std::string_view decimalSeparator);

// Readable text lines of the further analyses, title line first.
std::vector<std::string> FurtherText(const AccurateAnalysis& analysis, std::string_view decimalSeparator);

// A field of a table for a spreadsheet (CSV, a copied table): text that
// begins with =, +, -, @, a tab or a carriage return would open as a
// formula, so it gets a leading apostrophe, as OWASP advises; a number,
// negative ones included, stays a number.
std::string SpreadsheetField(std::string_view field, std::string_view decimalSeparator = ".");

// One CSV record appended to `csv`: a field is quoted where it holds the
// separator, a quote or a line break, its quotes doubled; each made safe by
// SpreadsheetField; the line ended by CR LF.
void CsvRecord(std::string& csv, const std::vector<std::string>& fields, char separator,
               std::string_view decimalSeparator = ".");

// The tables one after the other, each under its title with its notes
// beneath, a blank line between them, the warnings last; fields quoted as
// RFC 4180 has it (each made safe by SpreadsheetField), lines ended by CR LF.
std::string FurtherCsv(const AccurateAnalysis& analysis, char separator, std::string_view decimalSeparator = ".");

}  // namespace orvane::model
