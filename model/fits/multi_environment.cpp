// The multi-environment trial: each environment's randomized block
// analysis made by the block design's own model (which also estimates its
// lost plots), and the combined analysis of the environments' cell means
// (Gomez & Gomez 1984, ch. 8; McIntosh 1983 for sites crossed with years).
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>

#include <Eigen/SVD>

#include "model/inference/distributions.h"
#include "model/internal.h"
#include "stats/shown_text.h"

namespace orvane::model::detail {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Treatments, environments and blocks per environment, then sites and years. The last two stay 0
// unless a fourth size was given, and sites == 0 is what later code tests to choose the plain
// table over the crossed one.
struct Sizes {
    std::int64_t t, e, r, sites, years;
};

// Checks the sizes once for the whole analysis, so later code can divide by t - 1, e - 1 or r, and
// index in.values, without testing again. Each size is checked before the count of values, so the
// message names the first thing wrong.
Sizes MetSizes(const ModelInputs& in)
{
    if (in.sizes.size() != 3 && in.sizes.size() != 4)
        throw ModelError("a multi-environment trial takes 3 or 4 sizes (treatments, environments, blocks[, sites]); " +
                         std::to_string(in.sizes.size()) + " were given");
    const std::int64_t t = in.sizes[0], e = in.sizes[1], r = in.sizes[2];
    if (t < 2)
        throw ModelError("a multi-environment trial needs at least 2 treatments; it has " + std::to_string(t));
    if (e < 2)
        throw ModelError("a multi-environment trial needs at least 2 environments; it has " + std::to_string(e) +
                         " (one environment is a randomized block design)");
    if (r < 2)
        throw ModelError("a multi-environment trial needs at least 2 blocks in each environment; it has " +
                         std::to_string(r));
    std::int64_t sites = 0, years = 0;
    if (in.sizes.size() == 4) {
        sites = in.sizes[3];
        // The order matters: sites < 2 is tested first, so the remainder and the division never
        // see a zero. With 6 environments, 3 sites give 2 years and pass; 4 sites leave a
        // remainder, and 6 sites give only 1 year, so both are refused.
        if (sites < 2 || e % sites != 0 || e / sites < 2)
            throw ModelError("the " + std::to_string(e) + " environments cannot be " + std::to_string(sites) +
                             " sites crossed with 2 or more years");
        years = e / sites;
    }
    if (static_cast<std::int64_t>(in.values.size()) != t * e * r)
        throw ModelError("a multi-environment trial of " + std::to_string(t) + " treatments in " + std::to_string(e) +
                         " environments of " + std::to_string(r) + " blocks reads " + std::to_string(t * e * r) +
                         " values; " + std::to_string(in.values.size()) + " were given");
    return {t, e, r, sites, years};
}

// Returns the first label set that names this factor and has exactly count labels. A set of
// another length is passed over without an error, and numbered names take its place: "1", "2" for
// an empty prefix, "E1", "E2" for the prefix "E".
std::vector<std::string> GivenLabels(const ModelInputs& in, std::string_view factor, std::int64_t count,
                                     std::string_view prefix)
{
    for (const LevelLabels& given : in.labels) {
        if (given.factor == factor && static_cast<std::int64_t>(given.labels.size()) == count)
            return given.labels;
    }
    std::vector<std::string> labels;
    for (std::int64_t i = 1; i <= count; ++i)
        labels.push_back(std::string(prefix) + std::to_string(i));
    return labels;
}

// The values must not be empty, since the sum is divided by their number.
double Mean(const std::vector<double>& values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// One environment's analysis by the block design's model: its table, and
// its treatments' (least-squares) means as its cells of the combined table.
struct EnvironmentFit {
    AccurateAnalysis block;
    std::vector<double> cells;
};

// Cuts environment j out of the values and runs it as a block design of its own. The cells come
// back in the order of that design's levels, which the caller reads as the order of the
// treatments.
EnvironmentFit FitEnvironment(const ModelInputs& in, const Sizes& s, std::int64_t j,
                              const std::vector<std::string>& treatments, const std::string& name)
{
    ModelInputs block;
    block.design = "block";
    block.sizes = {static_cast<std::int32_t>(s.t), static_cast<std::int32_t>(s.r)};
    // The values run by environment, then treatment, then block, so one environment is a
    // contiguous run of t * r. With 4 treatments and 3 blocks, environment index 2 starts at value
    // 24 and takes 12.
    block.values = in.values.subspan(static_cast<std::size_t>(j * s.t * s.r), static_cast<std::size_t>(s.t * s.r));
    block.alpha = in.alpha;
    block.labels = {{"treatments", treatments}};
    block.summaryOnly = true;
    block.checkpoint = in.checkpoint;
    // Said here with both labels: the block design's own refusal names
    // the treatment alone.
    for (std::int64_t i = 0; i < s.t; ++i) {
        const std::span<const double> plots = block.values.subspan(static_cast<std::size_t>(i * s.r),
                                                                   static_cast<std::size_t>(s.r));
        // NaN marks a lost plot. One plot that is present is enough to pass; only a treatment with
        // all r plots lost is refused, because its cell would have nothing to rest on.
        if (std::all_of(plots.begin(), plots.end(), [](double v) { return std::isnan(v); }))
            throw ModelError("treatment '" + ShownText(treatments[static_cast<std::size_t>(i)], 40) +
                             "' is lost in every block of environment '" + ShownText(name, 40) +
                             "': its cell of the combined analysis cannot be estimated; each environment needs "
                             "every treatment in at least one block");
    }
    EnvironmentFit fit;
    try {
        fit.block = AnalyseValues(block);
    } catch (const ModelError& error) {
        // The message is wrapped because the block design knows nothing of environments: without
        // the name the reader could not tell which of the e analyses failed.
        throw ModelError("environment '" + name + "': " + error.what());
    }
    for (const LevelSummary& level : fit.block.factors.at(0).levels)
        fit.cells.push_back(level.mean);
    return fit;
}

// Finds a row by its exact name and throws if there is none, so a renamed row stops the analysis
// instead of adding zeros. The reference points into the analysis passed in, which must outlive
// it.
const SourceLine& Row(const AccurateAnalysis& analysis, std::string_view source)
{
    for (const SourceLine& line : analysis.table) {
        if (line.source == source)
            return line;
    }
    throw ModelError("the block design's table has no row " + std::string(source));
}

// Tests whether the environments' error variances can be taken as equal. Where the test cannot be
// made, chiSquare and p stay empty and whyNot says why. Two mean squares of 2 and 4 with 6 df each
// pool to 3, so the numerator is 12 ln 3 - 6 (ln 2 + ln 4) = 0.707, C is 1.083 and K is 0.652 on 1
// df.
ErrorHomogeneity Bartlett(const std::vector<EnvironmentAnalysis>& analyses)
{
    // Bartlett (1937) on mean squares s_j^2 with nu_j df:
    // K = [N ln s_p^2 - sum nu_j ln s_j^2] / C, C = 1 + (sum 1/nu_j - 1/N) / (3 (k - 1)).
    ErrorHomogeneity result;
    const double k = static_cast<double>(analyses.size());
    result.df = k - 1;
    double n = 0, pooled = 0, logs = 0, inverses = 0, least = INFINITY, most = 0;
    for (const EnvironmentAnalysis& a : analyses) {
        // A df of 0 would be divided by below, so a single such environment ends the test before
        // the ratio of the mean squares is set.
        if (a.errorDf <= 0) {
            result.whyNot = "environment '" + a.name + "' leaves its error no degrees of freedom";
            return result;
        }
        least = std::min(least, a.errorMs);
        most = std::max(most, a.errorMs);
        n += a.errorDf;
        pooled += a.errorDf * a.errorMs;
        inverses += 1.0 / a.errorDf;
    }
    // The ratio needs only a positive smallest mean square, so it is filled in before the
    // logarithms are taken. The caller's warning about pooling reads it.
    if (least > 0)
        result.maxMinRatio = most / least;
    if (!(least > 0)) {
        result.whyNot = "an environment's error mean square is 0: Bartlett's test takes its logarithm";
        return result;
    }
    for (const EnvironmentAnalysis& a : analyses)
        logs += a.errorDf * std::log(a.errorMs);
    const double c = 1 + (inverses - 1 / n) / (3 * (k - 1));
    // With equal mean squares the two logarithmic terms cancel, and rounding can leave a tiny
    // negative number; the floor keeps the statistic at 0.
    result.chiSquare = std::max(0.0, (n * std::log(pooled / n) - logs) / c);
    result.p = ChiSquareUpper(*result.chiSquare, result.df);
    return result;
}

// rows and columns are indexed [row or column][axis]. Each side carries the square root of the
// singular value, so the product of a row score and a column score, summed over the axes, gives
// back the matrix cell.
struct Decomposition {
    std::vector<double> values;                      // singular values, largest first
    std::vector<std::vector<double>> rows, columns;  // scores u sqrt(lambda), v sqrt(lambda)
};

// Each axis's sign is fixed so that its column score of largest absolute
// value is positive: an SVD routine may return either sign, and peers
// that leave it to theirs disagree with each other.
Decomposition Svd(const Matrix& m, std::size_t axes)
{
    const Eigen::Index t = static_cast<Eigen::Index>(m.size()), e = static_cast<Eigen::Index>(m[0].size());
    Eigen::MatrixXd x(t, e);
    for (Eigen::Index i = 0; i < t; ++i)
        for (Eigen::Index j = 0; j < e; ++j)
            x(i, j) = m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    // The thin form has min(t, e) singular vectors, so axes must not exceed that number. Both
    // callers ask for no more than min(t - 1, e). Eigen returns the singular values in decreasing
    // order, which makes axis 0 the strongest.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(x, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Decomposition d;
    d.rows.assign(static_cast<std::size_t>(t), std::vector<double>(axes));
    d.columns.assign(static_cast<std::size_t>(e), std::vector<double>(axes));
    for (std::size_t k = 0; k < axes; ++k) {
        const Eigen::Index a = static_cast<Eigen::Index>(k);
        const double lambda = svd.singularValues()(a);
        d.values.push_back(lambda);
        Eigen::Index largest = 0;
        for (Eigen::Index j = 1; j < e; ++j) {
            if (std::abs(svd.matrixV()(j, a)) > std::abs(svd.matrixV()(largest, a)))
                largest = j;
        }
        // The same sign goes on both the row and the column scores, so their products, and with
        // them the matrix they rebuild, do not change. If the largest column entry is -0.8, the
        // whole axis is flipped and that entry becomes 0.8.
        const double sign = svd.matrixV()(largest, a) < 0 ? -1 : 1;
        const double root = std::sqrt(lambda);
        for (Eigen::Index i = 0; i < t; ++i)
            d.rows[static_cast<std::size_t>(i)][k] = sign * svd.matrixU()(i, a) * root;
        for (Eigen::Index j = 0; j < e; ++j)
            d.columns[static_cast<std::size_t>(j)][k] = sign * svd.matrixV()(j, a) * root;
    }
    return d;
}

// Andrew's monotone chain: the hull's vertices counterclockwise from the
// lowest-leftmost point, collinear points left out.
std::vector<std::size_t> Hull(const std::vector<std::pair<double, double>>& points)
{
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Pairs compare by x and then by y, which is the order the chain needs. Indices are sorted
    // rather than points, so the result can be mapped back to treatment names.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return points[a] < points[b]; });
    // Of several treatments with the same scores just one index stays. A repeated point would give
    // a zero cross product and add nothing to the hull.
    order.erase(std::unique(order.begin(), order.end(),
                            [&](std::size_t a, std::size_t b) { return points[a] == points[b]; }),
                order.end());
    if (order.size() < 3)
        return order;
    // Twice the signed area of the triangle o, a, b: positive for a left turn, negative for a
    // right turn, 0 on a line. For (0,0), (1,0), (1,1) it is 1, so the middle point stays.
    auto cross = [&](std::size_t o, std::size_t a, std::size_t b) {
        return (points[a].first - points[o].first) * (points[b].second - points[o].second) -
               (points[a].second - points[o].second) * (points[b].first - points[o].first);
    };
    std::vector<std::size_t> hull(2 * order.size());
    std::size_t k = 0;
    for (const std::size_t p : order) {
        // Drops the last vertex while it makes a right turn or lies on a straight line, which
        // leaves the lower hull from the first to the last sorted point.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    // The second pass walks back from the last point but one to build the upper hull. lower keeps
    // it from removing vertices of the finished lower hull: k must have grown past it before
    // anything is dropped.
    for (std::size_t i = order.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], order[i]) <= 0)
            --k;
        hull[k++] = order[i];
    }
    // The walk back ends on the starting point, which is already at the front, so the last entry
    // is cut. Points all on one line come out as their two ends.
    hull.resize(k - 1);
    return hull;
}

// The treatments at the corners of the hull are the vertices, and each environment's winner is the
// treatment with the largest product of scores, its fitted value on the first two axes. Tables
// with only one axis, as with two treatments, use 0 for the second coordinate.
WhichWonWhere WinnersOf(const Decomposition& d, const std::vector<std::string>& treatments,
                        const std::vector<std::string>& environments)
{
    WhichWonWhere result;
    const bool plane = d.values.size() >= 2;
    std::vector<std::pair<double, double>> points;
    for (const std::vector<double>& score : d.rows)
        points.emplace_back(score[0], plane ? score[1] : 0.0);
    for (const std::size_t vertex : Hull(points))
        result.vertices.push_back(treatments[vertex]);
    for (std::size_t j = 0; j < environments.size(); ++j) {
        std::size_t best = 0;
        double bestProduct = -INFINITY;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double product = points[i].first * d.columns[j][0] + points[i].second * (plane ? d.columns[j][1] : 0);
            // The comparison is strict, so on a tie the treatment that comes first in the list is
            // the winner.
            if (product > bestProduct) {
                bestProduct = product;
                best = i;
            }
        }
        result.winners.push_back({environments[j], treatments[best]});
    }
    return result;
}

// The interaction of the cell means: z_ij = y_ij - y_i. - y_.j + y_..
Matrix Interaction(const Matrix& cells, const std::vector<double>& rowMeans, const std::vector<double>& columnMeans,
                   double grand)
{
    Matrix z = cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells[i].size(); ++j)
            z[i][j] = cells[i][j] - rowMeans[i] - columnMeans[j] + grand;
    return z;
}

double SumOfSquares(const Matrix& m)
{
    double sum = 0;
    for (const std::vector<double>& row : m)
        for (const double value : row)
            sum += value * value;
    return sum;
}

// Means over groups of environments (sites or years): the cells' means
// [treatment][group], and the groups' means.
Matrix GroupCells(const Matrix& cells, const Sizes& s, bool bySite)
{
    const std::int64_t groups = bySite ? s.sites : s.years;
    Matrix out(cells.size(), std::vector<double>(static_cast<std::size_t>(groups), 0.0));
    const double each = static_cast<double>(bySite ? s.years : s.sites);
    // Sites are the outer loop of the environments and years the inner one. With 3 sites and 2
    // years, environment index 3 is site 3 / 2 = 1 and year 3 % 2 = 1. Labels and values must be
    // given in this order for the crossed table to mean anything.
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::int64_t j = 0; j < s.e; ++j)
            out[i][static_cast<std::size_t>(bySite ? j / s.years : j % s.years)] += cells[i][j] / each;
    return out;
}

std::vector<double> ColumnMeans(const Matrix& m)
{
    std::vector<double> means(m[0].size(), 0.0);
    for (const std::vector<double>& row : m)
        for (std::size_t j = 0; j < row.size(); ++j)
            means[j] += row[j] / static_cast<double>(m.size());
    return means;
}

std::vector<double> RowMeans(const Matrix& m)
{
    std::vector<double> means;
    for (const std::vector<double>& row : m)
        means.push_back(Mean(row));
    return means;
}

// A row before it enters the table. df is a double here because it is worked out from products of
// doubles; Add turns it into a whole number.
struct Line {
    std::string source;
    double ss;
    double df;
};

// Satterthwaite (1946): the df of a sum of mean squares.
double SatterthwaiteDf(const std::vector<std::pair<double, double>>& msAndDf)
{
    double sum = 0, squares = 0;
    for (const auto& [ms, df] : msAndDf) {
        sum += ms;
        squares += ms * ms / df;
    }
    return squares > 0 ? sum * sum / squares : INFINITY;
}

// Writes the divisor's name, F and p into the row. An F of 0 or less gets p = 1 directly, without
// a call to the distribution.
void Test(SourceLine& line, double F, double df1, double df2, const std::string& error)
{
    line.error = error;
    line.F = F;
    line.p = F <= 0 ? 1.0 : FUpper(F, df1, df2);
}

// Builds the combined table inside the analysis it is given and fills in the tests by row name.
// All rows a test names must be added first, since At throws for a missing one. The references At
// returns point into the vector, so no row may be added while one is held.
class CombinedTable {
public:
    CombinedTable(AccurateAnalysis& analysis, std::vector<std::string>& warnings)
        : analysis_(analysis), warnings_(warnings)
    {
    }
    void Add(const Line& line)
    {
        SourceLine row{line.source, line.ss, static_cast<std::int32_t>(line.df), {}, {}, {}, {}};
        // A row with no degrees of freedom keeps an empty mean square, and the tests below skip it
        // as a source and refuse it as a divisor.
        if (line.df > 0)
            row.ms = line.ss / line.df;
        analysis_.table.push_back(std::move(row));
    }
    SourceLine& At(std::string_view source)
    {
        for (SourceLine& line : analysis_.table)
            if (line.source == source)
                return line;
        throw ModelError("no row " + std::string(source));
    }
    double Ms(std::string_view source) { return At(source).ms.value_or(0); }
    double Df(std::string_view source) { return At(source).df; }
    // The row tested against another row, and against the pooled error as fixed.
    void Against(std::string_view source, std::string_view error)
    {
        SourceLine& line = At(source);
        const SourceLine& against = At(error);
        if (!line.ms)
            return;
        // A divisor that is missing or 0 leaves the row without F and p, and the reader is told
        // through a warning. A row that has no mean square itself is passed over silently just
        // above.
        if (!against.ms || *against.ms <= 0) {
            warnings_.push_back(std::string(source) + " is not tested: the mean square of " + std::string(error) +
                                " is 0 or has no degrees of freedom");
            return;
        }
        Test(line, *line.ms / *against.ms, line.df, against.df, std::string(error));
    }
    // A quasi-F (MS_a + MS_b) / (MS_c + MS_d) with Satterthwaite's df.
    void Quasi(std::string_view source, std::string_view plus, std::string_view c, std::string_view d)
    {
        SourceLine& line = At(source);
        // Two mean squares on each side are needed when no single row has the right expectation.
        // For treatments, the rows for sites and for years each bring in their own interaction
        // variance plus the three-way one, so the three-way row is added above to balance the one
        // counted twice below.
        const double num = Ms(source) + Ms(plus), den = Ms(c) + Ms(d);
        if (!line.ms || !(den > 0)) {
            warnings_.push_back(std::string(source) + " is not tested: its quasi-F's denominator is 0");
            return;
        }
        const double df1 = SatterthwaiteDf({{Ms(source), Df(source)}, {Ms(plus), Df(plus)}});
        const double df2 = SatterthwaiteDf({{Ms(c), Df(c)}, {Ms(d), Df(d)}});
        Test(line, num / den, df1, df2,
             "quasi-F: (" + std::string(source) + " + " + std::string(plus) + ") / (" + std::string(c) + " + " +
                 std::string(d) + ")");
        // Satterthwaite's df are usually fractions, so they are kept apart from the row's own
        // whole-number df, which the TOTAL row still adds up.
        line.dfNum = df1;
        line.dfDen = df2;
    }
    // Fills the second pair of results, the F and p against the pooled error, next to those of
    // Against or Quasi. It leaves them empty without a warning when the pooled error has no
    // positive mean square.
    void Fixed(std::string_view source, std::string_view pooled)
    {
        SourceLine& line = At(source);
        const SourceLine& error = At(pooled);
        if (!line.ms || !error.ms || *error.ms <= 0)
            return;
        line.fFixed = *line.ms / *error.ms;
        line.pFixed = *line.fFixed <= 0 ? 1.0 : FUpper(*line.fFixed, line.df, error.df);
    }

private:
    AccurateAnalysis& analysis_;
    std::vector<std::string>& warnings_;
};

constexpr std::string_view kEnvironments = "ENVIRONMENTS", kBlocks = "BLOCKS WITHIN ENVIRONMENTS",
                           kTreatments = "TREATMENTS", kTxE = "TREATMENTS x ENVIRONMENTS",
                           kPooled = "POOLED ERROR", kSites = "SITES", kYears = "YEARS", kSxY = "SITES x YEARS",
                           kTxS = "TREATMENTS x SITES", kTxY = "TREATMENTS x YEARS",
                           kTxSxY = "TREATMENTS x SITES x YEARS";

// One record per treatment, from the cell means and their interaction z, which must come from the
// same table. Measures that need more treatments or environments than there are stay empty.
// pooledMs is on a plot basis and is brought to the scale of a cell mean before it is compared
// with anything here.
std::vector<Stability> StabilityOf(const Matrix& cells, const Matrix& z, const std::vector<double>& treatmentMeans,
                                   const std::vector<double>& environmentMeans, double grand, double pooledMs,
                                   double pooledDf, double r, const std::vector<std::string>& names)
{
    const std::size_t t = cells.size(), e = environmentMeans.size();
    std::vector<double> index(e);
    double indexSquares = 0;
    for (std::size_t j = 0; j < e; ++j) {
        // The environment index is the environment's mean less the grand mean, so the indices sum
        // to 0. That is why the slope below can use the raw cell means without centring them.
        index[j] = environmentMeans[j] - grand;
        indexSquares += index[j] * index[j];
    }
    std::vector<double> maxima(e, -INFINITY);
    for (std::size_t j = 0; j < e; ++j)
        for (std::size_t i = 0; i < t; ++i)
            maxima[j] = std::max(maxima[j], cells[i][j]);
    double ssGe = 0;
    std::vector<double> ecovalence(t, 0.0);
    for (std::size_t i = 0; i < t; ++i) {
        // A treatment's share of the interaction: its squared z summed over the environments. The
        // shares add up to ssGe, which Shukla's variance needs complete, so this loop must finish
        // before the main one starts.
        for (std::size_t j = 0; j < e; ++j)
            ecovalence[i] += z[i][j] * z[i][j];
        ssGe += ecovalence[i];
    }
    const double plotError = pooledMs / r;  // the error variance of a cell mean
    const double td = static_cast<double>(t), ed = static_cast<double>(e);
    std::vector<Stability> out;
    for (std::size_t i = 0; i < t; ++i) {
        Stability s;
        s.name = names[i];
        s.mean = treatmentMeans[i];
        s.ecovalence = ecovalence[i];
        double superiority = 0;
        for (std::size_t j = 0; j < e; ++j)
            superiority += (cells[i][j] - maxima[j]) * (cells[i][j] - maxima[j]);
        // Half the mean squared distance from the best cell of each environment. It is 0 only for
        // a treatment that is best everywhere; gaps of 0, 2 and 4 give 20 / 6 = 3.33.
        s.superiority = superiority / (2 * ed);
        // The regression spends 2 df, so two environments would leave none for the deviations, and
        // equal environment means would give an index with no spread to divide by.
        if (e >= 3 && indexSquares > 0) {
            double cross = 0;
            for (std::size_t j = 0; j < e; ++j)
                cross += cells[i][j] * index[j];
            // With environment means 2, 4, 6 the indices are -2, 0, 2 and their squares sum to 8.
            // A treatment with cells 1, 4, 7 has cross = 12, a slope of 1.5 and no deviations, so
            // its standard error is 0 and slopeP stays empty.
            const double slope = cross / indexSquares;
            double deviations = 0;
            for (std::size_t j = 0; j < e; ++j) {
                const double d = cells[i][j] - treatmentMeans[i] - slope * index[j];
                deviations += d * d;
            }
            const double s2d = deviations / (ed - 2);
            s.slope = slope;
            s.slopeSe = std::sqrt(s2d / indexSquares);
            // The slope is tested against 1, not 0: the slopes average 1 over the treatments, so 1
            // means an ordinary response to better environments.
            s.slopeP = *s.slopeSe > 0 ? TTwoSided((slope - 1) / *s.slopeSe, ed - 2) : std::optional<double>{};
            if (plotError > 0 && pooledDf > 0) {
                // The error of a cell mean is taken off the deviations' mean square, so the result
                // can be negative when the points lie closer to the line than plot error alone
                // would put them.
                s.deviationVariance = s2d - plotError;
                s.deviationP = FUpper(s2d / plotError, ed - 2, pooledDf);
            }
        }
        if (t >= 3) {
            // Divides by t - 2, hence the check for 3 treatments. The estimate can come out
            // negative for a very stable treatment; F is then below 0 and p is set to 1.
            s.shuklaVariance = td / ((td - 2) * (ed - 1)) * ecovalence[i] - ssGe / ((td - 1) * (td - 2) * (ed - 1));
            if (plotError > 0 && pooledDf > 0) {
                const double F = *s.shuklaVariance / plotError;
                s.shuklaP = F <= 0 ? 1.0 : FUpper(F, ed - 1, pooledDf);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

// Runs in a fixed order: each environment is fitted alone and gives its cell means and sums of
// squares, the combined table is built from these, and the stability, AMMI and GGE parts then work
// on the same cells. The checkpoint is called between the stages and before each environment, so a
// long run can be interrupted by a caller whose checkpoint throws.
AccurateAnalysis AnalyseMultiEnvironment(const ModelInputs& in)
{
    const Sizes s = MetSizes(in);
    const std::vector<std::string> treatments = GivenLabels(in, "treatments", s.t, "");
    const std::vector<std::string> environments = GivenLabels(in, "environments", s.e, "E");
    auto check = [&] {
        if (in.checkpoint)
            in.checkpoint();
    };

    AccurateAnalysis analysis;
    analysis.design = std::string(in.design);
    analysis.sizes = in.sizes;
    analysis.alpha = in.alpha;
    MultiEnvironment met;
    met.treatments = treatments;
    met.environments = environments;
    met.sites = static_cast<std::int32_t>(s.sites);
    met.years = static_cast<std::int32_t>(s.years);

    // Indexed [treatment][environment], while the input runs by environment first.
    Matrix cells(static_cast<std::size_t>(s.t), std::vector<double>(static_cast<std::size_t>(s.e)));
    double blocksSs = 0, errorSs = 0, errorDf = 0, blocksDf = 0, scale = 0;
    for (std::int64_t j = 0; j < s.e; ++j) {
        check();
        const EnvironmentFit fit = FitEnvironment(in, s, j, treatments, environments[j]);
        for (std::int64_t i = 0; i < s.t; ++i)
            cells[i][j] = fit.cells[static_cast<std::size_t>(i)];
        met.leastSquaresCells = met.leastSquaresCells || !fit.block.lost.empty();
        for (LostValue lost : fit.block.lost) {
            // The block design counts positions from the start of its own slice, so the offset of
            // the environment is added. With 4 treatments and 3 blocks, position 5 in environment
            // index 2 becomes 29. The environment is also put in front of the place.
            lost.position += j * s.t * s.r;
            lost.place.insert(lost.place.begin(), {"environments", environments[j]});
            analysis.lost.push_back(std::move(lost));
        }
        const SourceLine& blocks = Row(fit.block, "BLOCKS");
        const SourceLine& treated = Row(fit.block, "TREATMENTS");
        const SourceLine& error = Row(fit.block, "ERROR");
        // Blocks and error are nested in the environments, so their sums of squares and df simply
        // add up over the separate analyses. With no lost plots, 3 environments of 4 treatments in
        // 3 blocks give 6 df for blocks and 18 for error.
        blocksSs += blocks.ss;
        blocksDf += blocks.df;
        errorSs += error.ss;
        errorDf += error.df;
        EnvironmentAnalysis a{environments[j], Mean(fit.cells), error.ms.value_or(0), error.df, {}, treated.F,
                              treated.p};
        // The coefficient of variation stays empty where the error has no mean square or the
        // environment's mean is 0.
        if (error.ms && a.mean != 0)
            a.cv = 100 * std::sqrt(*error.ms) / a.mean;
        met.analyses.push_back(std::move(a));
        for (const std::string& warning : fit.block.warnings)
            analysis.warnings.push_back("environment '" + environments[j] + "': " + warning);
        // Sums the squares of the plots that are present. This raw size of the data sets the level
        // below which a sum of squares counts as rounding.
        for (std::int64_t k = 0; k < s.t * s.r; ++k) {
            const double value = in.values[static_cast<std::size_t>(j * s.t * s.r + k)];
            if (!std::isnan(value))
                scale += value * value;
        }
    }
    met.errorHomogeneity = Bartlett(met.analyses);
    if (met.errorHomogeneity.maxMinRatio && *met.errorHomogeneity.maxMinRatio > 3)
        analysis.warnings.push_back("the largest error mean square is more than 3 times the smallest: pooling the "
                                    "environments' errors is questionable (see Bartlett's test)");
    if (met.leastSquaresCells)
        analysis.warnings.push_back("lost plots were estimated within their environments: the combined analysis is "
                                    "of the environments' least-squares cell means");

    check();
    // Each cell counts once here, whatever number of its plots was lost, so the mean of the
    // treatment means is the grand mean of the table and the interaction sums to 0 along every row
    // and column.
    const std::vector<double> tMeans = RowMeans(cells), eMeans = ColumnMeans(cells);
    const double grand = Mean(tMeans);
    const Matrix z = Interaction(cells, tMeans, eMeans, grand);
    const double t = static_cast<double>(s.t), e = static_cast<double>(s.e), r = static_cast<double>(s.r);
    double environmentsSs = 0, treatmentsSs = 0;
    // A sum of squares of means is brought to the scale of single plots by the number of plots
    // behind each mean: t * r for an environment, e * r for a treatment, r for a cell.
    for (const double m : eMeans)
        environmentsSs += t * r * (m - grand) * (m - grand);
    for (const double m : tMeans)
        treatmentsSs += e * r * (m - grand) * (m - grand);
    const double interactionSs = r * SumOfSquares(z);
    const double noise = NoiseLevel(scale);
    // A sum of squares at or below the noise level is set to exactly 0. Otherwise a row that
    // should be 0 could keep a rounding residue and serve as the divisor of an enormous F.
    auto clean = [&](double ss) { return ss <= noise ? 0.0 : ss; };

    CombinedTable table(analysis, analysis.warnings);
    if (s.sites == 0) {
        table.Add({std::string(kEnvironments), clean(environmentsSs), e - 1});
        table.Add({std::string(kBlocks), clean(blocksSs), blocksDf});
        table.Add({std::string(kTreatments), clean(treatmentsSs), t - 1});
        table.Add({std::string(kTxE), clean(interactionSs), (t - 1) * (e - 1)});
        table.Add({std::string(kPooled), clean(errorSs), errorDf});
        // The environments are tested against their blocks and the treatments against their
        // interaction with environments, so a treatment has to stand out from its own changes
        // between environments, not just from plot error.
        table.Against(kEnvironments, kBlocks);
        table.Against(kBlocks, kPooled);
        table.Against(kTreatments, kTxE);
        table.Against(kTxE, kPooled);
        for (const std::string_view row : {kEnvironments, kBlocks, kTreatments, kTxE})
            table.Fixed(row, kPooled);
    } else {
        const double S = static_cast<double>(s.sites), Y = static_cast<double>(s.years);
        const Matrix bySite = GroupCells(cells, s, true), byYear = GroupCells(cells, s, false);
        const std::vector<double> siteMeans = ColumnMeans(bySite), yearMeans = ColumnMeans(byYear);
        double sitesSs = 0, yearsSs = 0;
        for (const double m : siteMeans)
            sitesSs += t * r * Y * (m - grand) * (m - grand);
        for (const double m : yearMeans)
            yearsSs += t * r * S * (m - grand) * (m - grand);
        const double txs = r * Y * SumOfSquares(Interaction(bySite, tMeans, siteMeans, grand));
        const double txy = r * S * SumOfSquares(Interaction(byYear, tMeans, yearMeans, grand));
        table.Add({std::string(kSites), clean(sitesSs), S - 1});
        table.Add({std::string(kYears), clean(yearsSs), Y - 1});
        // What the environments hold beyond sites and years is their interaction, so it is found
        // by subtraction. The three-way row below is found the same way, and rounding in either
        // difference is taken up by clean.
        table.Add({std::string(kSxY), clean(environmentsSs - sitesSs - yearsSs), (S - 1) * (Y - 1)});
        table.Add({std::string(kBlocks), clean(blocksSs), blocksDf});
        table.Add({std::string(kTreatments), clean(treatmentsSs), t - 1});
        table.Add({std::string(kTxS), clean(txs), (t - 1) * (S - 1)});
        table.Add({std::string(kTxY), clean(txy), (t - 1) * (Y - 1)});
        table.Add({std::string(kTxSxY), clean(interactionSs - txs - txy), (t - 1) * (S - 1) * (Y - 1)});
        table.Add({std::string(kPooled), clean(errorSs), errorDf});
        // Sites, years and blocks random, treatments fixed (McIntosh 1983).
        table.Quasi(kTreatments, kTxSxY, kTxS, kTxY);
        table.Quasi(kSites, kTxSxY, kSxY, kTxS);
        table.Quasi(kYears, kTxSxY, kSxY, kTxY);
        table.Against(kSxY, kBlocks);
        table.Against(kBlocks, kPooled);
        table.Against(kTxS, kTxSxY);
        table.Against(kTxY, kTxSxY);
        table.Against(kTxSxY, kPooled);
        for (const std::string_view row : {kSites, kYears, kSxY, kBlocks, kTreatments, kTxS, kTxY, kTxSxY})
            table.Fixed(row, kPooled);
    }
    {
        // The total is the sum of the rows above it, so it has to be added after all of them. It
        // therefore agrees with the printed table even where lost plots were estimated.
        double totalSs = 0, totalDf = 0;
        for (const SourceLine& line : analysis.table) {
            totalSs += line.ss;
            totalDf += line.df;
        }
        analysis.table.push_back({"TOTAL", totalSs, static_cast<std::int32_t>(totalDf), {}, {}, {}, {}});
        analysis.totalSs = totalSs;
    }
    const double pooledMs = errorDf > 0 ? errorSs / errorDf : 0;

    // The entries across environments, compared against the interaction
    // (with years, T x S + T x Y + T x S x Y, which pools to the same).
    FactorAnalysis factor{"treatments",
                          s.sites == 0 ? std::string(kTxE)
                                       : std::string(kTxS) + " + " + std::string(kTxY) + " + " + std::string(kTxSxY), interactionSs / ((t - 1) * (e - 1)),
                          static_cast<std::int32_t>((t - 1) * (e - 1)), static_cast<std::int32_t>(s.e * s.r),
                          {}, {}, {}, {}, {}};
    for (std::int64_t i = 0; i < s.t; ++i) {
        double squares = 0;
        std::int64_t n = 0;
        for (std::int64_t j = 0; j < s.e; ++j)
            for (std::int64_t k = 0; k < s.r; ++k) {
                // The position of treatment i, block k in environment j. With 3 treatments and 2
                // blocks, the third treatment's first plot in the second environment is (1 * 3 +
                // 2) * 2 = 10.
                const double value = in.values[static_cast<std::size_t>((j * s.t + i) * s.r + k)];
                if (!std::isnan(value)) {
                    // The spread is taken around the treatment's mean over all environments, so it
                    // includes the differences between environments and blocks as well as plot
                    // error. Lost plots count neither in the squares nor in n.
                    squares += (value - tMeans[i]) * (value - tMeans[i]);
                    ++n;
                }
            }
        const double sd = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : NAN;
        factor.levels.push_back({static_cast<std::int32_t>(i + 1), treatments[i], tMeans[i], sd,
                                 sd / std::sqrt(static_cast<double>(n)), static_cast<std::int32_t>(n)});
    }
    check();
    // Pairs are compared only where the interaction mean square is positive, since it is the error
    // of the comparisons, and only when the caller wants more than a table or summary.
    if (factor.errorMs > 0 && !in.tableOnly && !in.summaryOnly)
        ComparePairs(factor, in.options, in.checkpoint);
    analysis.factors.push_back(std::move(factor));
    analysis.interaction = CellMeans{"treatments", "environments", treatments, environments, cells};
    met.cellMeans = cells;

    check();
    met.stability = StabilityOf(cells, z, tMeans, eMeans, grand, pooledMs, errorDf, r, treatments);

    check();
    // z sums to 0 along both its rows and its columns, so its rank is at most the smaller of t - 1
    // and e - 1; further axes would hold nothing but rounding.
    const std::size_t ammiAxes = static_cast<std::size_t>(std::min(s.t - 1, s.e - 1));
    const Decomposition ammi = Svd(z, ammiAxes);
    met.ammi.treatmentScores = ammi.rows;
    met.ammi.environmentScores = ammi.columns;
    for (std::size_t k = 0; k < ammiAxes; ++k) {
        InteractionAxis axis;
        axis.singularValue = ammi.values[k];
        // The squared singular values add up to the sum of squares of z, so after the factor r the
        // axes' sums of squares add up to the interaction. The df do too: 4 treatments in 5
        // environments give 6 + 4 + 2 = 12 = 3 * 4.
        axis.ss = r * ammi.values[k] * ammi.values[k];
        // Gollob (1968): t + e - 1 - 2k for the k-th axis.
        axis.df = static_cast<std::int32_t>(s.t + s.e - 1 - 2 * static_cast<std::int64_t>(k + 1));
        if (axis.df > 0) {
            axis.ms = axis.ss / axis.df;
            if (pooledMs > 0) {
                axis.F = *axis.ms / pooledMs;
                axis.p = FUpper(*axis.F, axis.df, errorDf);
            }
        }
        axis.percent = interactionSs > 0 ? 100 * axis.ss / interactionSs : 0;
        met.ammi.axes.push_back(axis);
    }

    check();
    // Only the environment means are taken out, so the treatments' own effects stay in together
    // with the interaction, unlike in z. The scores then show which treatment does best, not just
    // which one interacts.
    Matrix centred = cells;
    for (std::size_t i = 0; i < centred.size(); ++i)
        for (std::size_t j = 0; j < centred[i].size(); ++j)
            centred[i][j] -= eMeans[j];
    // Centring each environment removes one dimension from the treatments but none from the
    // environments, hence t - 1 against e. Two treatments leave a single axis, which WinnersOf
    // allows for.
    const std::size_t ggeAxes = static_cast<std::size_t>(std::min(s.t - 1, s.e));
    const Decomposition gge = Svd(centred, ggeAxes);
    const double ggeSs = SumOfSquares(centred);
    for (const double lambda : gge.values)
        met.gge.percent.push_back(ggeSs > 0 ? 100 * lambda * lambda / ggeSs : 0);
    met.gge.treatmentScores = gge.rows;
    met.gge.environmentScores = gge.columns;
    met.gge.whichWonWhere = WinnersOf(gge, treatments, environments);

    // The fit of the pooled error's model, each environment's randomized
    // block: cell mean + block mean - environment mean. Its residuals' sum
    // of squares is the POOLED ERROR; the observations also give the
    // tables their data's decimals and the grand mean.
    const bool keep = !in.tableOnly && !in.summaryOnly && analysis.lost.empty() &&
                      in.values.size() <= in.residualLimit;
    // Kept only for complete data: a NaN in any plot would spread through the block mean into the
    // fitted values of the whole block.
    if (keep) {
        analysis.observed.assign(in.values.begin(), in.values.end());
        analysis.fitted.resize(in.values.size());
        analysis.residuals.resize(in.values.size());
        for (std::int64_t j = 0; j < s.e; ++j) {
            const std::size_t first = static_cast<std::size_t>(j * s.t * s.r);
            for (std::int64_t k = 0; k < s.r; ++k) {
                double block = 0;
                for (std::int64_t i = 0; i < s.t; ++i)
                    block += in.values[first + static_cast<std::size_t>(i * s.r + k)];
                // The block's effect is its mean less the environment's mean. A block averaging 52
                // where the environment averages 50 raises each of its fitted values by 2 above
                // the cell mean.
                block = block / t - eMeans[static_cast<std::size_t>(j)];
                for (std::int64_t i = 0; i < s.t; ++i) {
                    const std::size_t at = first + static_cast<std::size_t>(i * s.r + k);
                    analysis.fitted[at] = cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] + block;
                    analysis.residuals[at] = in.values[at] - analysis.fitted[at];
                }
            }
        }
    }

    for (const LevelLabels& given : in.labels)
        analysis.labelledFactors.push_back(given.factor);
    analysis.compareAlpha = in.options.compareAlpha;
    analysis.control = in.options.control;
    // met is moved from here, so everything that fills it has to come before this line.
    analysis.multiEnvironment = std::move(met);
    return analysis;
}

}  // namespace orvane::model::detail
