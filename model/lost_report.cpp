// The run of a design whose data hold lost values: the model fits what was
// harvested by least squares, and the report is written from it with the
// report's conventions: the data echoed with each estimate in brackets in its
// place, a note of what was lost, least-squares means with their standard
// errors, the table of variance analysis with the error's reduced degrees of
// freedom, and LSD and Tukey(-Kramer) tables where a term is significant.
#include "model/field_designs.h"

#include <cmath>
#include <map>

#include "designs/common.h"
#include "model/field_report.h"
#include "stats/number_text.h"
#include "stats/shown_text.h"
#include "stats/text.h"

namespace orvane::model {
namespace {

// A factor the report compares: the model's factor, the row that tests it,
// the heading of its means and the noun of its sentence.
struct Compared {
    std::size_t factor;
    const char* row;
    const char* title;
    const char* noun;
};

// How a design's report is laid out: its data rows (an empty line after
// every `group`), the sentence under them, the factors compared and the
// interaction that, when significant, makes their comparisons moot.
struct Layout {
    std::int64_t rows, columns, group;
    std::int64_t ruleWidth;
    std::string sentence;
    std::vector<Compared> compared;
    const char* interaction = nullptr;
    const char* between = nullptr;
};

constexpr Compared kTreatments{0, "TREATMENTS", "TREATMENT", "treatment"};

Layout LayoutOf(std::string_view design, const std::vector<std::int32_t>& size)
{
    const auto s = [&size](std::size_t i) { return static_cast<std::int64_t>(size.at(i)); };
    const auto twoFactor = [&](std::int64_t rows, std::int64_t columns, std::int64_t group) {
        return Layout{rows, columns, group, 40 * s(1),
                      "There are " + std::to_string(s(0)) + " levels in factor A, " + std::to_string(s(1)) +
                          " levels in factor B, " + std::to_string(s(2)) + " replications.",
                      {{0, "FACTOR A", "FACTOR A", "factor A"}, {1, "FACTOR B", "FACTOR B", "factor B"}},
                      "A-B INTERACTIONS",
                      "A and B"};
    };
    if (design == "complete" || design == "block")
        return {s(0), s(1), 0, 40 * s(1),
                "There are " + std::to_string(s(0)) + " treatments, " + std::to_string(s(1)) +
                    (design == "block" ? " blocks." : " replications."),
                {kTreatments}};
    if (design == "two-factor")
        return twoFactor(s(0) * s(2), s(1), s(2));
    if (design == "two-factor-block")
        return twoFactor(s(0) * s(1), s(2), s(1));
    if (design == "split")
        return {s(0) * s(1), s(2), s(1), 40 * s(1),
                "There are " + std::to_string(s(0)) + " main treatments, " + std::to_string(s(1)) +
                    " sub-treatments, " + std::to_string(s(2)) + " blocks.",
                {{0, "MAIN-TREATMENT", "MAIN-TREATMENT", "main-treatment"},
                 {1, "SUB-TREATMENT", "SUB-TREATMENT", "sub-treatment"}},
                "MAIN-SUB INTERACTIONS",
                "main-treatments and sub-treatments"};
    if (design == "latin-square")
        return {2 * s(0), s(0), s(0), 80,
                "There are " + std::to_string(s(0)) + " treatments in " + std::to_string(s(0)) + " rows and " +
                    std::to_string(s(0)) + " columns.",
                {kTreatments}};
    throw AnalysisError("the " + std::string(design) + " design cannot analyse lost values");
}

std::string ValueText(double value, std::string_view separator)
{
    std::string text(kMaxNumberText + separator.size() + kNumberTextSlack, ' ');
    const char* end = WriteFloatText(text.data(), static_cast<float>(value), separator);
    text.resize(static_cast<std::size_t>(end - text.data()));
    return text;
}

// The rows as the design echoes them, each lost value's estimate in brackets.
void EchoWithEstimates(Report& report, const Layout& layout, std::span<const double> values,
                       const std::map<std::int64_t, double>& estimates)
{
    DataHeading(report);
    const std::string_view separator = report.DecimalSeparator();
    for (std::int64_t r = 0; r < layout.rows; ++r) {
        std::string line(static_cast<std::size_t>(2 * layout.columns), ' ');
        for (std::int64_t j = 0; j < layout.columns; ++j) {
            const std::int64_t index = r * layout.columns + j;
            const auto estimate = estimates.find(index + 1);
            line += estimate == estimates.end() ? ValueText(values[static_cast<std::size_t>(index)], separator)
                                                : "[" + ValueText(estimate->second, separator) + "]";
            line += "  ";
        }
        report.Add(std::move(line));
        if (layout.group > 0 && (r + 1) % layout.group == 0)
            report.AddBlank();
    }
}

std::string PlaceText(const LostValue& lost)
{
    std::string text;
    for (const auto& [factor, label] : lost.place)
        text += (text.empty() ? "" : ", ") + factor + " " + ShownText(label);
    return text;
}

// Under the echo: each lost value's place and estimate, and the rows whose
// degrees of freedom the lost values took, against the table every value
// would have given.
void LostValuesNote(Report& report, const std::string& rule, const AccurateAnalysis& model,
                    const AccurateAnalysis& whole)
{
    report.AddBlank();
    report.Add("LOST VALUES (estimated by least squares; in brackets above)");
    report.Add(rule);
    for (const LostValue& lost : model.lost)
        report.Add("  value " + std::to_string(lost.position) + " (" + PlaceText(lost) + "): " +
                   report.Rounded(lost.estimate));
    report.Add(rule);
    std::string reduced;
    for (std::size_t i = 0; i < model.table.size() && i < whole.table.size(); ++i) {
        const SourceLine& line = model.table[i];
        const std::int32_t fewer = whole.table[i].df - line.df;
        if (fewer > 0)
            reduced += (reduced.empty() ? "" : ", ") + line.source + " " + std::to_string(line.df) + " (" +
                       std::to_string(fewer) + " lost)";
    }
    report.Add(std::to_string(model.lost.size()) + (model.lost.size() == 1 ? " value" : " values") +
               " lost; degrees of freedom: " + reduced + ".");
}

// The standard error of each least-squares mean, from the covariance of
// the means where they rest on unequal information.
double MeanError(const FactorAnalysis& factor, std::size_t level)
{
    const std::size_t k = factor.levels.size();
    if (factor.meanCovariance.size() == k * k)
        return std::sqrt(factor.errorMs * factor.meanCovariance[level * k + level]);
    return std::sqrt(factor.errorMs / factor.levels[level].count);
}

void LeastSquaresMeans(Report& report, const std::string& rule, std::string_view heading,
                       const FactorAnalysis& factor)
{
    report.Add("  " + std::string(heading) + "      LEAST-SQUARES MEAN      STANDARD ERROR");
    report.Add(rule);
    for (std::size_t i = 0; i < factor.levels.size(); ++i)
        report.Add("      x" + std::to_string(factor.levels[i].level) + std::string(28, ' ') +
                   report.Rounded(factor.levels[i].mean) + std::string(18, ' ') +
                   report.Rounded(MeanError(factor, i)));
    report.Add(rule);
}

}  // namespace

AccurateAnalysis RunWithLostValues(std::string_view design, const RunInputs& in, Report& report,
                                   std::vector<LevelLabels> labels, double alpha, bool further,
                                   const FurtherOptions& options)
{
    const Layout layout = LayoutOf(design, in.sizes);
    const std::int64_t count = layout.rows * layout.columns;
    {
        DataFile file(in.dataFile, in.dataText, in.tally);
        constexpr std::int64_t kValuesBetweenPolls = 1 << 15;
        for (std::int64_t i = 1; i <= count; ++i) {
            file.ReadNumber();
            if (i % kValuesBetweenPolls == 0 || i == count)
                report.ValuesRead(i);
        }
        file.Close();
    }
    const std::span<const double> values = detail::ValuesRead(in, count);
    if (design == "latin-square") {
        const std::span<const double> codes = values.first(static_cast<std::size_t>(count / 2));
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (std::isnan(codes[i]))
                throw InputError("value " + std::to_string(i + 1) + " of " + ShownText(in.dataFile) +
                                 " is lost, but it is a treatment code of the square's layout: only observations "
                                 "can be lost");
        }
        if (const std::optional<std::string> fault = LatinSquareFault(codes, in.sizes.at(0)))
            throw InputError(*fault);
    }

    // Every refusal of the model comes before the report's first line.
    AccurateAnalysis model = detail::FieldModel({.design = design,
                                                 .sizes = in.sizes,
                                                 .values = values,
                                                 .alpha = alpha,
                                                 .labels = std::move(labels),
                                                 .summaryOnly = !further,
                                                 .checkpoint = [&report] { report.StopIfCancelled(); },
                                                 .options = options});
    std::map<std::int64_t, double> estimates;
    for (const LostValue& lost : model.lost)
        estimates.emplace(lost.position, lost.estimate);
    // The degrees of freedom of the table had nothing been lost.
    std::vector<double> completed(values.begin(), values.end());
    for (const auto& [position, estimate] : estimates)
        completed[static_cast<std::size_t>(position - 1)] = estimate;
    const AccurateAnalysis whole =
        detail::FieldModel({.design = design,
                            .sizes = in.sizes,
                            .values = completed,
                            .alpha = alpha,
                            .labels = {},
                            .tableOnly = true,
                            .checkpoint = [&report] { report.StopIfCancelled(); }});

    // The model's warnings (many values lost) stand above the report.
    for (const std::string& warning : model.warnings)
        report.Warn(warning);

    EchoWithEstimates(report, layout, values, estimates);
    const std::string Q = DashRule(layout.ruleWidth);
    report.Add(Q);
    report.Add(layout.sentence);
    LostValuesNote(report, Q, model, whole);
    report.AddBlank();

    for (std::size_t f = 0; f < layout.compared.size(); ++f) {
        if (f > 0)
            report.AddBlank();
        LeastSquaresMeans(report, Q, layout.compared[f].title, model.factors.at(layout.compared[f].factor));
    }

    SignificanceHeading(report, Q, 1);
    detail::FieldVarianceTable(report, model, in.alpha);
    if (layout.interaction != nullptr && detail::Significant(model, layout.interaction)) {
        report.Add("Significance testing indicates that the interactions between " + std::string(layout.between) +
                   " are significant. No need for further analysis.");
        return model;
    }
    std::vector<FactorAnalysis*> shown;
    for (const Compared& compared : layout.compared)
        shown.push_back(detail::Significant(model, compared.row) ? &model.factors.at(compared.factor) : nullptr);
    detail::CompareShown(report, shown);
    for (std::size_t f = 0; f < layout.compared.size(); ++f) {
        const Compared& compared = layout.compared[f];
        if (shown[f] != nullptr)
            detail::FieldPairTables(report, Q, compared.row, model.factors.at(compared.factor), alpha, in.alpha);
        else
            report.Add("Significance testing indicates that " + std::string(compared.noun) +
                       " effect is not significant. No need for further analysis.");
    }
    return model;
}

}  // namespace orvane::model
