// The one set of result tables, built from the accurate analysis; each
// output rounds its figures (TableDigits) and renders them its own way.
#include "model/outputs/result_tables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>

#include "model/inference/distributions.h"
#include "model/doses/results.h"
#include "model/outputs/incomplete_blocks_output.h"
#include "model/outputs/multi_environment_outputs.h"
#include "model/outputs/result_cells.h"
#include "model/internal.h"

namespace orvane::model {

// Only the first point is replaced, so the text must hold a single number: "3.14" with separator
// "," becomes "3,14". Text without a point comes back as it was. The separator is inserted as a
// string, so it may be longer than one byte.
std::string WithDecimalSeparator(std::string text, std::string_view separator)
{
    if (separator != ".") {
        if (const std::size_t point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, separator);
    }
    return text;
}

std::string Shortest(double value, std::string_view decimalSeparator)
{
    return detail::NumberText(value, decimalSeparator);
}

// Takes the plain mean of the observed values where the analysis carries them. Without them it
// rebuilds the mean from the first factor's levels, weighted by their counts: means 10 over 4
// values and 16 over 2 give (40 + 32) / 6 = 12. With neither it returns NaN, and VarianceTable
// then drops its grand mean line.
double GrandMean(const AccurateAnalysis& analysis)
{
    if (!analysis.observed.empty())
        return std::accumulate(analysis.observed.begin(), analysis.observed.end(), 0.0) /
               static_cast<double>(analysis.observed.size());
    // Beyond the residuals' limit: the first factor's means, each over its values.
    double sum = 0, count = 0;
    // One factor is enough, since its levels together cover the values once; adding the other
    // factors would count the same values again.
    if (!analysis.factors.empty()) {
        for (const LevelSummary& level : analysis.factors[0].levels) {
            sum += level.mean * level.count;
            count += level.count;
        }
    }
    return count > 0 ? sum / count : std::numeric_limits<double>::quiet_NaN();
}

// Finds the fewest decimals, up to 4, at which every sampled value is a whole number after
// scaling. The result -1 means that there is no precision to report: either no observed values are
// held, or the analysis is on a transformed scale whose decimals are not those of the data.
int DataDecimals(const AccurateAnalysis& analysis)
{
    if (analysis.observed.empty() || analysis.transformation)
        return -1;
    // A sample is enough: data are written to one precision throughout.
    const std::size_t step = std::max<std::size_t>(1, analysis.observed.size() / 10'000);
    // The count carries over from value to value and only grows, so a value that needs fewer
    // decimals than one before it passes at the first test. Once it reaches 4 both loops stop, as
    // no later value could change the answer.
    int decimals = 0;
    for (std::size_t i = 0; i < analysis.observed.size() && decimals < 4; i += step) {
        const double x = analysis.observed[i];
        while (decimals < 4) {
            const double scaled = x * std::pow(10.0, decimals);
            // A decimal fraction is rarely exact in binary, so closeness to a whole number is
            // judged with a tolerance that grows with the scaled value. For 12.25 the scaled
            // values are 12.25, 122.5 and 1225; the third is whole, which gives 2 decimals.
            if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, std::fabs(scaled)))
                break;
            ++decimals;
        }
    }
    return decimals;
}

namespace {

// A label of the key cut to 60 characters (not bytes), as messages cut them:
// a label of megabytes would otherwise be the key.
std::string KeyLabel(const std::string& label)
{
    constexpr std::size_t kMost = 60;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // In UTF-8 the bytes after a character's first have the form 10xxxxxx, so they are passed
        // over and the counter steps only on first bytes. The test succeeds at the start of the
        // 61st character, hence the cut at i leaves 60 whole characters and never splits one. A
        // label of exactly 60 characters is returned without dots.
        if ((static_cast<unsigned char>(label[i]) & 0xC0) != 0x80 && characters++ == kMost)
            return label.substr(0, i) + "...";
    }
    return label;
}

}  // namespace

// Gives one line for each factor listed in labelledFactors, in the order of the factors, such as
// "Variety: x1 = Early, x2 = Late". The number after x is the level's own number, not its place in
// a sorted table, so the key holds whatever order the tables list the levels in. With no labelled
// factor the result is empty.
std::vector<std::string> LevelKey(const AccurateAnalysis& analysis)
{
    std::vector<std::string> lines;
    for (const FactorAnalysis& factor : analysis.factors) {
        if (std::find(analysis.labelledFactors.begin(), analysis.labelledFactors.end(), factor.name) ==
            analysis.labelledFactors.end())
            continue;
        std::string line = factor.name + ":";
        for (std::size_t i = 0; i < factor.levels.size(); ++i)
            line += (i == 0 ? " x" : ", x") + std::to_string(factor.levels[i].level) + " = " +
                    KeyLabel(factor.levels[i].label);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Names the quantity that the titles speak of. Untransformed data go by the response's name, or
// "the data" without one; a transformed response is written as a formula, where a missing name
// becomes "y" so that the formula still reads. A response Yield under "sqrt" gives "sqrt(Yield)".
std::string AnalysedResponse(const AccurateAnalysis& analysis)
{
    const std::string y = analysis.response.empty() ? "y" : analysis.response;
    if (!analysis.transformation)
        return analysis.response.empty() ? "the data" : analysis.response;
    const Transformation& t = *analysis.transformation;
    // The "@" marks where the response's name goes. The search for it runs on the form before the
    // name is put in, so a name that itself contains "@" is left intact. Each form needs exactly
    // one mark: without it the replace would throw, and a second would stay in the text.
    static const std::array<std::pair<std::string_view, std::string_view>, 6> kForms{{{"log", "ln(@)"},
                                                                                       {"log10", "log10(@)"},
                                                                                       {"log+1", "ln(@ + 1)"},
                                                                                       {"sqrt", "sqrt(@)"},
                                                                                       {"arcsine", "arcsin(sqrt(@))"},
                                                                                       {"arcsine-percent",
                                                                                        "arcsin(sqrt(@ / 100))"}}};
    for (const auto& [name, form] : kForms) {
        if (name == t.name) {
            std::string text(form);
            text.replace(text.find('@'), 1, y);
            return text;
        }
    }
    // Any transformation name not listed among the forms ends here and is described as Box-Cox, so
    // a new transformation needs its own entry above. Lambda is added only where it is set.
    return "Box-Cox(" + y + (t.lambda ? ", lambda " + detail::NumberText(*t.lambda) : std::string()) + ")";
}

namespace {

using detail::Cell;
using detail::Digits;
using detail::Draft;
using detail::Kind;
using detail::N;
using detail::T;
using detail::W;

// What each method controls, a line under its table.
constexpr std::array<const char*, 2> kControls{
    "LSD: each pair at alpha; does not control the familywise error rate.",
    "Tukey's HSD: controls the familywise error rate of all pairs (Tukey-Kramer with unequal standard errors)."};

// The key is matched exactly against a PairTest's key, the header heads that method's columns, and
// the note goes under the letters table.
struct MethodNote {
    std::string_view key, header, note;
};
constexpr std::array<MethodNote, 5> kMethods{{
    {"duncan", "Duncan",
     "Duncan: 1 - (1 - P)^(1/(r - 1)), P the studentized range's tail over the r means the pair spans; does not "
     "control the familywise error rate."},
    {"snk", "SNK",
     "Student-Newman-Keuls: the studentized range's tail over the r means the pair spans; does not control the "
     "familywise error rate."},
    {"scheffe", "Scheffé",
     "Scheffé: F = d^2 / SE^2 / (k - 1) on k - 1 and the error df; controls the familywise error rate of all "
     "contrasts."},
    {"bonferroni", "Bonferroni",
     "Bonferroni: the LSD p times the number of pairs; controls the familywise error rate."},
    {"holm", "Holm", "Holm: the LSD p adjusted step-down (as R's p.adjust); controls the familywise error rate."},
}};

// A key without an entry is used as its own header, so a method not yet listed above still gets a
// column, and the headers stay in step with the cells.
std::string MethodHeader(std::string_view key)
{
    for (const MethodNote& method : kMethods) {
        if (method.key == key)
            return std::string(method.header);
    }
    return std::string(key);
}

std::string MethodLine(std::string_view key)
{
    for (const MethodNote& method : kMethods) {
        if (method.key == key)
            return std::string(method.note);
    }
    return {};
}

// The comparisons' level as the user chose it: 0.05, and its intervals' 95 %.
std::string Alpha(double alpha, const TableOptions& options)
{
    return Shortest(alpha, options.decimalSeparator);
}
std::string Percent(double alpha, const TableOptions& options)
{
    // Rounding to four decimals of a percentage removes the binary noise of 1 - alpha, which the
    // shortest exact text would otherwise print in full. For alpha 0.001 this is round(999000) /
    // 10000 = 99.9, shown as "99.9 %".
    return Shortest(std::round(1e6 * (1 - alpha)) / 1e4, options.decimalSeparator) + " %";
}

// Level numbers count from 1 while the vector counts from 0, hence the subtraction. A number
// outside the factor's levels is returned as its digits instead of being used as an index.
std::string LabelOf(const FactorAnalysis& factor, std::int32_t level)
{
    return level >= 1 && static_cast<std::size_t>(level) <= factor.levels.size()
               ? factor.levels[static_cast<std::size_t>(level) - 1].label
               : std::to_string(level);
}

// A factor as the tables name it: by the table's column where it came from one.
std::string Named(const AccurateAnalysis& analysis, const std::string& factor)
{
    // Only the displayed name changes. Lookups in the analysis, such as the error lines that Line
    // finds, go on using the analysis's own names, so the result of this function must not be used
    // to search with.
    for (const auto& [name, column] : analysis.columnNames) {
        if (name == factor)
            return column;
    }
    return factor;
}

// The levels in the order the tables list them.
std::vector<std::size_t> Order(const FactorAnalysis& factor, const TableOptions& options)
{
    std::vector<std::size_t> order(factor.levels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort is stable and runs from the largest mean down, so levels with equal means keep
    // their original order and the table comes out the same on each run.
    if (options.byMean)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return factor.levels[a].mean > factor.levels[b].mean; });
    return order;
}

// Returns a pointer into analysis.table, or null where no line has that source. The pointer is
// good as long as the analysis is unchanged. Differences compares such pointers to tell whether
// two effects share one error line, which works because equal names yield the first matching line.
const SourceLine* Line(const AccurateAnalysis& analysis, std::string_view source)
{
    for (const SourceLine& line : analysis.table) {
        if (line.source == source)
            return &line;
    }
    return nullptr;
}

// The smallest and largest of a figure over the pairs; one where they agree.
struct Span {
    // The two ends start reversed, at plus and minus infinity, so that the first Add sets both of
    // them without a special case.
    double least = std::numeric_limits<double>::infinity(), most = -std::numeric_limits<double>::infinity();
    void Add(double x)
    {
        least = std::min(least, x);
        most = std::max(most, x);
    }
    // Equal standard errors reach this point through different sums and may differ in their last
    // bits. The tolerance keeps such noise from being printed as a range from one figure to the
    // same figure.
    bool One() const { return most - least <= 1e-9 * std::max(1.0, std::fabs(most)); }
};

std::string SpanText(const Span& span, const Digits& d)
{
    return span.One() ? d(Kind::Spread, span.most)
                      : "from " + d(Kind::Spread, span.least) + " to " + d(Kind::Spread, span.most);
}

// The figures a journal prints under the means: SE of a mean, SED, LSD and HSD.
void MeansNotes(ResultTable& means, const AccurateAnalysis& analysis, const FactorAnalysis& factor, const Digits& d)
{
    const TableOptions& options = d.Options();
    const bool leastSquares = !factor.meanCovariance.empty();
    means.notes.push_back("SE: the standard error of a mean, " +
                          std::string(leastSquares ? "least-squares (lost values), from " : "sqrt(MS / n) of ") +
                          "the error " + factor.error + " (MS " + d(Kind::Square, factor.errorMs) + ", " +
                          std::to_string(factor.errorDf) + " df).");
    // Without comparisons there are no differences to summarise and no letters to explain, so the
    // remaining notes are skipped. ResultTables tests the same vector and then makes no pairs or
    // method tables for the factor.
    if (factor.lsd.empty()) {
        means.notes.push_back("No pairwise comparisons: they need two levels and an error mean square above 0.");
        return;
    }
    Span sed, lsd, hsd;
    for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
        const Comparison& pair = factor.lsd[i];
        // A comparison numbers its levels from 1, while DifferenceSe takes positions from 0.
        sed.Add(detail::DifferenceSe(factor, static_cast<std::size_t>(pair.a - 1),
                                     static_cast<std::size_t>(pair.b - 1)));
        // The interval is the difference plus and minus the least significant difference, so half
        // its width is the LSD itself: bounds -0.4 and 3.6 give 2. The same holds for Tukey's
        // interval and the HSD. With unequal standard errors the pairs give different values, and
        // the note then shows the range.
        lsd.Add((pair.upper - pair.lower) / 2);
        if (i < factor.tukey.size())
            hsd.Add((factor.tukey[i].upper - factor.tukey[i].lower) / 2);
    }
    const std::string alpha = Alpha(analysis.compareAlpha, options);
    means.notes.push_back("SED (standard error of a difference) " + SpanText(sed, d) + "; LSD (" + alpha + ") " +
                          SpanText(lsd, d) + "; Tukey's HSD (" + alpha + ") " + SpanText(hsd, d) + ".");
    means.notes.push_back("Levels sharing a letter do not differ significantly at alpha " + alpha + ".");
    means.notes.push_back(kControls[0]);
    means.notes.push_back(kControls[1]);
}

// Adds one table per factor, with a row for each level in the order that Order gives. The
// reference to the draft's table is used for the title, headers and notes, all of which must be
// set before Finish moves the table out.
void MeansTable(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const FactorAnalysis& factor,
                const Digits& d)
{
    const TableOptions& options = d.Options();
    const std::string name = Named(analysis, factor.name);
    // The back-transformed column depends on this flag twice, once in the headers and once in each
    // row. Both must follow it, or the cells would shift under the wrong headings.
    const bool back = analysis.transformation.has_value();
    Draft draft(d);
    ResultTable& means = draft.table;
    means.name = "Means: " + name;
    means.title = "Means of " + AnalysedResponse(analysis) + " by " + name + ", with standard errors and " +
                  "letters of Fisher's LSD and Tukey's HSD at alpha " + Alpha(analysis.compareAlpha, options);
    means.headers = {name, "Mean"};
    if (back)
        means.headers.emplace_back("Back-transformed");
    for (const char* header : {"SE", "n", "LSD", "Tukey"})
        means.headers.emplace_back(header);
    for (const std::size_t i : Order(factor, options)) {
        const LevelSummary& level = factor.levels[i];
        std::vector<Cell> row{T(level.label), N(Kind::Mean, level.mean)};
        if (back)
            row.push_back(N(Kind::Back, level.backTransformed));
        row.push_back(N(Kind::Spread, level.se));
        row.push_back(W(level.count));
        // Letters are held by level position, so they stay with their level when the rows are
        // sorted by mean. A factor without comparisons has none, and its cells are left blank.
        row.push_back(T(i < factor.lsdLetters.size() ? factor.lsdLetters[i] : ""));
        row.push_back(T(i < factor.tukeyLetters.size() ? factor.tukeyLetters[i] : ""));
        draft.Add(std::move(row));
    }
    MeansNotes(means, analysis, factor, d);
    tables.push_back(std::move(draft).Finish());
}

// Lists the comparisons of both methods side by side, one row per pair. The caller keeps the
// length in hand by calling it only up to pairLevels levels: 30 levels would already make 30 * 29
// / 2 = 435 rows.
void PairsTable(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const FactorAnalysis& factor,
                const Digits& d)
{
    const std::string name = Named(analysis, factor.name);
    Draft draft(d);
    ResultTable& pairs = draft.table;
    pairs.name = "Pairs: " + name;
    pairs.title = "Pairwise differences of " + name + ", mean(b) - mean(a), with " +
                  Percent(analysis.compareAlpha, d.Options()) + " intervals: Fisher's LSD and Tukey's HSD";
    pairs.headers = {"Level a",   "Level b",   "Difference", "LSD lower", "LSD upper",
                     "LSD p",     "HSD lower", "HSD upper",  "HSD p"};
    draft.Reserve(factor.lsd.size());
    for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
        const Comparison& lsd = factor.lsd[i];
        // The two vectors are read with one index, so they must list the same pairs in the same
        // order. The level names and the difference are taken from the LSD entry alone.
        const Comparison& hsd = factor.tukey[i];
        draft.Add({T(LabelOf(factor, lsd.a)), T(LabelOf(factor, lsd.b)), N(Kind::Mean, lsd.diff),
                               N(Kind::Mean, lsd.lower), N(Kind::Mean, lsd.upper), N(Kind::P, lsd.p),
                               N(Kind::Mean, hsd.lower), N(Kind::Mean, hsd.upper), N(Kind::P, hsd.p)});
    }
    tables.push_back(std::move(draft).Finish());
}

// The further methods' letters and p values, and the comparisons with the
// control; beyond the pairs' limit only the latter, since the multiple-range
// tests' letters of hundreds of levels run to thousands of characters a cell.
void MethodTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const FactorAnalysis& factor,
                  const Digits& d, bool withPairs)
{
    const TableOptions& options = d.Options();
    const std::string name = Named(analysis, factor.name);
    // The letters and the p values go together: both tables need at least one further method, and
    // both are left out where the factor has more levels than the pairs' limit. The comparisons
    // with the control follow in either case, as they grow with the levels and not with their
    // pairs.
    if (!factor.tests.empty() && withPairs) {
        Draft letters(d);
        letters.table.name = "Letters: " + name;
        letters.table.title = "Letters of " + name + " by further methods at alpha " +
                              Alpha(analysis.compareAlpha, options);
        letters.table.headers = {name, "Mean"};
        for (const PairTest& test : factor.tests)
            letters.table.headers.push_back(MethodHeader(test.key));
        // The inner loop goes through factor.tests in the same order as the headers did, which is
        // what keeps each method's letters in its own column. A missing letter still adds a blank
        // cell, for the same reason.
        for (const std::size_t i : Order(factor, options)) {
            std::vector<Cell> row{T(factor.levels[i].label), N(Kind::Mean, factor.levels[i].mean)};
            for (const PairTest& test : factor.tests)
                row.push_back(T(i < test.letters.size() ? test.letters[i] : ""));
            letters.Add(std::move(row));
        }
        letters.table.notes.push_back("Levels sharing a letter do not differ significantly at alpha " +
                                      Alpha(analysis.compareAlpha, options) + ".");
        for (const PairTest& test : factor.tests)
            letters.table.notes.push_back(MethodLine(test.key));
        tables.push_back(std::move(letters).Finish());

        Draft pairs(d);
        pairs.table.name = "Methods: " + name;
        pairs.table.title = "Pairwise differences of " + name + ", mean(b) - mean(a): p by further methods";
        pairs.table.headers = {"Level a", "Level b", "Difference"};
        for (const PairTest& test : factor.tests)
            pairs.table.headers.push_back(MethodHeader(test.key) + " p");
        pairs.Reserve(factor.lsd.size());
        // The pair's levels and difference come from the LSD list, and test.p is read by the same
        // index, so each method's p values must follow that list's order. A method with fewer p
        // values gets blank cells at the end.
        for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
            const Comparison& lsd = factor.lsd[i];
            std::vector<Cell> row{T(LabelOf(factor, lsd.a)), T(LabelOf(factor, lsd.b)), N(Kind::Mean, lsd.diff)};
            for (const PairTest& test : factor.tests)
                row.push_back(i < test.p.size() ? N(Kind::P, test.p[i]) : T(""));
            pairs.Add(std::move(row));
        }
        tables.push_back(std::move(pairs).Finish());
    }
    Draft dunnett(d);
    dunnett.table.name = "Dunnett: " + name;
    if (factor.dunnett.empty()) {
        // The table stands with its note, so that a later run's tabs are the same.
        dunnett.table.title = "Comparisons of " + name + " with a control (Dunnett)";
        dunnett.table.notes.push_back("No comparisons with the control: level " + std::to_string(analysis.control) +
                                      " is not among the " + std::to_string(factor.levels.size()) + " levels of " +
                                      name + ".");
        // The table is moved out as it is, without Finish, since it has neither headers nor rows
        // to lay out.
        tables.push_back(std::move(dunnett.table));
        return;
    }
    dunnett.table.title = "Comparisons of " + name + " with the control " + LabelOf(factor, analysis.control) +
                          ": Dunnett, two-sided, " + Percent(analysis.compareAlpha, options) +
                          " simultaneous intervals";
    dunnett.table.headers = {name, "Difference", "Lower", "Upper", "p"};
    // The control is the same in every row and stands in the title, so only the other level, b, is
    // named. The difference is b less the control, and a positive one means that the level lies
    // above the control.
    for (const Comparison& pair : factor.dunnett)
        dunnett.Add({T(LabelOf(factor, pair.b)), N(Kind::Mean, pair.diff), N(Kind::Mean, pair.lower),
                                 N(Kind::Mean, pair.upper), N(Kind::P, pair.p)});
    dunnett.table.notes.push_back("Difference: mean(level) - mean(control). Dunnett: the largest |t| of the " +
                                  std::to_string(factor.dunnett.size()) +
                                  " comparisons with the control; controls their familywise error rate.");
    tables.push_back(std::move(dunnett).Finish());
}

// The row of the first two factors' interaction: the report's first
// interaction line.
const SourceLine* InteractionLine(const AccurateAnalysis& analysis)
{
    for (const SourceLine& line : analysis.table) {
        // A line that carries no F was not tested, so it cannot stand for the interaction; the
        // search goes on to the next. The match is on capitals, as the report's source names are
        // written.
        if (line.source.find("INTERACTION") != std::string::npos && line.F)
            return &line;
    }
    return nullptr;
}

// A linear combination of independent mean squares, sum of c_i MS_i, and
// Satterthwaite's degrees of freedom for it.
struct Combined {
    double value = 0, df = 0;
};
// The degrees of freedom are the square of the sum over the sum of (c MS)^2 / df. Terms of 12 on
// 12 df and 9 on 6 df give 21^2 / (144 / 12 + 81 / 6) = 441 / 25.5, about 17.3. Each line passed
// must exist and have a mean square, which Differences checks before it calls. If all the mean
// squares are 0 the df are NaN.
Combined Satterthwaite(std::initializer_list<std::pair<double, const SourceLine*>> terms)
{
    double sum = 0, spread = 0;
    for (const auto& [c, line] : terms) {
        sum += c * *line->ms;
        spread += (c * *line->ms) * (c * *line->ms) / line->df;
    }
    return {sum, spread > 0 ? sum * sum / spread : std::numeric_limits<double>::quiet_NaN()};
}

// Standard errors of differences of the first two factors' means, within and
// across each other's levels, for layouts whose strata give the simple
// effects errors of their own (Gomez & Gomez, Statistical Procedures for
// Agricultural Research, 2nd ed., 1984, ch. 3 and 4: split plot, strip plot,
// split-split plot). With A on errors E_A, B on E_B and their interaction
// on E_AB, each cell a mean of n values:
//   B at one A:  sqrt(2 [(a - 1) E_AB + E_B] / (a n));
//   A at one B:  sqrt(2 [(b - 1) E_AB + E_A] / (b n)),
// which is sqrt(2 E / n) where the errors are one.
struct SimpleEffects {
    double n;  // values a cell
    Combined a, b, bAtA, aAtB;  // each a difference's variance and its df
    bool oneError;
};

// Works out the four variances of a difference, or returns nothing where the layout does not allow
// them. It reads the first two factors without testing that they exist, so the caller must have
// made sure of both.
std::optional<SimpleEffects> Differences(const AccurateAnalysis& analysis, const SourceLine& interaction)
{
    const FactorAnalysis& A = analysis.factors[0];
    const FactorAnalysis& B = analysis.factors[1];
    const SourceLine* eA = Line(analysis, A.error);
    const SourceLine* eB = Line(analysis, B.error);
    const SourceLine* eAB = Line(analysis, interaction.error);
    const double a = static_cast<double>(A.levels.size()), b = static_cast<double>(B.levels.size());
    // All three error lines need a mean square, both factors need two levels or more, and the
    // values per level of A must divide evenly among B's levels. Otherwise the cells would not
    // share one n, on which the formulas rest. The tests on b come before the remainder, which
    // would otherwise divide by zero.
    if (eA == nullptr || eB == nullptr || eAB == nullptr || !eA->ms || !eB->ms || !eAB->ms || A.count <= 0 ||
        B.count <= 0 || b < 2 || a < 2 || A.count % static_cast<std::int32_t>(b) != 0)
        return std::nullopt;
    // A.count is the number of values behind one mean of A, spread over the b levels of B: 12
    // values and 3 levels give n = 4 a cell.
    const double n = A.count / b;
    // Gives the bracket of the formula, (others - 1) E_AB + E. Where the factor is tested on the
    // interaction's own error this is just others * E with that error's df; the combination would
    // count one mean square as two independent ones and alter the df.
    const auto within = [&](const SourceLine* own, double others) {
        if (own == eAB)
            return Combined{*own->ms * others, static_cast<double>(own->df)};
        return Satterthwaite({{others - 1, eAB}, {1.0, own}});
    };
    const Combined bAtA = within(eB, a), aAtB = within(eA, b);
    // Each bracket is turned into a variance by 2 / (levels * n). With a = 3, n = 4, E_AB = 6 and
    // E_B = 9, B at one A has 2 * (2 * 6 + 9) / 12 = 3.5, and its SED is about 1.87. The last
    // member tells whether one error serves both factors and the interaction; CellMeansTable
    // chooses its kind of letters by it.
    return SimpleEffects{n,
                         {2 * *eA->ms / A.count, static_cast<double>(eA->df)},
                         {2 * *eB->ms / B.count, static_cast<double>(eB->df)},
                         {2 * bAtA.value / (a * n), bAtA.df},
                         {2 * aAtB.value / (b * n), aAtB.df},
                         eA == eAB && eB == eAB};
}

void DifferencesTable(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const SimpleEffects& e,
                      const Digits& d)
{
    // The test is two-sided, so half of alpha lies in each tail: alpha 0.05 asks for the 0.975
    // quantile.
    const double t = 1 - analysis.compareAlpha / 2;
    const std::string nameA = Named(analysis, analysis.factors[0].name);
    const std::string nameB = Named(analysis, analysis.factors[1].name);
    Draft draft(d);
    ResultTable& table = draft.table;
    table.name = "SED: " + nameA + " x " + nameB;
    table.title = "Standard errors of differences between means of " + nameA + " and " + nameB +
                  ", with the LSD at alpha " + Alpha(analysis.compareAlpha, d.Options());
    table.headers = {"Difference between", "SED", "df", "LSD"};
    // The members hold variances, so the root is taken here. The LSD is the t quantile on the
    // row's own df times its SED; those df may be fractional where two errors were combined.
    const auto row = [&](std::string what, const Combined& difference) {
        const double sed = std::sqrt(difference.value);
        draft.Add({T(std::move(what)), N(Kind::Spread, sed), N(Kind::Df, difference.df),
                               N(Kind::Spread, detail::TQuantile(t, difference.df) * sed)});
    };
    row("two means of " + nameA, e.a);
    row("two means of " + nameB, e.b);
    row("two means of " + nameB + " at one level of " + nameA, e.bAtA);
    row("two means of " + nameA + " at one level of " + nameB, e.aAtB);
    table.notes.push_back("Gomez and Gomez's formulas; where two errors combine, their df are Satterthwaite's.");
    tables.push_back(std::move(draft).Finish());
}

// Letters of values that differ by more than `lsd`, "a" to the largest.
std::vector<std::string> LsdLetters(const std::vector<double>& values, double lsd)
{
    return detail::CompactLetters(values, [&](std::int32_t i, std::int32_t j) {
        return std::fabs(values[static_cast<std::size_t>(i)] - values[static_cast<std::size_t>(j)]) > lsd;
    });
}

// Fills a grid of means and, where the interaction is significant and its errors are known, adds
// letters to them. The marks are worked out first, because a single mark anywhere turns the whole
// grid from numbers into text. Without effects the grid still appears, with plain means and at
// most the line on the interaction's test.
void CellMeansTable(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis,
                    const std::optional<SimpleEffects>& effects, const Digits& d)
{
    const CellMeans& cells = *analysis.interaction;
    const TableOptions& options = d.Options();
    Draft draft(d);
    ResultTable& grid = draft.table;
    grid.name = "Cell means";
    grid.title = "Cell means of " + AnalysedResponse(analysis) + " (rows: " + Named(analysis, cells.rowFactor) +
                 ", columns: " + Named(analysis, cells.columnFactor) + ")";
    grid.headers = {Named(analysis, cells.rowFactor) + " / " + Named(analysis, cells.columnFactor)};
    grid.headers.insert(grid.headers.end(), cells.columnLabels.begin(), cells.columnLabels.end());
    const SourceLine* interaction = InteractionLine(analysis);
    const std::size_t rows = cells.mean.size(), columns = cells.columnLabels.size();
    std::vector<std::vector<std::string>> marks(rows, std::vector<std::string>(columns));
    if (interaction != nullptr && interaction->p) {
        // The comparison uses the analysis's own alpha, whereas the stars in the variance table
        // stand for fixed limits. At alpha 0.01 an interaction with p = 0.03 has a star there and
        // is not significant here.
        const bool significant = *interaction->p < analysis.compareAlpha;
        grid.notes.push_back("The interaction " + interaction->source + " is " +
                             (significant ? "significant" : "not significant") + " at alpha " +
                             Alpha(analysis.compareAlpha, options) + " (p = " + d.P(*interaction->p) + ").");
        const SourceLine* error = Line(analysis, interaction->error);
        // The letters below address the means by row and column, so every row must have as many
        // means as there are column labels. A ragged grid gets neither the standard error nor
        // letters.
        const bool square = std::all_of(cells.mean.begin(), cells.mean.end(),
                                        [&](const std::vector<double>& row) { return row.size() == columns; });
        // With MS 12 and n = 3 the standard error of a cell mean is sqrt(12 / 3) = 2.
        if (effects && error != nullptr && error->ms && square) {
            grid.notes.push_back("SE of a cell mean " + d(Kind::Spread, std::sqrt(*error->ms / effects->n)) +
                                 " (sqrt(MS / n) of " + error->source + ", " + std::to_string(error->df) +
                                 " df, n = " + std::to_string(static_cast<std::int64_t>(effects->n)) + ").");
            const double t = 1 - analysis.compareAlpha / 2;
            const std::string alpha = Alpha(analysis.compareAlpha, options);
            // Letters only where they stay readable: a cell's letters of a few hundred cells run long.
            if (significant && effects->oneError && rows * columns <= 400) {
                // With one error for both factors and their interaction, any two cells have the
                // same variance of a difference, 2 E / n, whether or not they share a row or
                // column. One LSD therefore serves the whole grid, and bAtA holds it.
                std::vector<double> flat;
                for (const auto& row : cells.mean)
                    flat.insert(flat.end(), row.begin(), row.end());
                const double lsd = detail::TQuantile(t, effects->bAtA.df) * std::sqrt(effects->bAtA.value);
                const std::vector<std::string> letters = LsdLetters(flat, lsd);
                // The means were laid out row by row, so position i goes back to row i / columns
                // and column i % columns: with 4 columns, position 6 is row 1, column 2, counted
                // from 0.
                for (std::size_t i = 0; i < flat.size() && i < letters.size(); ++i)
                    marks[i / columns][i % columns] = letters[i];
                grid.notes.push_back("Cells sharing a letter do not differ by Fisher's LSD (" + d(Kind::Spread, lsd) +
                                     ") at alpha " + alpha + ".");
            } else if (significant && rows <= 26 && columns <= 26) {
                // Strata of their own: the columns compared within each row
                // (lower case) and the rows within each column (upper case),
                // each by the LSD of its own SED (Gomez and Gomez).
                const double within = detail::TQuantile(t, effects->bAtA.df) * std::sqrt(effects->bAtA.value);
                const double across = detail::TQuantile(t, effects->aAtB.df) * std::sqrt(effects->aAtB.value);
                // A one-error grid of more than 400 cells also comes this way if it fits the
                // limits, such as 25 rows by 20 columns; its letters then compare within a row or
                // a column only. The row letters must be written first, since the column letters
                // are appended to them, as in "ab A".
                for (std::size_t i = 0; i < rows; ++i) {
                    const std::vector<std::string> letters = LsdLetters(cells.mean[i], within);
                    for (std::size_t j = 0; j < columns && j < letters.size(); ++j)
                        marks[i][j] = letters[j];
                }
                for (std::size_t j = 0; j < columns; ++j) {
                    std::vector<double> column;
                    for (std::size_t i = 0; i < rows; ++i)
                        column.push_back(cells.mean[i][j]);
                    const std::vector<std::string> letters = LsdLetters(column, across);
                    for (std::size_t i = 0; i < rows && i < letters.size(); ++i) {
                        std::string upper = letters[i];
                        for (char& c : upper)
                            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                        marks[i][j] += " " + upper;
                    }
                }
                grid.notes.push_back("In a row, cells sharing a lower-case letter do not differ by the LSD of " +
                                     Named(analysis, cells.columnFactor) + " at one level of " +
                                     Named(analysis, cells.rowFactor) + " (" + d(Kind::Spread, within) +
                                     "); in a column, cells sharing a capital do not differ by the LSD of " +
                                     Named(analysis, cells.rowFactor) + " at one level of " +
                                     Named(analysis, cells.columnFactor) + " (" + d(Kind::Spread, across) +
                                     "), at alpha " + alpha + ".");
            }
        }
    }
    // Decided for the grid as a whole, so that a column does not mix numeric cells with text
    // cells.
    const bool lettered = std::any_of(marks.begin(), marks.end(), [](const std::vector<std::string>& row) {
        return std::any_of(row.begin(), row.end(), [](const std::string& mark) { return !mark.empty(); });
    });
    for (std::size_t i = 0; i < rows; ++i) {
        std::vector<Cell> row{T(i < cells.rowLabels.size() ? cells.rowLabels[i] : std::to_string(i + 1))};
        // The row's own length is used, not the number of column labels, as the two may differ
        // when no letters were made. The test j < columns in the cell below keeps the marks within
        // their bounds.
        for (std::size_t j = 0; j < cells.mean[i].size(); ++j) {
            const double mean = cells.mean[i][j];
            // The letters stand beside each mean: the cell becomes text.
            row.push_back(lettered && j < columns ? T(d(Kind::Mean, mean) + " " + marks[i][j]) : N(Kind::Mean, mean));
        }
        draft.Add(std::move(row));
    }
    // Cells with letters are text, so the columns' kind is set by hand to Figures once the table
    // is finished. The first column is skipped, as it holds the row labels.
    ResultTable done = std::move(draft).Finish();
    if (lettered)
        std::fill(done.columns.begin() + 1, done.columns.end(), Column::Figures);
    tables.push_back(std::move(done));
}

// Builds its table directly, without a Draft, because the statistic and the df are phrases such as
// "F = 2.1" and "n = 24". Every row is therefore text made here, and the column kinds are stated
// outright. Each test appears only where the analysis has its result.
void AssumptionsTable(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const Digits& d)
{
    const Assumptions& checks = analysis.assumptions;
    ResultTable table;
    table.name = "Assumptions";
    table.title = "Checks of the model's assumptions";
    table.headers = {"Test", "Statistic", "df", "p"};
    table.columns = {Column::Text, Column::Text, Column::Text, Column::Number};
    // What a small p means goes beneath the table, where a page has room for it.
    std::vector<std::string> meanings;
    // One call writes the same test three ways: a sentence, an explanation and a row. The row
    // comes last because it moves the test's name and df away, and the first two still need the
    // name.
    const auto check = [&](std::string test, std::string statistic, const TestStatistic& figures, std::string df,
                           std::string meaning, std::string told) {
        const std::string value = d(Kind::Square, figures.statistic);
        table.sentences.push_back(test + ": " + statistic + " = " + value + told + ", p = " + d.P(figures.p) + ".");
        meanings.push_back(test + ": a small p would mean that " + meaning + ".");
        table.rows.push_back({std::move(test), statistic + " = " + value, std::move(df), d.P(figures.p)});
    };
    if (checks.levene)
        check("Levene (Brown-Forsythe)", "F", *checks.levene,
              d(Kind::Df, checks.levene->df1) + ", " + d(Kind::Df, checks.levene->df2),
              "the treatment groups' variances differ, so the F tests and comparisons may mislead",
              " with " + d(Kind::Df, checks.levene->df1) + " and " + d(Kind::Df, checks.levene->df2) + " df");
    if (checks.bartlett)
        check("Bartlett", "K²", *checks.bartlett, d(Kind::Df, checks.bartlett->df1),
              "the variances differ (or the data are not normal: this test is sensitive to both)",
              " with " + d(Kind::Df, checks.bartlett->df1) + " df");
    // For this test df1 holds the number of residuals, not degrees of freedom, hence the "n =" in
    // its cell.
    if (checks.shapiroWilk)
        check("Shapiro-Wilk", "W", *checks.shapiroWilk, "n = " + d(Kind::Df, checks.shapiroWilk->df1),
              "the residuals are not normal, so the p values above are approximate",
              " of " + d(Kind::Df, checks.shapiroWilk->df1) + " residuals");
    // The explanations go first, in the order of the rows, then the analysis's own remarks, and
    // last the suggested transformation if there is one.
    table.notes = std::move(meanings);
    for (const std::string& note : checks.notes)
        table.notes.push_back("Note: " + note + ".");
    if (!analysis.transformSuggestion.empty())
        table.notes.push_back("Suggestion: " + analysis.transformSuggestion + ".");
    tables.push_back(std::move(table));
}

// Serves both rank tests, with the flag choosing the names and headings: Dunn's comparisons go
// with Kruskal-Wallis and Conover's with Friedman. It adds one table, or two where the pairs exist
// and the levels are within the limit.
void RankTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const Digits& d)
{
    const RankTest& test = *analysis.rankTest;
    const bool kruskal = test.name == "kruskal_wallis";
    Draft ranks(d);
    ranks.table.name = kruskal ? "Kruskal-Wallis" : "Friedman";
    for (const std::string& note : test.notes)
        ranks.table.notes.push_back("Note: " + note + ".");
    // With no rank figures there is nothing to list, but the table is still added, so that the
    // notes on the test reach the reader.
    if (test.rankFigures.empty()) {
        ranks.table.title = ranks.table.name + " rank test of treatments";
        tables.push_back(std::move(ranks.table));
        return;
    }
    ranks.table.title = ranks.table.name + " rank test of treatments: " + (kruskal ? "H = " : "chi-square = ") +
                        d(Kind::Ratio, test.statistic) + " with " + d(Kind::Df, test.df) + " df, p = " + d.P(test.p) +
                        " (ties corrected)";
    const FactorAnalysis* factor = analysis.factors.empty() ? nullptr : &analysis.factors[0];
    // Takes a position from 0. Without a factor, or beyond its levels, the row is named by its
    // number counted from 1.
    const auto label = [&](std::size_t i) {
        return factor != nullptr && i < factor->levels.size() ? factor->levels[i].label : std::to_string(i + 1);
    };
    ranks.table.headers = {factor != nullptr ? Named(analysis, factor->name) : "Level", "n",
                           kruskal ? "Mean rank" : "Rank sum",
                           kruskal ? "Dunn" : "Conover"};
    // The counts are read by the same index as the rank figures, so both must have one entry per
    // level; the letters may be fewer and then leave blanks.
    for (std::size_t i = 0; i < test.rankFigures.size(); ++i)
        ranks.Add({T(label(i)), W(test.counts[i]), N(Kind::Ratio, test.rankFigures[i]),
                               T(i < test.letters.size() ? test.letters[i] : "")});
    if (test.pairs.empty()) {
        tables.push_back(std::move(ranks).Finish());
        return;
    }
    ranks.table.notes.push_back("Levels sharing a letter do not differ by " +
                                std::string(kruskal ? "Dunn's" : "Conover's") + " test (Holm-adjusted p) at alpha " +
                                Alpha(analysis.compareAlpha, d.Options()) + ".");
    // The limit is the same pairLevels that governs the factors' pairs tables. The letters stay in
    // the rank table, and a note says how many comparisons were left out.
    if (test.rankFigures.size() > d.Options().pairLevels) {
        ranks.table.notes.push_back("The " + std::to_string(test.pairs.size()) +
                                    " pairwise comparisons of the ranks are left out in favour of the letters; export "
                                    "with every pairwise table (orvane-cli --export-pairs) to have them.");
        tables.push_back(std::move(ranks).Finish());
        return;
    }
    tables.push_back(std::move(ranks).Finish());
    Draft pairs(d);
    pairs.table.name = kruskal ? "Rank pairs: Dunn" : "Rank pairs: Conover";
    // Conover's t has (blocks - 1)(treatments - 1) df. In Friedman's test a treatment's count is
    // the number of blocks and the test's df is treatments - 1, so 4 blocks and 5 treatments give
    // 3 * 4 = 12.
    pairs.table.title = kruskal ? "Dunn's pairwise test: z of mean rank(b) - mean rank(a), ties corrected; p adjusted "
                                  "by Holm's method"
                                : "Conover's pairwise test: t of rank sum(b) - rank sum(a) with " +
                                      d(Kind::Df, static_cast<double>(test.counts[0] - 1) * test.df) +
                                      " df; p adjusted by Holm's method";
    pairs.table.headers = {"Level a", "Level b", kruskal ? "z" : "t", "p (Holm)"};
    pairs.Reserve(test.pairs.size());
    // The pairs number their levels from 1, while label expects positions from 0.
    for (const RankPair& pair : test.pairs)
        pairs.Add({T(label(static_cast<std::size_t>(pair.a) - 1)),
                               T(label(static_cast<std::size_t>(pair.b) - 1)), N(Kind::Ratio, pair.statistic),
                               N(Kind::P, pair.p)});
    tables.push_back(std::move(pairs).Finish());
}

std::string Mark(double p)
{
    return p < 0.001 ? "***" : p < 0.01 ? "**" : p < 0.05 ? "*" : "ns";
}

// Copies the analysis's lines in their order and adds beneath them the meaning of the stars, the
// factors' column names where they differ, and the grand mean with the coefficients of variation.
void VarianceTable(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const Digits& d)
{
    Draft draft(d);
    ResultTable& anova = draft.table;
    anova.name = "Variance analysis";
    anova.title = "Analysis of variance of " + AnalysedResponse(analysis);
    anova.headers = {"Source", "df", "SS", "MS", "F", "p", "", "Tested against"};
    // The empty header belongs to the stars. The p value is tested before use because Mark needs
    // an actual number; lines without a test, such as the errors, get blank cells in both places.
    for (const SourceLine& line : analysis.table)
        draft.Add({T(line.source), W(line.df), N(Kind::Square, line.ss), N(Kind::Square, line.ms),
                               N(Kind::Ratio, line.F), line.p ? N(Kind::P, *line.p) : T(""),
                               T(line.p ? Mark(*line.p) : ""), T(line.error)});
    anova.notes.push_back("* p < 0.05, ** p < 0.01, *** p < 0.001, ns not significant at 0.05; exact p values in "
                          "double precision.");
    // The rows keep the report's names; the factors' own are told beneath.
    std::string named;
    for (const FactorAnalysis& factor : analysis.factors) {
        if (const std::string column = Named(analysis, factor.name); column != factor.name)
            named += (named.empty() ? "Factors: " : ", ") + factor.name + " is " + column;
    }
    if (!named.empty())
        anova.notes.push_back(named + ".");
    // Each error line a coefficient of variation: CV(a), CV(b), ... where there are several.
    std::vector<const SourceLine*> errors;
    for (const SourceLine& line : analysis.table) {
        // No field marks an error line, so it is recognised by its use: some line of the table
        // names it as what it was tested against. Lines that nothing is tested on get no
        // coefficient of variation, nor do those without a mean square, whose root is taken below.
        const bool isError = std::any_of(analysis.table.begin(), analysis.table.end(),
                                         [&](const SourceLine& tested) { return tested.error == line.source; });
        if (isError && line.ms)
            errors.push_back(&line);
    }
    const double grand = GrandMean(analysis);
    // GrandMean returns NaN when it has no values to work from, and then the whole note is left
    // out, including the coefficients that need the mean as divisor.
    if (std::isfinite(grand)) {
        std::string note = "Grand mean " + d(Kind::Mean, grand);
        for (std::size_t i = 0; i < errors.size(); ++i) {
            // The letters follow the order of the error lines in the table and stop at "z" for the
            // 26th and later ones. The source's name is added in brackets, so that each can still
            // be told apart.
            const char letter = static_cast<char>('a' + std::min<std::size_t>(i, 25));
            const std::string name = errors.size() == 1 ? "CV" : "CV(" + std::string(1, letter) + ")";
            // The coefficient is the root of the error mean square as a percentage of the mean: MS
            // 4 and mean 50 give 100 * 2 / 50 = 4 %. The absolute value keeps it positive for a
            // negative mean, and a mean of exactly 0 prints a dash instead of dividing by it.
            note += (i == 0 ? "; " : ", ") + name + " " +
                    (grand != 0 ? d(Kind::Ratio, 100 * std::sqrt(*errors[i]->ms) / std::fabs(grand)) + " %" : "-") +
                    (errors.size() == 1 ? "" : " (" + errors[i]->source + ")");
        }
        anova.notes.push_back(note + ".");
    }
    tables.push_back(std::move(draft).Finish());
}

// The split design's mixed model (--reml): its tests by Kenward-Roger with
// the components beneath, and each combination's BLUE.
void SplitMixedTables(std::vector<ResultTable>& tables, const SplitMixedModel& mixed, const Digits& d)
{
    Draft tests(d);
    tests.table.name = "Mixed model";
    // The method in the title is read from the first test and stands for all of them; with no
    // fixed terms tested it reads "none".
    tests.table.title = "Mixed model by REML: the fixed terms' tests (" +
                        (mixed.tests.empty() ? std::string("none") : mixed.tests.front().method) + ")";
    tests.table.headers = {"Term", "Num df", "Den df", "F", "p"};
    for (const MixedTermTest& t : mixed.tests)
        tests.Add({T(t.term), N(Kind::Df, t.dfNum), N(Kind::Df, t.dfDen), N(Kind::Ratio, t.F), N(Kind::P, t.p)});
    std::string components;
    for (const SplitComponent& c : mixed.components)
        components += (components.empty() ? "" : ", ") + c.name + " " + d(Kind::Square, c.variance);
    tests.table.notes.push_back("Variance components: " + components + "; REML log-likelihood " +
                                d(Kind::Ratio, mixed.logLikelihood) + ".");
    tables.push_back(std::move(tests).Finish());
    Draft blues(d);
    blues.table.name = "BLUEs";
    blues.table.title = "Mixed model: each combination's estimate (BLUE) and its standard error";
    blues.table.headers = {"Combination", "Mean", "SE"};
    for (const SplitBlue& b : mixed.blues)
        blues.Add({T(b.label), N(Kind::Mean, b.mean), N(Kind::Spread, b.se)});
    tables.push_back(std::move(blues).Finish());
}

}  // namespace

// Builds the tables in the order in which they are shown: the transformation, covariance and
// variance analysis, then the lost values, each factor, the interaction, the special designs, and
// last the checks and rank tests. Some notes speak of a table "above", so the order is part of
// their meaning.
std::vector<ResultTable> ResultTables(const AccurateAnalysis& analysis, const TableOptions& options)
{
    // One Digits is made here from the whole analysis and passed down, so that the tables that
    // take it round the same kind of figure in the same way.
    const Digits d(analysis, options);
    std::vector<ResultTable> tables;
    if (analysis.transformation) {
        const Transformation& t = *analysis.transformation;
        // The reference points into the vector and would be left dangling when a later table makes
        // the vector grow. It is used only inside this block, before anything else is added.
        ResultTable& note = tables.emplace_back();
        note.name = "Transformation";
        note.title = TransformedDataNote(t);
        // A lambda without a lower bound is taken as an estimate at the edge of the search, so it
        // is given without an interval. The order of the two tests matters, as the second accepts
        // any lambda and prints both bounds.
        if (t.lambda && !t.lambdaLower)
            note.notes.push_back("Box-Cox lambda = " + d(Kind::Ratio, *t.lambda) +
                                 ", at the edge of the search from -3 to 3, where the likelihood still rises: no "
                                 "interval; the analysis uses this value.");
        else if (t.lambda)
            note.notes.push_back("Box-Cox lambda = " + d(Kind::Ratio, *t.lambda) + " (95 % interval " +
                                 d(Kind::Ratio, t.lambdaLower) + " to " + d(Kind::Ratio, t.lambdaUpper) +
                                 "), the maximum of the full model's profile likelihood to 0.001; the analysis "
                                 "uses this estimate.");
    }
    doses::CovarianceTables(tables, analysis, options);
    VarianceTable(tables, analysis, d);

    if (!analysis.lost.empty()) {
        Draft lost(d);
        lost.table.name = "Lost values";
        lost.table.title = "Lost values and their least-squares estimates";
        lost.table.headers = {"Position", "Place", "Estimate"};
        for (const LostValue& value : analysis.lost) {
            std::string place;
            for (const auto& [factor, label] : value.place)
                place += (place.empty() ? "" : ", ") + factor + " " + label;
            lost.Add({W(value.position), T(std::move(place)), N(Kind::Mean, value.estimate)});
        }
        // "The table above" is the variance analysis, which holds because it is the last table
        // added before this one.
        lost.table.notes.push_back("The table above is the least-squares analysis of the values observed: each lost "
                                   "value takes one degree of freedom from its error and the total.");
        tables.push_back(std::move(lost).Finish());
    }

    for (const FactorAnalysis& factor : analysis.factors) {
        MeansTable(tables, analysis, factor, d);
        // A factor without comparisons ends with its means table, whose notes already give the
        // reason. Its Dunnett table is skipped as well.
        if (factor.lsd.empty())
            continue;
        // A factor with exactly pairLevels levels still gets its pairs.
        const bool withPairs = factor.levels.size() <= options.pairLevels;
        if (withPairs) {
            PairsTable(tables, analysis, factor, d);
        } else {
            // tables.back() is the means table that MeansTable has just added. Nothing may be
            // added between the two, or this note would land under another table.
            tables.back().notes.push_back("The " + std::to_string(factor.lsd.size()) + " pairwise comparisons of " +
                                          Named(analysis, factor.name) + " (" + std::to_string(factor.levels.size()) +
                                          " levels) and the further methods' letters are left out in favour of "
                                          "the letters above; export with every pairwise table (orvane-cli "
                                          "--export-pairs) to have them.");
        }
        // Called for large factors too, since the comparisons with the control are kept there; the
        // flag holds back only the letters and pairwise p values.
        MethodTables(tables, analysis, factor, d, withPairs);
    }

    if (analysis.interaction) {
        const SourceLine* interaction = InteractionLine(analysis);
        // The simple effects' formulas assume the same number of values in each cell. Lost values,
        // or a factor whose means carry a covariance matrix because they are least-squares means,
        // break that. The test for two factors also guards Differences, which reads both.
        const bool balanced = analysis.lost.empty() && analysis.factors.size() >= 2 &&
                              std::all_of(analysis.factors.begin(), analysis.factors.end(),
                                          [](const FactorAnalysis& f) { return f.meanCovariance.empty(); });
        // Empty effects are not an error: the table of differences is left out, and the cell means
        // appear without standard error and letters.
        const std::optional<SimpleEffects> effects =
            interaction != nullptr && balanced ? Differences(analysis, *interaction) : std::nullopt;
        if (effects)
            DifferencesTable(tables, analysis, *effects, d);
        CellMeansTable(tables, analysis, effects, d);
    }
    if (analysis.mixed)
        SplitMixedTables(tables, *analysis.mixed, d);
    detail::MultiEnvironmentTables(tables, analysis, d);
    doses::DoseTables(tables, analysis, options);
    IncompleteBlocksTables(tables, analysis, options);
    AssumptionsTable(tables, analysis, d);
    if (analysis.rankTest)
        RankTables(tables, analysis, d);
    return tables;
}

}  // namespace orvane::model
