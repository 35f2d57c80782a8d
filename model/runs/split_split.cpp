// Split-split plot: n main treatments on the main plots of m blocks, each
// main plot split into h sub-plots for the sub-treatments, each sub-plot
// split into s for the sub-sub-treatments. Each stratum's treatments and
// interactions are tested against its own error: the main plots' (blocks x
// A), the sub-plots' (blocks x B within A) and the sub-sub-plots' (blocks x C
// within A and B): R's aov(y ~ A*B*C + Error(block/A/B)), the rows made in
// model.cpp.
#include "model/runs/field_designs.h"

#include "designs/common.h"
#include "model/outputs/field_report.h"
#include "speed/reading.h"
#include "stats/text.h"

namespace orvane::model {
namespace {

struct Compared {
    const char* row;    // the model's row of the factor
    const char* title;  // in the report's titles
    const char* noun;   // in its sentences
};

constexpr Compared kFactors[] = {{"MAIN-TREATMENT", "MAIN-TREATMENT", "main-treatment"},
                                 {"SUB-TREATMENT", "SUB-TREATMENT", "sub-treatment"},
                                 {"SUB-SUB-TREATMENT", "SUB-SUB-TREATMENT", "sub-sub-treatment"}};

constexpr const char* kInteractions[][2] = {
    {"MAIN-SUB INTERACTIONS", "main-treatments and sub-treatments"},
    {"MAIN-SUBSUB INTERACTIONS", "main-treatments and sub-sub-treatments"},
    {"SUB-SUBSUB INTERACTIONS", "sub-treatments and sub-sub-treatments"},
    {"MAIN-SUB-SUBSUB INTERACTIONS", "main-treatments, sub-treatments and sub-sub-treatments"}};

}  // namespace

AccurateAnalysis RunSplitSplitDesign(const RunInputs& in, Report& report, std::vector<LevelLabels> labels,
                                     double alpha, bool further)
{
    const std::int32_t n = in.sizes.at(0), h = in.sizes.at(1), s = in.sizes.at(2), m = in.sizes.at(3);
    detail::RequireAtLeast(n, 2, 'n', "main treatments", "or they and the main-plot error have no degrees of "
                                                          "freedom");
    detail::RequireAtLeast(h, 2, 'h', "sub-treatments", "or they and the sub-plot error have no degrees of freedom");
    detail::RequireAtLeast(s, 2, 's', "sub-sub-treatments", "or they and the sub-sub-plot error have no degrees "
                                                            "of freedom");
    detail::RequireAtLeast(m, 2, 'm', "blocks", "or the three errors have no degrees of freedom");

    // A row of m blocks for each main, sub- and sub-sub-treatment, an empty
    // line after each sub-treatment.
    DataHeading(report);
    const std::int32_t rows = CountProduct(CountProduct(n, h), s);
    ReadEchoedRows(in, report, rows, m, s);
    const std::span<const double> values = detail::ValuesRead(in, static_cast<std::int64_t>(rows) * m);
    const std::string Q = DashRule(80);
    report.Add(Q);
    report.Add("There are " + std::to_string(n) + " main treatments, " + std::to_string(h) + " sub-treatments, " +
               std::to_string(s) + " sub-sub-treatments, " + std::to_string(m) + " blocks.");
    report.Add(Q);
    report.AddBlank();

    AccurateAnalysis model = detail::FieldModel(
        {.design = "split-split", .sizes = in.sizes, .values = values, .alpha = alpha, .labels = std::move(labels),
         .summaryOnly = !further, .checkpoint = [&report] { report.StopIfCancelled(); }});
    for (std::size_t f = 0; f < std::size(kFactors); ++f) {
        if (f > 0)
            report.AddBlank();
        detail::FieldMeansTable(report, Q, kFactors[f].title, model.factors.at(f));
    }

    SignificanceHeading(report, Q, 1);
    detail::FieldVarianceTable(report, model, in.alpha);
    bool interacting = false;
    for (const auto& [row, between] : kInteractions) {
        if (detail::Significant(model, row)) {
            report.Add("Significance testing indicates that the interactions between " + std::string(between) +
                       " are significant.");
            interacting = true;
        }
    }
    if (interacting) {
        report.Add("No need for further analysis.");
        return model;
    }
    for (std::size_t f = 0; f < std::size(kFactors); ++f) {
        if (detail::Significant(model, kFactors[f].row))
            detail::FieldPairTables(report, Q, kFactors[f].title, model.factors.at(f), alpha, in.alpha);
        else
            report.Add("Significance testing indicates that " + std::string(kFactors[f].noun) +
                       " effect is not significant. No need for further analysis.");
    }
    return model;
}

const FieldDesign kSplitSplitRun{"split-split", &RunSplitSplitDesign};

}  // namespace orvane::model
