// The multi-environment trial's run: its data echoed environment by
// environment, each environment's analysis, the combined table and the
// entries' means, stability and interaction axes, in the report's
// conventions, every figure the model's double.
#include <cctype>
#include <cmath>
#include <string>

#include "designs/common.h"
#include "model/runs/field_designs.h"
#include "model/outputs/field_report.h"
#include "model/internal.h"
#include "model/mixed/mixed_model.h"
#include "stats/checked.h"
#include "stats/data_file.h"
#include "stats/text.h"

namespace orvane::model {
namespace {

// A lost plot shows as NA in the echo, in the column its value would take.
std::string EchoRow(std::span<const float> values, std::span<const double> read, std::string_view separator)
{
    // The indent is two spaces for each value of the row, so a row of 4 blocks starts with 8.
    std::string line(2 * values.size(), ' ');
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Tests the doubles, because the floats hold 0 in place of a lost value and would print as
        // a real zero.
        if (std::isnan(read[k])) {
            line += "NA  ";
            continue;
        }
        // A line echoed for one value carries its own two-space indent, which is cut off because
        // the row already has its indent.
        const std::string one = EchoLine(values.subspan(k, 1), separator);
        line += one.substr(2);
    }
    return line;
}

std::string Column(const std::string& text, std::size_t width)
{
    // Right-aligns the text. Text that fills or exceeds the width is never cut: it gets one space
    // after it and pushes the rest of the line along. So "DF" in width 6 gets four spaces before
    // it, while "MEAN" in width 4 becomes "MEAN" and a space.
    return text.size() >= width ? text + " " : std::string(width - text.size(), ' ') + text;
}

std::string Figure(const Report& report, const std::optional<double>& value)
{
    // A figure that could not be computed shows as a dash, so the columns after it stay in place.
    return value ? report.Rounded(*value) : std::string("-");
}

void EnvironmentsTable(Report& report, const std::string& rule, const MultiEnvironment& met)
{
    report.Add("  ENVIRONMENTS ALONE (a randomized block analysis of each)");
    report.Add(rule);
    report.Add("  ENVIRONMENT" + Column("MEAN", 14) + Column("ERROR MS", 14) + Column("DF", 6) + Column("CV %", 12) +
               Column("F", 12) + Column("P", 10));
    report.Add(rule);
    for (std::size_t j = 0; j < met.analyses.size(); ++j) {
        const EnvironmentAnalysis& a = met.analyses[j];
        // The label's 8 characters and 5 spaces match the 13 of the heading "  ENVIRONMENT"; a
        // change to one needs the same change to the other.
        report.Add(Column("E" + std::to_string(j + 1), 8) + std::string(5, ' ') + Column(report.Rounded(a.mean), 14) +
                   Column(report.Rounded(a.errorMs), 14) + Column(std::to_string(a.errorDf), 6) +
                   Column(Figure(report, a.cv), 12) + Column(Figure(report, a.F), 12) + Column(Figure(report, a.p), 10));
    }
    report.Add(rule);
    const ErrorHomogeneity& h = met.errorHomogeneity;
    // The p-value is read without a check of its own, so whoever fills in the chi-square must fill
    // in p as well. Without a chi-square, the reason is printed instead.
    if (h.chiSquare)
        report.Add("Bartlett's test of the error mean squares: chi-square " + report.Rounded(*h.chiSquare) + " with " +
                   std::to_string(static_cast<int>(h.df)) + " df, p " + report.Rounded(*h.p) + ".");
    else
        report.Add("Bartlett's test of the error mean squares cannot be made: " + h.whyNot + ".");
    // Independent of the test above, so the ratio can be reported even where the test cannot be
    // made. A ratio of exactly 3 draws no remark.
    if (h.maxMinRatio)
        report.Add("The largest error mean square is " + report.Rounded(*h.maxMinRatio) + " times the smallest" +
                   (*h.maxMinRatio > 3 ? ": above 3, the pooled error is questionable." : "."));
    report.AddBlank();
}

void StabilityTable(Report& report, const std::string& rule, const MultiEnvironment& met)
{
    report.Add("  STABILITY OF THE TREATMENTS");
    report.Add(rule);
    report.Add("  TREATMENT" + Column("MEAN", 12) + Column("SLOPE", 12) + Column("SE", 10) + Column("DEV. VAR.", 12) +
               Column("ECOVALENCE", 13) + Column("SHUKLA", 12) + Column("SUPERIORITY", 13));
    report.Add(rule);
    for (std::size_t i = 0; i < met.stability.size(); ++i) {
        const Stability& s = met.stability[i];
        // Treatments are numbered by their place in the list and not named by label. The 8 + 3
        // characters match the heading "  TREATMENT". Slope, its error and the two variances may
        // be missing and go through Figure; the other columns always have a value.
        report.Add(Column("x" + std::to_string(i + 1), 8) + std::string(3, ' ') + Column(report.Rounded(s.mean), 12) +
                   Column(Figure(report, s.slope), 12) + Column(Figure(report, s.slopeSe), 10) +
                   Column(Figure(report, s.deviationVariance), 12) + Column(report.Rounded(s.ecovalence), 13) +
                   Column(Figure(report, s.shuklaVariance), 12) + Column(report.Rounded(s.superiority), 13));
    }
    report.Add(rule);
    report.AddBlank();
}

void AxesTable(Report& report, const std::string& rule, const MultiEnvironment& met)
{
    report.Add("  AMMI: AXES OF THE TREATMENTS x ENVIRONMENTS INTERACTION");
    report.Add(rule);
    report.Add("  AXIS" + Column("SINGULAR VALUE", 18) + Column("SS", 12) + Column("DF", 6) + Column("MS", 12) +
               Column("F", 12) + Column("P", 10) + Column("PERCENT", 10));
    report.Add(rule);
    for (std::size_t k = 0; k < met.ammi.axes.size(); ++k) {
        const InteractionAxis& a = met.ammi.axes[k];
        // The label takes 8 characters and the value 16, which end at the same place as the
        // heading's 6 and 18.
        report.Add(Column("IPCA" + std::to_string(k + 1), 8) + Column(report.Rounded(a.singularValue), 16) +
                   Column(report.Rounded(a.ss), 12) + Column(std::to_string(a.df), 6) + Column(Figure(report, a.ms), 12) +
                   Column(Figure(report, a.F), 12) + Column(Figure(report, a.p), 10) +
                   Column(report.Rounded(a.percent), 10));
    }
    report.Add(rule);
    report.AddBlank();
}

void WhichWonWhereLines(Report& report, const MultiEnvironment& met)
{
    // Turns a treatment's label back into the x number used in the other tables. The first match
    // wins, so two treatments with equal labels would share a number, and an unknown label gives
    // "?".
    auto number = [&](const std::string& label) {
        for (std::size_t i = 0; i < met.treatments.size(); ++i)
            if (met.treatments[i] == label)
                return "x" + std::to_string(i + 1);
        return std::string("?");
    };
    std::string vertices;
    for (const std::string& v : met.gge.whichWonWhere.vertices)
        vertices += (vertices.empty() ? "" : ", ") + number(v);
    report.Add("GGE biplot, which won where: the polygon's vertices are " + vertices + ".");
    // The winners are taken to be in environment order, so entry j belongs to E(j + 1).
    for (std::size_t j = 0; j < met.gge.whichWonWhere.winners.size(); ++j)
        report.Add("      E" + std::to_string(j + 1) + " is won by " + number(met.gge.whichWonWhere.winners[j].winner));
    report.AddBlank();
}

std::string Left(const std::string& text, std::size_t width)
{
    // The left-aligned counterpart of Column, with the same rule for text that is too long.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The entries random: the fit before the first line, so that a refusal
// leaves no report.
MixedSummary EntriesRandom(const RunInputs& in, std::span<const double> values, const MultiEnvironment& met,
                           const Report& report)
{
    // Takes a copy of the observations, in which lost plots are still NaN. The sizes are in the
    // order treatments, environments, blocks, as the run reads them.
    EnvironmentPlots plots;
    plots.values.assign(values.begin(), values.end());
    plots.treatments = in.sizes.at(0);
    plots.environments = in.sizes.at(1);
    plots.blocks = in.sizes.at(2);
    plots.labels = met.treatments;
    // Both kinds of model error become an AnalysisError with the same message, so callers handle
    // one type. Other exceptions pass through unchanged.
    try {
        return AnalyseEntriesAcrossEnvironments(plots, {.randomTreatments = true, .satterthwaite = in.satterthwaite},
                                                [&report] { report.StopIfCancelled(); });
    } catch (const ModelError& error) {
        throw AnalysisError(error.what());
    } catch (const mixed::MixedModelError& error) {
        throw AnalysisError(error.what());
    }
}

void MixedLines(Report& report, const std::string& rule, const MixedSummary& m)
{
    report.Add("  MIXED MODEL BY REML (environments fixed; blocks within environments, treatments and treatments x "
               "environments random)");
    report.Add(rule);
    report.Add("  VARIANCE COMPONENT" + Column("VARIANCE", 22));
    // Two spaces, 30 for the name and 10 for the variance end at character 42, as the heading does
    // with 20 and 22. A component estimated on the boundary is marked after its figure.
    for (const ComponentEstimate& c : m.components)
        report.Add("  " + Left(Upper(c.name), 30) + Column(report.Rounded(c.variance), 10) +
                   (c.boundary ? "  (on the boundary)" : ""));
    report.Add(rule);
    report.Add("REML log-likelihood " + report.Rounded(m.logLikelihood) + ".");
    // An infinite or NaN denominator selects the chi-square form, where F is multiplied by its
    // degrees of freedom: F 2.5 on 4 prints as chi-square 10 on 4.
    for (const MixedTermTest& test : m.tests) {
        // Very small p-values get a bound, since rounding could show them as zero.
        const std::string p = test.p < 0.0001 ? std::string("<0.0001") : report.Rounded(test.p);
        // Wald's F is its chi-square over the df, on no denominator df.
        if (std::isfinite(test.dfDen))
            report.Add(test.method + "'s test of the " + test.term + ": F " + report.Rounded(test.F) + " on " +
                       report.Rounded(test.dfNum) + " and " + report.Rounded(test.dfDen) + " df, p " + p + ".");
        else
            report.Add(test.method + "'s test of the " + test.term + ": chi-square " +
                       report.Rounded(test.F * test.dfNum) + " on " + report.Rounded(test.dfNum) + " df, p " + p +
                       " (too many random effects for Kenward-Roger's df).");
    }
    report.AddBlank();
    report.Add("  BLUPS OF THE TREATMENTS OVER THE ENVIRONMENTS (predicted effects, and the mean " +
               report.Rounded(m.overallMean) + " plus each)");
    report.Add(rule);
    report.Add("  TREATMENT" + Column("BLUP", 14) + Column("MEAN", 14));
    // The predicted effects are deviations from the overall mean: with a mean of 50, an effect of
    // -2 gives 48 in the last column.
    for (std::size_t i = 0; i < m.blup.size(); ++i)
        report.Add(Column("x" + std::to_string(i + 1), 8) + std::string(3, ' ') + Column(report.Rounded(m.blup[i]), 14) +
                   Column(report.Rounded(m.overallMean + m.blup[i]), 14));
    report.Add(rule);
    // Cullis's figure is printed only beside the standard one; if the standard is missing, neither
    // appears.
    if (m.heritabilityStandard)
        report.Add("Heritability of the entry means over the environments: standard " +
                   report.Rounded(*m.heritabilityStandard) +
                   (m.heritabilityCullis ? ", Cullis " + report.Rounded(*m.heritabilityCullis) : std::string()) + ".");
    report.AddBlank();
}

}  // namespace

AccurateAnalysis RunMultiEnvironmentDesign(const RunInputs& in, Report& report, std::vector<LevelLabels> labels,
                                           double alpha, bool further)
{
    const std::int32_t t = in.sizes.at(0), e = in.sizes.at(1), r = in.sizes.at(2);
    // These minimums come before the file is opened, so a trial that is too small is refused
    // without reading its data. Two treatments and two blocks leave each environment's block
    // analysis (2-1)(2-1) = 1 degree of freedom for error.
    detail::RequireAtLeast(t, 2, 'n', "treatments", "or there is nothing to compare");
    detail::RequireAtLeast(e, 2, 'e', "environments", "or it is a randomized block design");
    detail::RequireAtLeast(r, 2, 'm', "blocks", "or the environments' errors have no degrees of freedom");

    // The cast on the first factor makes the whole product 64-bit.
    const std::int64_t count = static_cast<std::int64_t>(t) * e * r;
    std::vector<float> shown;
    AllocateValues(count, [&] { shown.resize(static_cast<std::size_t>(count)); });
    {
        DataFile file(in.dataFile, in.dataText, in.tally);
        for (std::int64_t i = 0; i < count; ++i) {
            const ext value = file.ReadNumber();
            // A lost value is stored as 0 only to fill its place in the echo. The NaN that marks
            // it stays in the doubles, which the model and EchoRow read.
            shown[static_cast<std::size_t>(i)] = std::isnan(static_cast<double>(value)) ? 0.0f : Store(value);
            if ((i + 1) % r == 0)
                report.ValuesRead(i + 1);
        }
    }
    // Blocks vary fastest, then treatments, then environments. With 3 treatments and 4 blocks,
    // index 17 is row 4, block 2, which is treatment 2 of environment 2.
    const std::span<const double> read = detail::ValuesRead(in, count);
    // Refusals come before the first line: the model of every environment is
    // made, then the report written from it.
    ModelInputs inputs;
    inputs.design = kMultiEnvironmentId;
    inputs.sizes = in.sizes;
    inputs.values = read;
    inputs.alpha = alpha;
    inputs.labels = std::move(labels);
    // Without further analysis the model is asked for its summary only.
    inputs.summaryOnly = !further;
    AccurateAnalysis model = detail::FieldModel(inputs);
    // The random-entries fit needs the treatment labels of the model just made, and it must finish
    // before the heading below, since it can still refuse the data.
    if (in.randomTreatments)
        model.multiEnvironment->mixed = EntriesRandom(in, read, *model.multiEnvironment, report);
    // The part is read without a check, so the model must have filled it in for this design. The
    // reference points into the model, which has to outlive it.
    const MultiEnvironment& met = *model.multiEnvironment;

    // A row of r blocks for each treatment, an empty line after each environment.
    DataHeading(report);
    const std::span<const float> all(shown);
    // The floats and the doubles are cut at the same offsets, so EchoRow can match them value by
    // value.
    for (std::int64_t row = 0; row < static_cast<std::int64_t>(t) * e; ++row) {
        report.Add(EchoRow(all.subspan(static_cast<std::size_t>(row * r), static_cast<std::size_t>(r)),
                           read.subspan(static_cast<std::size_t>(row * r), static_cast<std::size_t>(r)),
                           report.DecimalSeparator()));
        if ((row + 1) % t == 0)
            report.AddBlank();
    }
    const std::string Q = DashRule(80);
    report.Add(Q);
    std::string sizes = "There are " + std::to_string(t) + " treatments in " + std::to_string(e) + " environments";
    // The sites and years are named only when the model found such a structure; otherwise the
    // environments are just counted.
    if (met.sites > 0)
        sizes += " (" + std::to_string(met.sites) + " sites x " + std::to_string(met.years) + " years)";
    report.Add(sizes + ", " + std::to_string(r) + " blocks in each.");
    report.Add(Q);
    report.AddBlank();
    // Lost plots appear as NA in the echo, so their estimates are listed here by position.
    for (const LostValue& lost : model.lost)
        report.Add("Value " + std::to_string(lost.position) + " is lost; estimated " + report.Rounded(lost.estimate) +
                   ".");
    if (met.leastSquaresCells)
        report.Add("Lost plots are estimated within their environments; the combined analysis is of the least-squares "
                   "cell means.");

    EnvironmentsTable(report, Q, met);
    detail::FieldMeansTable(report, Q, "TREATMENT", model.factors.at(0));
    SignificanceHeading(report, Q, 1);
    detail::FieldVarianceTable(report, model, in.alpha);
    // Unlike an early return, a treatment effect that is not significant only skips the pair
    // tables; stability, axes and winners follow in either case.
    if (detail::Significant(model, "TREATMENTS"))
        detail::FieldPairTables(report, Q, "TREATMENTS", model.factors.at(0), alpha, in.alpha);
    else
        report.Add("Significance testing indicates that treatment effect is not significant across the environments.");
    report.AddBlank();
    StabilityTable(report, Q, met);
    AxesTable(report, Q, met);
    WhichWonWhereLines(report, met);
    // Present when the random-entries fit was asked for and stored above.
    if (met.mixed)
        MixedLines(report, Q, *met.mixed);
    return model;
}

// Uses the same id constant that the run sets as the model's design, so the two cannot drift
// apart.
const FieldDesign kMultiEnvironmentRun{kMultiEnvironmentId, &RunMultiEnvironmentDesign};

}  // namespace orvane::model
