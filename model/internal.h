// Pieces of the accurate model shared between its source files.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.h"

namespace orvane {
class Cores;
}

namespace orvane::model::detail {

class JsonWriter;
// The rows of a table of variance analysis as a JSON array, each object
// opened by `open` (its line break and indent): the main document's and the
// covariance analysis's tables.
void SourceLinesJson(JsonWriter& json, const std::vector<SourceLine>& table, std::string_view open);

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

// The multi-environment trial (multi_environment.cpp): sizes treatments,
// environments, blocks and, where environments are sites crossed with
// years, the sites; each environment's block design in its reading order.
AccurateAnalysis AnalyseMultiEnvironment(const ModelInputs& in);

// Fills analysis.table from the rows: mean squares, F and exact p, with a
// warning for every test that cannot be made. `scale` is the sum of the
// squared observations: sums of squares below its rounding noise are 0.
void FinishTable(AccurateAnalysis& analysis, std::vector<RowFigures> rows, double scale);

// The observations of each treatment group, group after group.
struct Groups {
    std::vector<double> values;
    std::vector<std::int64_t> start;  // group g is values[start[g], start[g + 1])
    std::int64_t Count() const { return static_cast<std::int64_t>(start.size()) - 1; }
};

// The most values the Shapiro-Wilk test of AS R94 takes.
inline constexpr std::int64_t kMostShapiroWilk = 5000;

// Levene (median-centred), Bartlett and Shapiro-Wilk of the residuals, which
// may be left empty when there are more than kMostShapiroWilk of them.
// A residual sum of squares up to residualNoise counts as 0. `checkpoint`,
// when given, is called between the tests and between Levene's groups.
Assumptions CheckAssumptions(const Groups& groups, std::span<const double> residuals, std::int64_t observations,
                             double residualNoise, const std::function<void()>& checkpoint = {});

// Below this many error degrees of freedom the checks of the assumptions
// say little: a note says so (NoteLittleInformation) and no transformation
// is suggested from them.
inline constexpr std::int32_t kLeastInformativeDf = 5;
void NoteLittleInformation(AccurateAnalysis& analysis);
// The error degrees of freedom of the residuals, or -1 without an error line.
std::int64_t ResidualDf(const AccurateAnalysis& analysis);

// Brown and Forsythe's form of Levene's test.
std::optional<TestStatistic> Levene(const Groups& groups, std::string& whyNot,
                                    const std::function<void()>& checkpoint = {});
std::optional<TestStatistic> Bartlett(const Groups& groups, std::string& whyNot);
// Royston (1995), algorithm AS R94: W and its p for 3 to 5000 values.
std::optional<TestStatistic> ShapiroWilk(std::span<const double> values, std::string& whyNot);

// Holm's step-down adjustment, as R's p.adjust(method = "holm") has it: the
// i-th smallest of m p values times m - i + 1, never below an earlier one,
// at most 1.
std::vector<double> HolmAdjusted(std::span<const double> p);

// The standard error of mean(b) - mean(a), 0-based levels: from the means'
// covariance where it is given, else sqrt(2 errorMs / count).
double DifferenceSe(const FactorAnalysis& factor, std::size_t a, std::size_t b);

// The pairwise comparisons of a factor whose levels, error mean square,
// error df and count are set: Fisher's LSD and Tukey's HSD (Tukey-Kramer
// where the pairs' standard errors differ), and as options.methods asks,
// their intervals and letters at options.compareAlpha, and Duncan,
// Student-Newman-Keuls, Scheffé, Bonferroni and Holm, Dunnett against
// options.control; `checkpoint`, when given, is called between their steps.
void ComparePairs(FactorAnalysis& factor, const FurtherOptions& options, const std::function<void()>& checkpoint = {});


// The compact letter display: levels i and j share a letter exactly when
// significant(i, j) is false. "a" goes to the largest mean.
std::vector<std::string> CompactLetters(std::span<const double> means,
                                        const std::function<bool(std::int32_t, std::int32_t)>& significant);

// A smooth function as Chebyshev series on pieces of [a, b]: a piece is
// halved while the last coefficients of its series exceed `tolerance` plus
// `relative` times its largest value, down to 2^-mostDepth of the whole.
class PiecewiseSeries {
public:
    PiecewiseSeries(const std::function<double(double)>& f, double a, double b, double tolerance, double relative,
                    int mostDepth);
    // The series at x, taken into [a, b].
    double operator()(double x) const;

private:
    static constexpr std::size_t kPoints = 25;
    struct Piece {
        double a, b;
        std::array<double, kPoints> c;
    };
    void Fit(const std::function<double(double)>& f, double a, double b, double tolerance, double relative,
             int depth);
    std::vector<Piece> pieces_;
};

// The studentized range of `levels` means with df degrees of freedom (df
// infinite: the range of standard normal values). Its upper tail is
// integrated directly, never as one minus the lower, and keeps about ten
// significant digits however small (range_tail.cpp); the tail of the range
// itself, needed at many points of that integral, is made once as series.
class StudentizedRange {
public:
    StudentizedRange(double levels, double df);
    double LogUpper(double q) const;  // finite where the tail underflows
    double Upper(double q) const { return std::exp(LogUpper(q)); }
    // log P(Q < q), formed directly where 1 - P(Q > q) would keep no digits.
    double LogLower(double q) const;
    // The quantile of lower probability `probability`, to about ten digits.
    double Quantile(double probability) const;

private:
    double LogRangeUpper(double w) const;
    double LogRangeLower(double w) const;
    double levels_, df_;
    double seriesEnd_;  // the series cover [0, seriesEnd_]
    // The series on [0, 2], [2, 4], [4, 8], ... up to seriesEnd_, each made
    // when a tail first needs it: an ordinary p reads a few of them, while
    // a p of 1e-300 reaches out to the last.
    struct Segment {
        std::once_flag made;
        std::optional<PiecewiseSeries> series;
    };
    std::vector<double> bounds_;
    std::unique_ptr<Segment[]> segments_;
    // The lower tail's series in log w, on [-14, -13], ..., [4, 5], each
    // made when first asked for (only where the upper tail exceeds 1/2).
    static constexpr double kLowerFrom = -14;
    static constexpr std::size_t kLowerSegments = 19;
    std::unique_ptr<Segment[]> lower_;
};

// Upper tail of the studentized range at many points.
class RangeTail {
public:
    // `checkpoint`, when given, is called before each evaluation of the tail.
    explicit RangeTail(const StudentizedRange& range, std::function<void()> checkpoint = {})
        : range_(range), checkpoint_(std::move(checkpoint))
    {
    }
    // The tails at every q, equal to direct evaluation within a relative 1e-8.
    std::vector<double> At(std::span<const double> q) const;

private:
    const StudentizedRange& range_;
    std::function<void()> checkpoint_;
};

// The largest absolute value of m correlated t variables with df degrees
// of freedom whose correlations are λ_i λ_j (one common factor), as
// Dunnett's comparisons with a control need: with Z_i = λ_i Z_0 +
// √(1 - λ_i²) E_i and s = √(χ²_df / df),
//   P(max |Z_i| / s < c) = E_s ∫ φ(z) Π_i P(|λ_i z + √(1 - λ_i²) E_i| < c s) dz.
// Its upper tail is integrated directly, never as one minus the lower, and
// keeps about eight significant digits however small (dunnett.cpp).
class MaxAbsT {
public:
    // `lambda`: one λ_i in [0, 1) for each variable; equal ones are taken together.
    MaxAbsT(std::span<const double> lambda, double df);
    double LogUpper(double c) const;  // log P(max |T_i| >= c)
    double Upper(double c) const { return std::exp(LogUpper(c)); }
    // The c with P(max |T_i| >= c) = `upper`.
    double UpperQuantile(double upper) const;

private:
    double LogNormalMaxUpper(double w) const;  // the same for s = 1
    std::vector<std::pair<double, double>> groups_;  // (λ, how many share it)
    double count_ = 0, df_;
    double seriesEnd_ = 1;
    std::optional<PiecewiseSeries> normal_;
};

// The same largest |T_i| for any correlation: m x m, row after row, of
// full rank (dunnett.cpp). Genz and Bretz's separation of variables turns
// P(max |T_i| >= c) into an integral over the unit cube of dimension m (one
// for s, m - 1 for the variables taken in turn), taken by a randomized
// quasi-Monte Carlo lattice rule, with the one-factor form of `lambda` (the
// λ_i closest to it) as its control variate: the rule integrates only the
// difference between the two. Each tail is taken to an estimated error
// (three standard errors over the random shifts) of 1e-6 absolute or 1 % of
// itself, whichever is smaller, or to a limit of work.
class LatticeMaxAbsT {
public:
    LatticeMaxAbsT(std::span<const double> correlation, std::span<const double> lambda, double df,
                   std::function<void()> checkpoint = {});
    struct Estimate {
        double upper, error;
        std::int64_t points;     // per shift
        double difference = 0;   // the lattice's part: upper less the one-factor tail
    };
    Estimate UpperEstimate(double c) const;
    double Upper(double c) const { return UpperEstimate(c).upper; }
    // The tails at every c: each on its own, or, for more than 32 distinct
    // c, the one-factor tails with the lattice's correction to them from a
    // series in c (within 1e-8 of the lattice at a fixed set of points).
    std::vector<double> Uppers(std::span<const double> c) const;
    double UpperQuantile(double upper) const;

private:
    // Adds points [from, to) of each shift to `sums`, the shifts shared among
    // the cores; the tail and its error.
    Estimate Integrate(double c, std::int64_t from, std::int64_t to, std::vector<double>& sums, Cores& cores) const;
    Estimate Adaptive(double c, std::int64_t fixedPoints, Cores& cores) const;
    Estimate UpperEstimate(double c, Cores& cores) const;
    // 1 - Π e_i at the point w, for the factor's intervals of half-width `limit`.
    double Point(std::span<const double> factor, double limit, std::span<const double> w,
                 std::vector<double>& y) const;
    // s = √(qchisq(w, ν) / ν) from the table below.
    double S(double w) const;
    static constexpr double kLowestScore = -37.5, kHighestScore = 8.5, kScoreStep = 1.0 / 64;
    std::vector<double> logS_, slope_;
    std::size_t m_;
    double df_;
    MaxAbsT oneFactor_;
    std::vector<double> cholesky_, oneFactorCholesky_;  // lower, row after row, in the order taken
    std::vector<double> generator_;                     // Richtmyer's: the square roots of the first m primes
    std::vector<std::vector<double>> shifts_;
    std::function<void()> checkpoint_;
};

// Dunnett's distribution for the comparisons of every other level of a
// factor with the control c (0-based): the one-factor form where the
// comparisons' own correlation has it (equal counts, a one-way layout),
// else the lattice with their exact correlation.
class ControlDistribution {
public:
    ControlDistribution(const FactorAnalysis& factor, std::size_t c, std::function<void()> checkpoint = {});
    double Upper(double t) const { return oneFactor_ ? oneFactor_->Upper(t) : lattice_->Upper(t); }
    std::vector<double> Uppers(std::span<const double> t, const std::function<void()>& checkpoint = {}) const;
    double UpperQuantile(double upper) const
    {
        return oneFactor_ ? oneFactor_->UpperQuantile(upper) : lattice_->UpperQuantile(upper);
    }
    bool OneFactor() const { return oneFactor_.has_value(); }

private:
    std::optional<MaxAbsT> oneFactor_;
    std::optional<LatticeMaxAbsT> lattice_;
};

// Dunnett's comparisons with the control (1-based), their intervals left
// for SetLevel; none where the control is not among the levels. Returns the
// distribution they were made of, for SetLevel.
std::optional<ControlDistribution> CompareWithControl(FactorAnalysis& factor, std::int32_t control,
                                                      const std::function<void()>& checkpoint = {});

// Dunnett's simultaneous intervals at `alpha` for the comparisons that
// CompareWithControl made; `control`, where given, is their distribution.
void SetControlIntervals(FactorAnalysis& factor, double alpha, const std::function<void()>& checkpoint = {},
                         const ControlDistribution* control = nullptr);

// The intervals at level 1 - alpha and every method's letters at alpha;
// `control`, where given, is the distribution of Dunnett's comparisons.
void SetLevel(FactorAnalysis& factor, double alpha, const std::function<void()>& checkpoint = {},
              const ControlDistribution* control = nullptr);

// The labels of a factor's levels as the inputs give them, or their numbers.
std::vector<std::string> Labels(const ModelInputs& in, const std::string& factor, std::int64_t levels);

// A figure as text: shortest round-trip form, with the given decimal separator.
std::string NumberText(double value, std::string_view decimalSeparator = ".");

// Analyse without its checks of the inputs, the transformation or the
// suggestion of one: the values as they are.
AccurateAnalysis AnalyseValues(const ModelInputs& inputs);

// Box and Cox's exponent for the responses (level codes left out), as the
// maximum of the profile likelihood of the design's full model on [-3, 3],
// with its 95 % interval; each to 0.001.
// An estimate at an end of the search (the likelihood still rising there)
// is flagged, with no interval (NaN).
struct BoxCoxFit {
    double lambda, lower, upper;
    bool atEdge = false;
};
BoxCoxFit FitBoxCox(const ModelInputs& in);

// The further analyses of the responses under in.options.transform, each
// level's mean also brought back to the data's scale (transform.cpp).
AccurateAnalysis AnalyseTransformed(const ModelInputs& in);

// The transformation to try where Shapiro-Wilk or Levene rejects at 5 %;
// empty where neither does.
std::string SuggestTransform(const ModelInputs& in, const AccurateAnalysis& analysis);

// Kruskal-Wallis (complete design) or Friedman (block design) of the
// treatments, lost values (NaN) left out; nothing for other designs.
std::optional<RankTest> RankTestOf(const ModelInputs& in);

}  // namespace orvane::model::detail
