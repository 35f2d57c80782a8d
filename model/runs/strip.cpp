// Strip plot (split block): n levels of factor A in horizontal strips and h
// levels of factor B in vertical strips across each of m blocks. Each factor
// is tested against its own strips' error, blocks x A (a) and blocks x B (b),
// and the interaction against the plots where the strips cross, blocks x A x
// B (c): R's aov(y ~ A*B + Error(block + block:A + block:B)), the rows made
// in model.cpp.
#include "model/runs/field_designs.h"

#include "designs/common.h"
#include "model/outputs/field_report.h"
#include "speed/reading.h"
#include "stats/text.h"

namespace orvane::model {

AccurateAnalysis RunStripDesign(const RunInputs& in, Report& report, std::vector<LevelLabels> labels, double alpha,
                                bool further)
{
    const std::int32_t n = in.sizes.at(0), h = in.sizes.at(1), m = in.sizes.at(2);
    detail::RequireAtLeast(n, 2, 'n', "levels of A", "or A and its error (a) have no degrees of freedom");
    detail::RequireAtLeast(h, 2, 'h', "levels of B", "or B and its error (b) have no degrees of freedom");
    detail::RequireAtLeast(m, 2, 'm', "blocks", "or the three errors have no degrees of freedom");

    // A row of m blocks for each A and B level, an empty line after each A level.
    DataHeading(report);
    const std::int32_t rows = CountProduct(n, h);
    ReadEchoedRows(in, report, rows, m, h);
    const std::span<const double> values = detail::ValuesRead(in, static_cast<std::int64_t>(rows) * m);
    const std::string Q = DashRule(80);
    report.Add(Q);
    report.Add("There are " + std::to_string(n) + " levels of A, " + std::to_string(h) + " levels of B, " +
               std::to_string(m) + " blocks.");
    report.Add(Q);
    report.AddBlank();

    AccurateAnalysis model = detail::FieldModel(
        {.design = "strip", .sizes = in.sizes, .values = values, .alpha = alpha, .labels = std::move(labels),
         .summaryOnly = !further, .checkpoint = [&report] { report.StopIfCancelled(); }});
    detail::FieldMeansTable(report, Q, "FACTOR A", model.factors.at(0));
    report.AddBlank();
    detail::FieldMeansTable(report, Q, "FACTOR B", model.factors.at(1));

    SignificanceHeading(report, Q, 1);
    detail::FieldVarianceTable(report, model, in.alpha);
    if (detail::Significant(model, "A-B INTERACTIONS")) {
        report.Add("Significance testing indicates that the interactions between A and B are significant. No need "
                   "for further analysis.");
        return model;
    }
    if (detail::Significant(model, "FACTOR A"))
        detail::FieldPairTables(report, Q, "FACTOR A", model.factors.at(0), alpha, in.alpha);
    else
        report.Add("Significance testing indicates that factor A effect is not significant. No need for further "
                   "analysis.");
    if (detail::Significant(model, "FACTOR B"))
        detail::FieldPairTables(report, Q, "FACTOR B", model.factors.at(1), alpha, in.alpha);
    else
        report.Add("Significance testing indicates that factor B effect is not significant. No need for further "
                   "analysis.");
    return model;
}

const FieldDesign kStripRun{"strip", &RunStripDesign};

}  // namespace orvane::model
