// The further analyses of transformed responses: the transformations, Box and
// Cox's estimate of their exponent, the means brought back to the data's
// scale, and the transformation suggested when the checks of the model's
// assumptions fail.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "designs/catalogue.h"
#include "model/internal.h"
#include "model/inference/log_integral.h"

namespace orvane::model {

const std::vector<std::string_view>& TransformNames()
{
    static const std::vector<std::string_view> names{"log",     "log10",           "log+1", "sqrt",
                                                     "arcsine", "arcsine-percent", "boxcox"};
    return names;
}

std::string TransformedDataNote(const Transformation& transformation)
{
    static const std::vector<std::pair<std::string_view, std::string_view>> kForms{
        {"log", "log(y), the natural logarithm; back: exp(mean), the geometric mean"},
        {"log10", "log10(y); back: 10^mean, the geometric mean"},
        {"log+1", "log(y + 1); back: exp(mean) - 1"},
        {"sqrt", "sqrt(y); back: mean^2, the square of the mean root"},
        {"arcsine", "arcsin(sqrt(y)) in radians; back: sin(mean)^2"},
        {"arcsine-percent", "arcsin(sqrt(y / 100)) in radians; back: 100 sin(mean)^2"},
        {"boxcox", "(y^lambda - 1) / lambda (log y at lambda 0); back: (lambda mean + 1)^(1 / lambda)"}};
    std::string_view form = transformation.name;
    for (const auto& [name, text] : kForms) {
        if (name == transformation.name)
            form = text;
    }
    return "TRANSFORMED DATA: these further analyses are of " + std::string(form) +
           ". The report is of the data as read.";
}

namespace detail {
namespace {

constexpr double kLeastLambda = -3, kMostLambda = 3;
// Half the 95 % point of chi-square with 1 df: the profile likelihood's drop
// at the edges of the interval.
constexpr double kHalfChiSquare95 = 1.9207294103431226;

// Level codes (orthogonal columns, a Latin square's layout) are read among
// the values but are no responses, and stay as they are.
class Responses {
public:
    explicit Responses(const ModelInputs& in)
    {
        const DesignInfo* design = FindDesign(in.design);
        if (design == nullptr || design->model == nullptr || !design->model->levelCodes ||
            in.sizes.size() != design->fields.size())
            return;
        const LevelCodes& codes = *design->model->levelCodes;
        codes_ = static_cast<std::size_t>(codes.codes.times);
        for (const int field : codes.codes.fields)
            codes_ *= static_cast<std::size_t>(in.sizes[static_cast<std::size_t>(field)]);
        for (const int field : codes.period)
            period_ += static_cast<std::size_t>(in.sizes[static_cast<std::size_t>(field)]);
    }
    bool At(std::size_t i) const { return period_ == 0 ? i >= codes_ : i % period_ >= codes_; }

private:
    std::size_t codes_ = 0, period_ = 0;  // period 0: one period of all the values
};

[[noreturn]] void Refuse(std::string_view name, std::string_view needs, std::size_t i, double value)
{
    throw ModelError("the " + std::string(name) + " transformation needs " + std::string(needs) + ", but number " +
                     std::to_string(i + 1) + " of the data is " + NumberText(value));
}

// (y^lambda - 1) / lambda, log y at 0, without the cancellation of y^lambda - 1
// near lambda 0.
double BoxCoxOf(double y, double lambda)
{
    return lambda == 0 ? std::log(y) : std::expm1(lambda * std::log(y)) / lambda;
}

std::vector<double> Transformed(const ModelInputs& in, std::string_view name, double lambda)
{
    std::vector<double> y(in.values.begin(), in.values.end());
    const Responses responses(in);
    for (std::size_t i = 0; i < y.size(); ++i) {
        // A lost value stays lost.
        if (!responses.At(i) || std::isnan(y[i]))
            continue;
        const double v = y[i];
        if (name == "log" || name == "log10" || name == "boxcox") {
            if (!(v > 0))
                Refuse(name, "values above 0", i, v);
            y[i] = name == "log" ? std::log(v) : name == "log10" ? std::log10(v) : BoxCoxOf(v, lambda);
        } else if (name == "log+1") {
            if (!(v >= 0))
                Refuse(name, "values of 0 or more", i, v);
            y[i] = std::log1p(v);
        } else if (name == "sqrt") {
            if (!(v >= 0))
                Refuse(name, "values of 0 or more", i, v);
            y[i] = std::sqrt(v);
        } else if (name == "arcsine") {
            if (!(v >= 0 && v <= 1))
                Refuse(name, "proportions from 0 to 1", i, v);
            y[i] = std::asin(std::sqrt(v));
        } else if (name == "arcsine-percent") {
            if (!(v >= 0 && v <= 100))
                Refuse(name, "percentages from 0 to 100", i, v);
            y[i] = std::asin(std::sqrt(v / 100));
        } else {
            throw ModelError("there is no transformation called \"" + std::string(name) + "\"");
        }
    }
    return y;
}

double BackTransformed(std::string_view name, double lambda, double mean)
{
    if (name == "log")
        return std::exp(mean);
    if (name == "log10")
        return std::pow(10.0, mean);
    if (name == "log+1")
        return std::expm1(mean);
    if (name == "sqrt")
        return mean * mean;
    if (name == "arcsine")
        return std::sin(mean) * std::sin(mean);
    if (name == "arcsine-percent")
        return 100 * std::sin(mean) * std::sin(mean);
    if (lambda == 0)
        return std::exp(mean);
    const double base = lambda * mean + 1;
    return base > 0 ? std::pow(base, 1 / lambda) : std::numeric_limits<double>::quiet_NaN();
}

// The residual sum of squares of the model whose error is the table's last
// error line.
double ResidualSs(const AccurateAnalysis& table)
{
    for (auto row = table.table.rbegin(); row != table.table.rend(); ++row) {
        const bool isError = std::any_of(table.table.begin(), table.table.end(),
                                         [&](const SourceLine& line) { return line.error == row->source; });
        if (isError)
            return row->ss;
    }
    throw ModelError("the " + table.design + " design has no error line for the Box-Cox likelihood");
}

}  // namespace

BoxCoxFit FitBoxCox(const ModelInputs& in)
{
    // The responses over their geometric mean: the likelihood's maximum and
    // interval stay where they are, and y^lambda cannot overflow at |lambda| 3.
    double logSum = 0;
    std::int64_t count = 0;
    const Responses responses(in);
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        const double v = in.values[i];
        if (!responses.At(i) || std::isnan(v))
            continue;
        if (!(v > 0))
            Refuse("boxcox", "values above 0", i, v);
        logSum += std::log(v);
        ++count;
    }
    if (count < 2)
        throw ModelError("the Box-Cox estimate needs at least 2 values, but there are " + std::to_string(count));
    const double logMean = logSum / static_cast<double>(count);
    std::vector<double> scaled(in.values.begin(), in.values.end());
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        if (responses.At(i) && !std::isnan(scaled[i]))
            scaled[i] = std::exp(std::log(scaled[i]) - logMean);
    }
    ModelInputs table = in;
    table.tableOnly = true;
    table.summaryOnly = false;
    table.options.transform.clear();
    table.labels.clear();
    ModelInputs base = table;
    base.values = scaled;
    const double n = static_cast<double>(count);
    // With the responses scaled so that their logs sum to 0, the likelihood
    // is -(N/2) log(RSS / N) alone.
    auto likelihood = [&](double lambda) {
        if (in.checkpoint)
            in.checkpoint();
        const std::vector<double> y = Transformed(base, "boxcox", lambda);
        table.values = y;
        const double rss = ResidualSs(AnalyseValues(table));
        return rss > 0 ? -n / 2 * std::log(rss / n) : std::numeric_limits<double>::infinity();
    };

    double best = 0, bestL = -std::numeric_limits<double>::infinity();
    constexpr double kStep = 0.1;
    for (int i = 0; i <= 60; ++i) {
        const double lambda = kLeastLambda + i * kStep;
        const double value = likelihood(lambda);
        if (std::isinf(value) && value > 0)
            throw ModelError("the Box-Cox likelihood has no maximum: the model fits the data exactly");
        if (value > bestL) {
            bestL = value;
            best = lambda;
        }
    }
    // Golden section about the grid's best, which holds the maximum of a
    // likelihood with one peak.
    auto [lambda, top] = GoldenSectionMaximum(likelihood, std::max(kLeastLambda, best - kStep),
                                              std::min(kMostLambda, best + kStep), 1e-5, 100);
    if (bestL > top) {  // the maximum at an end of the range
        lambda = best;
        top = bestL;
    }
    // Each end of the interval by bisection between the maximum and the
    // range's end, where the likelihood has not dropped far enough.
    const double drop = top - kHalfChiSquare95;
    auto edge = [&](double end) {
        if (likelihood(end) >= drop)
            return end;
        double inside = lambda, outside = end;
        while (std::abs(outside - inside) > 1e-5) {
            const double middle = (inside + outside) / 2;
            (likelihood(middle) >= drop ? inside : outside) = middle;
        }
        return (inside + outside) / 2;
    };
    auto thousandth = [](double x) { return std::round(x * 1000) / 1000 + 0.0; };
    // At an end the likelihood may go on rising: neither the estimate nor
    // an interval clipped there says where its maximum is.
    if (thousandth(lambda) <= kLeastLambda || thousandth(lambda) >= kMostLambda)
        return {thousandth(lambda), std::numeric_limits<double>::quiet_NaN(),
                std::numeric_limits<double>::quiet_NaN(), true};
    const double lower = edge(kLeastLambda), upper = edge(kMostLambda);
    return {thousandth(lambda), thousandth(lower), thousandth(upper)};
}

AccurateAnalysis AnalyseTransformed(const ModelInputs& in)
{
    const std::string name = in.options.transform;
    const auto& names = TransformNames();
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw ModelError("there is no transformation called \"" + name + "\"; there are log, log10, log+1, sqrt, "
                         "arcsine, arcsine-percent and boxcox");
    Transformation transformation{name};
    double lambda = 0;
    if (name == "boxcox") {
        const BoxCoxFit fit = FitBoxCox(in);
        lambda = fit.lambda;
        transformation.lambda = fit.lambda;
        if (!fit.atEdge) {
            transformation.lambdaLower = fit.lower;
            transformation.lambdaUpper = fit.upper;
        }
    }
    const std::vector<double> y = Transformed(in, name, lambda);
    ModelInputs plain = in;
    plain.values = y;
    plain.options.transform.clear();
    AccurateAnalysis analysis = AnalyseValues(plain);
    // Ranks of the values as read: distinct values whose transforms round
    // to one double stay distinct.
    if (analysis.rankTest)
        analysis.rankTest = RankTestOf(in);
    for (FactorAnalysis& factor : analysis.factors) {
        for (LevelSummary& level : factor.levels)
            level.backTransformed = BackTransformed(name, lambda, level.mean);
    }
    analysis.transformation = std::move(transformation);
    return analysis;
}

namespace {

// Counts only on evidence: whole numbers whose variance grows in proportion
// to the mean (Poisson-like), judged by the slope of log variance on log
// mean over the levels of the first factor, about 1 for counts (2 for a
// constant coefficient of variation, which the logarithm suits).
bool LookLikeCounts(const AccurateAnalysis& analysis)
{
    if (analysis.factors.empty())
        return false;
    std::vector<std::pair<double, double>> points;
    for (const LevelSummary& level : analysis.factors.front().levels) {
        if (level.mean > 0 && level.sd > 0)
            points.emplace_back(std::log(level.mean), 2 * std::log(level.sd));
    }
    if (points.size() < 3)
        return false;
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) {
        mx += x;
        my += y;
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    double sxy = 0, sxx = 0;
    for (const auto& [x, y] : points) {
        sxy += (x - mx) * (y - my);
        sxx += (x - mx) * (x - mx);
    }
    if (!(sxx > 0))
        return false;
    const double slope = sxy / sxx;
    return slope > 0.5 && slope < 1.5;
}

}  // namespace

std::string SuggestTransform(const ModelInputs& in, const AccurateAnalysis& analysis)
{
    const Assumptions& checks = analysis.assumptions;
    const bool normal = !checks.shapiroWilk || checks.shapiroWilk->p >= 0.05;
    const bool equal = !checks.levene || checks.levene->p >= 0.05;
    if (normal && equal)
        return {};
    if (const std::int64_t df = ResidualDf(analysis); df >= 0 && df < kLeastInformativeDf)
        return {};
    const std::string why = !normal && !equal ? "Shapiro-Wilk and Levene reject at 5 %"
                            : !normal         ? "Shapiro-Wilk rejects at 5 %"
                                              : "Levene rejects at 5 %";
    // Only a design with a rank test is pointed to it.
    const std::string rankTest = analysis.rankTest ? "; the rank test needs no normality" : "";
    bool whole = true, proportions = true, positive = true, any = false;
    const Responses responses(in);
    for (std::size_t i = 0; i < in.values.size(); ++i) {
        const double v = in.values[i];
        if (!responses.At(i) || std::isnan(v))
            continue;
        any = true;
        whole = whole && v >= 0 && v == std::floor(v);
        proportions = proportions && v >= 0 && v <= 1;
        positive = positive && v > 0;
    }
    if (!any)
        return {};
    if (whole && !proportions && LookLikeCounts(analysis))
        return why + ": the data are whole numbers whose variance grows with their mean, as counts' does; try the "
                     "square root (sqrt; log+1 where the counts span several orders of magnitude)";
    if (proportions)
        return why + ": the data are proportions; try the arcsine of their square root (arcsine)";
    if (!positive)
        return why + ": the data hold values of 0 or below, which no power transformation takes" + rankTest;
    // Each point of the likelihood is a whole analysis.
    constexpr std::int64_t kMostForBoxCox = 100'000;
    if (static_cast<std::int64_t>(in.values.size()) > kMostForBoxCox)
        return why + ": try the Box-Cox transformation (boxcox), whose estimate of lambda tells whether log suits";
    try {
        const BoxCoxFit fit = FitBoxCox(in);
        if (fit.atEdge)
            return why + ": the Box-Cox estimate of lambda is at the edge of its search (" + NumberText(fit.lambda) +
                   "), where the likelihood still rises, so no power transformation is suggested from it" + rankTest;
        const std::string estimate = "the Box-Cox estimate of lambda is " + NumberText(fit.lambda) +
                                     " (95 % interval " + NumberText(fit.lower) + " to " + NumberText(fit.upper) + ")";
        if (fit.lower <= 0 && fit.upper >= 0)
            return why + ": " + estimate + ", which holds 0; try the logarithm (log)";
        if (fit.lower <= 1 && fit.upper >= 1)
            return why + ": " + estimate + ", which holds 1: no power transformation helps" + rankTest;
        return why + ": " + estimate + "; try the Box-Cox transformation (boxcox)";
    } catch (const ModelError&) {
        return {};
    }
}

}  // namespace detail
}  // namespace orvane::model
