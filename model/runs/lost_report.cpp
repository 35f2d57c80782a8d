// The run of a design whose data hold lost values: the model fits what was
// harvested by least squares, and the report is written from it with the
// report's conventions: the data echoed with each estimate in brackets in its
// place, a note of what was lost, least-squares means with their standard
// errors, the table of variance analysis with the error's reduced degrees of
// freedom, and LSD and Tukey(-Kramer) tables where a term is significant.
#include "model/runs/field_designs.h"

#include <cmath>
#include <map>

#include "designs/catalogue.h"
#include "designs/common.h"
#include "model/outputs/field_report.h"
#include "stats/number_text.h"
#include "stats/shown_text.h"
#include "stats/text.h"

namespace orvane::model {
namespace {

// How a design's report is laid out (LostValueReport, designs/model_layout.h)
// at the run's sizes.
struct Layout {
    std::int64_t rows, columns, group;
    std::int64_t ruleWidth;
    std::string sentence;
    const std::vector<LostReportFactor>& compared;
    std::string_view interaction, between;
};

Layout LayoutOf(std::string_view design, const std::vector<std::int32_t>& size)
{
    const DesignInfo* info = FindDesign(design);
    if (info == nullptr || info->model == nullptr || info->model->lostReport.compared.empty())
        throw AnalysisError("the " + std::string(design) + " design cannot analyse lost values");
    const LostValueReport& facts = info->model->lostReport;
    const auto count = [&size](const SizeProduct& product) {
        std::int64_t value = product.times;
        for (const int field : product.fields)
            value *= size.at(static_cast<std::size_t>(field));
        return value;
    };
    std::string sentence;
    for (std::size_t i = 0; i < facts.sentence.size(); ++i) {
        if (facts.sentence[i] == '{' && i + 2 < facts.sentence.size() && facts.sentence[i + 2] == '}') {
            sentence += std::to_string(size.at(static_cast<std::size_t>(facts.sentence[i + 1] - '0')));
            i += 2;
        } else {
            sentence += facts.sentence[i];
        }
    }
    return {count(facts.rows), count(facts.columns), count(facts.group), count(facts.ruleWidth), std::move(sentence),
            facts.compared, facts.interaction, facts.between};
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
        text += (text.empty() ? "" : ", ") + factor + " " + ShownText(label, kShownLabel);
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
    // The Latin square reads its layout's treatment codes before the observations.
    if (FindDesign(design)->model->path == ModelPath::LatinSquare) {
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
    if (!layout.interaction.empty() && detail::Significant(model, layout.interaction)) {
        report.Add("Significance testing indicates that the interactions between " + std::string(layout.between) +
                   " are significant. No need for further analysis.");
        return model;
    }
    for (const LostReportFactor& compared : layout.compared) {
        if (detail::Significant(model, compared.row))
            detail::FieldPairTables(report, Q, compared.row, model.factors.at(compared.factor), alpha, in.alpha);
        else
            report.Add("Significance testing indicates that " + std::string(compared.noun) +
                       " effect is not significant. No need for further analysis.");
    }
    return model;
}

}  // namespace orvane::model
