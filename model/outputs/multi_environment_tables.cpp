// The multi-environment trial's result tables: the environments alone, the
// combined table's further columns, the treatments' stability and its
// ranks, the AMMI axes and scores, and the GGE biplot's winners.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/outputs/multi_environment_outputs.h"

namespace orvane::model::detail {
namespace {

// A factor as the tables name it: by the table's column where it came from one.
std::string Named(const AccurateAnalysis& analysis, std::string_view factor, std::string_view fallback)
{
    // The first entry for the factor wins; without one the caller's own word is used, so a heading
    // is never left without a name for that reason.
    for (const auto& [name, column] : analysis.columnNames) {
        if (name == factor)
            return column;
    }
    return std::string(fallback);
}

// The reference `table` points into the draft, so title, headings and notes are all set through it
// before the draft is moved from at the end.
ResultTable EnvironmentsTable(const AccurateAnalysis& analysis, const MultiEnvironment& met, const Digits& d)
{
    Draft draft(d);
    ResultTable& table = draft.table;
    table.name = "Environments";
    table.title = "Each environment alone: randomized block analysis, treatments tested against the environment's "
                  "own error";
    table.headers = {Named(analysis, "environments", "environments"), "Mean", "Error MS", "df", "CV %", "F", "p"};
    // The P cell is built from a plain value, so an environment without a p gets an empty text
    // cell that keeps the row at seven cells.
    for (const EnvironmentAnalysis& a : met.analyses)
        draft.Add({T(a.name), N(Kind::Mean, a.mean), N(Kind::Square, a.errorMs), W(a.errorDf), N(Kind::Ratio, a.cv),
                   N(Kind::Ratio, a.F), a.p ? N(Kind::P, *a.p) : T("")});
    const ErrorHomogeneity& h = met.errorHomogeneity;
    // A chi-square that is set promises a p as well: `h.p` is dereferenced here without a test of
    // its own.
    if (h.chiSquare)
        table.notes.push_back("Bartlett's test of the environments' error mean squares: chi-square = " +
                              d(Kind::Ratio, *h.chiSquare) + " with " + d(Kind::Df, h.df) + " df, p = " + d.P(*h.p) +
                              "; a small p: the errors differ, and pooling them is questionable.");
    else
        table.notes.push_back("Bartlett's test of the environments' error mean squares cannot be made: " + h.whyNot +
                              ".");
    // The comparison is strict: a ratio of 3.2 brings the warning about the pooled error, while
    // exactly 3 still counts as usual.
    if (h.maxMinRatio)
        table.notes.push_back("The largest error mean square is " + d(Kind::Ratio, *h.maxMinRatio) +
                              " times the smallest" +
                              (*h.maxMinRatio > 3 ? ": more than 3, the usual limit for pooling the errors, so the "
                                                    "combined table's tests against the pooled error are questionable."
                                                  : " (pooling the errors is usual up to 3)."));
    return std::move(draft).Finish();
}

// The combined table's rows with environments fixed and the quasi-F's
// df, as columns appended to the variance table, whose rows are the
// analysis's table in its order.
void CombinedColumns(ResultTable& anova, const AccurateAnalysis& analysis, const Digits& d)
{
    // Takes a pointer to a member, so the same scan of the table serves both questions. One row
    // with the figure is enough to give the whole table the columns.
    const auto any = [&](auto member) {
        return std::any_of(analysis.table.begin(), analysis.table.end(),
                           [&](const SourceLine& line) { return (line.*member).has_value(); });
    };
    const bool quasi = any(&SourceLine::dfNum), fixed = any(&SourceLine::fFixed);
    // Headings and column types grow by the same number, as each heading needs its type; the rows
    // follow in the loop below.
    if (quasi) {
        anova.headers.insert(anova.headers.end(), {"df num", "df den"});
        anova.columns.insert(anova.columns.end(), 2, Column::Number);
    }
    if (fixed) {
        anova.headers.insert(anova.headers.end(), {"F fixed", "p fixed"});
        anova.columns.insert(anova.columns.end(), 2, Column::Number);
    }
    // Rows are matched to source lines by position alone, so the variance table must still be in
    // the analysis's order. The double bound stops at the shorter of the two.
    for (std::size_t i = 0; i < anova.rows.size() && i < analysis.table.size(); ++i) {
        const SourceLine& line = analysis.table[i];
        std::vector<std::string>& row = anova.rows[i];
        // Brings each row to the width the table had before the new columns. With both pairs added
        // and 10 headings now, that is 10 - 4 = 6 cells, and the four pushed below make 10. A
        // shorter row would otherwise have its new figures under the wrong headings.
        row.resize(anova.headers.size() - (quasi ? 2 : 0) - (fixed ? 2 : 0));
        if (quasi) {
            row.push_back(d(Kind::Df, line.dfNum));
            row.push_back(d(Kind::Df, line.dfDen));
        }
        if (fixed) {
            row.push_back(d(Kind::Ratio, line.fFixed));
            // The p is formatted from a plain value, so a row without one gets an empty string to
            // hold its place.
            row.push_back(line.pFixed ? d.P(*line.pFixed) : "");
        }
    }
    // A count of sites above 0 marks a trial with sites and years apart, whose tests have other
    // error terms than a trial with environments alone; the note has to name the right ones.
    anova.notes.push_back(analysis.multiEnvironment->sites > 0
                              ? "F and p: sites, years and blocks random, treatments fixed (McIntosh 1983); a "
                                "quasi-F on Satterthwaite's df (df num, df den) where no one row is the error."
                              : "F and p: environments random, treatments tested against their interaction with the "
                                "environments (Gomez and Gomez 1984).");
    if (fixed)
        anova.notes.push_back("F fixed, p fixed: each row against the POOLED ERROR, for environments taken as fixed.");
}

// Competition ranks (1, 2, 2, 4): rank 1 to the best, `better` saying which is.
template <typename Better>
std::vector<std::int64_t> Ranks(const std::vector<std::optional<double>>& values, Better better)
{
    // A rank of 0 stays with the values that are missing, since true ranks start at 1; the caller
    // shows it as an empty cell.
    std::vector<std::int64_t> ranks(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        ranks[i] = 1;
        // Adds one for each value strictly better than this one. Of 7, 5, 5 and 2 with the largest
        // best, each 5 has one better and ranks 2, and the 2 has three better and ranks 4.
        // `better` must be strict, or a value would count itself and its ties.
        for (const std::optional<double>& other : values)
            ranks[i] += other && better(*other, *values[i]) ? 1 : 0;
    }
    return ranks;
}

// Appends two tables, the statistics and then the ranks by them. Both list the treatments through
// the same `order`, so a treatment stands in the same row of each.
void StabilityTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const MultiEnvironment& met,
                     const Digits& d)
{
    const std::string treatment = Named(analysis, "treatments", "treatments");
    // In level order, or from the largest mean down as the means are listed.
    std::vector<std::size_t> order(met.stability.size());
    // Sorts indices and leaves `met.stability` alone, so the figures and the ranks can both be
    // looked up by level. The stable sort keeps treatments of equal mean in level order.
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (d.Options().byMean)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return met.stability[a].mean > met.stability[b].mean;
        });
    Draft figures(d);
    figures.table.name = "Stability";
    figures.table.title = "Stability of the treatments across the environments";
    figures.table.headers = {treatment,    "Mean",   "Slope",      "Slope SE", "p (slope 1)", "Deviation var.",
                             "p (dev.)",   "Ecovalence", "Shukla var.", "p (Shukla)", "Superiority"};
    // Turns a missing p into an empty cell, as the P cell needs a value.
    const auto p = [](const std::optional<double>& value) { return value ? N(Kind::P, *value) : T(""); };
    for (const std::size_t i : order) {
        const Stability& s = met.stability[i];
        figures.Add({T(s.name), N(Kind::Mean, s.mean), N(Kind::Ratio, s.slope), N(Kind::Ratio, s.slopeSe), p(s.slopeP),
                     N(Kind::Square, s.deviationVariance), p(s.deviationP), N(Kind::Square, s.ecovalence),
                     N(Kind::Square, s.shuklaVariance), p(s.shuklaP), N(Kind::Square, s.superiority)});
    }
    figures.table.notes = {
        "Slope (Finlay-Wilkinson, Eberhart-Russell): the regression of the treatment's cell means on the environment "
        "index (environment mean - grand mean); 1 is average response, above 1 a treatment that gains most in good "
        "environments; p tests slope = 1 by t on e - 2 df.",
        "Deviation var. (Eberhart-Russell): the regression's residual mean square less MSE / r; p by F on e - 2 and "
        "the pooled error's df; small is predictable.",
        "Ecovalence (Wricke): the treatment's share of the interaction's sum of squares of cell means; small is "
        "stable.",
        "Shukla var.: the treatment's unbiased share of the interaction variance; p by F against MSE / r on e - 1 and "
        "the pooled error's df.",
        "Superiority (Lin-Binns): the mean square distance from each environment's best cell mean, over 2e; small is "
        "close to the best everywhere."};
    tables.push_back(std::move(figures).Finish());

    Draft ranks(d);
    ranks.table.name = "Stability ranks";
    ranks.table.title = "Ranks of the treatments by mean and by each stability statistic";
    ranks.table.headers = {treatment, "Mean", "Slope", "Deviation var.", "Ecovalence", "Shukla var.", "Superiority"};
    // One list for each ranked statistic, in the order of the headings after the treatment. They
    // are filled in level order and not in `order`, because the rows below look the ranks up by
    // level.
    std::vector<std::vector<std::optional<double>>> columns(6);
    for (const Stability& s : met.stability) {
        columns[0].push_back(s.mean);
        // Ranked by distance from 1, the average response, and not by size: slopes of 0.75 and
        // 1.25 are both 0.25 away and share a rank. A missing slope stays missing, so it isn't
        // ranked.
        columns[1].push_back(s.slope ? std::optional<double>(std::fabs(*s.slope - 1)) : std::nullopt);
        columns[2].push_back(s.deviationVariance);
        columns[3].push_back(s.ecovalence);
        columns[4].push_back(s.shuklaVariance);
        columns[5].push_back(s.superiority);
    }
    // Only the mean, column 0, is better when larger; the loop ranks the others with the smallest
    // first.
    std::vector<std::vector<std::int64_t>> ranked{Ranks(columns[0], std::greater<double>())};
    for (std::size_t c = 1; c < columns.size(); ++c)
        ranked.push_back(Ranks(columns[c], std::less<double>()));
    for (const std::size_t i : order) {
        std::vector<Cell> row{T(met.stability[i].name)};
        // The 0 that Ranks leaves for a missing statistic becomes an empty cell here.
        for (const std::vector<std::int64_t>& column : ranked)
            row.push_back(column[i] > 0 ? W(column[i]) : T(""));
        ranks.Add(std::move(row));
    }
    ranks.table.notes.push_back("Rank 1: the largest mean, the slope closest to 1, the smallest of each other "
                                "statistic; tied figures share the better rank.");
    tables.push_back(std::move(ranks).Finish());
}

// Axes are counted from 0 in the code and from 1 in the tables: k = 0 gives IPCA1. Both AMMI
// tables use this, so their names agree.
std::string AxisName(std::size_t k)
{
    return "IPCA" + std::to_string(k + 1);
}

// Appends the table of axes and then the scores. The first lists every axis of the model, the
// second no more than two, and its note about signs refers back to the first.
void AmmiTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const MultiEnvironment& met,
                const Digits& d)
{
    Draft axes(d);
    axes.table.name = "AMMI axes";
    axes.table.title = "AMMI: the treatments x environments interaction of the cell means by axes";
    axes.table.headers = {"Axis", "Singular value", "SS", "df", "MS", "F", "p", "% of interaction"};
    for (std::size_t k = 0; k < met.ammi.axes.size(); ++k) {
        const InteractionAxis& a = met.ammi.axes[k];
        axes.Add({T(AxisName(k)), N(Kind::Ratio, a.singularValue), N(Kind::Square, a.ss), W(a.df),
                  N(Kind::Square, a.ms), N(Kind::Ratio, a.F), a.p ? N(Kind::P, *a.p) : T(""),
                  N(Kind::Ratio, a.percent)});
    }
    axes.table.notes = {"SS: blocks times the squared singular value; df by Gollob (t + e - 1 - 2k); F against the "
                        "pooled error.",
                        "Each axis's sign makes its environment score of largest absolute value positive."};
    tables.push_back(std::move(axes).Finish());

    // The scores of the AMMI1 and AMMI2 biplots: the first two axes.
    const std::size_t shown = std::min<std::size_t>(2, met.ammi.axes.size());
    Draft scores(d);
    scores.table.name = "AMMI scores";
    scores.table.title = "AMMI scores on the first axes";
    scores.table.headers = {"Level", "Of", "Mean"};
    for (std::size_t k = 0; k < shown; ++k)
        scores.table.headers.push_back(AxisName(k));
    // These name the factor a level belongs to, in the column "Of", so the fallback words are
    // singular where the headings elsewhere use the plural.
    const std::string treatment = Named(analysis, "treatments", "treatment"),
                      environment = Named(analysis, "environments", "environment");
    // Treatments and environments go through the same steps into one table. `s` holds one level's
    // scores by axis and must have at least `shown` of them.
    const auto add = [&](const std::string& label, const std::string& of, double mean, const std::vector<double>& s) {
        std::vector<Cell> row{T(label), T(of), N(Kind::Mean, mean)};
        for (std::size_t k = 0; k < shown; ++k)
            row.push_back(N(Kind::Ratio, s[k]));
        scores.Add(std::move(row));
    };
    // Names, means and scores come from separate vectors matched by level, so `treatments`,
    // `stability` and `treatmentScores` must share one order; the same holds for the environments'
    // three below.
    for (std::size_t i = 0; i < met.treatments.size(); ++i)
        add(met.treatments[i], treatment, met.stability[i].mean, met.ammi.treatmentScores[i]);
    for (std::size_t j = 0; j < met.environments.size(); ++j)
        add(met.environments[j], environment, met.analyses[j].mean, met.ammi.environmentScores[j]);
    scores.table.notes.push_back("Treatments' scores u sqrt(lambda), environments' v sqrt(lambda), with the axes' "
                                 "signs above.");
    tables.push_back(std::move(scores).Finish());
}

ResultTable WhichWonWhereTable(const AccurateAnalysis& analysis, const MultiEnvironment& met, const Digits& d)
{
    const Gge& gge = met.gge;
    Draft draft(d);
    ResultTable& table = draft.table;
    table.name = "Which won where";
    std::string axes;
    // The biplot has two axes, so any further shares are passed over. Two shares are joined by
    // "and", each with its own percent sign.
    for (std::size_t k = 0; k < gge.percent.size() && k < 2; ++k)
        axes += (k == 0 ? "" : " and ") + d(Kind::Ratio, gge.percent[k]) + " %";
    table.title = "Which won where in the GGE biplot";
    table.headers = {Named(analysis, "environments", "environments"), "Winner"};
    for (const WhichWonWhere::Winner& w : gge.whichWonWhere.winners)
        draft.Add({T(w.environment), T(w.winner)});
    std::string vertices;
    // The names are joined in the order given, because the note calls that order counterclockwise;
    // sorting them would lose the polygon.
    for (const std::string& v : gge.whichWonWhere.vertices)
        vertices += (vertices.empty() ? "" : ", ") + v;
    table.notes = {"Axes 1 and 2 hold " + axes + " of the sum of squares of treatments and interaction.",
                   "The polygon's vertices (counterclockwise): " + vertices + ".",
                   "The winner has the largest inner product of its scores with the environment's on the biplot's "
                   "two axes (the environment-centred cell means, symmetric scaling; each axis's sign makes its "
                   "environment score of largest absolute value positive)."};
    return std::move(draft).Finish();
}

}  // namespace

// Changes tables the shared writer has already made and then appends its own at the end. The
// variance table, and the cell means that the later ones are to follow, must therefore be in
// `tables` before this call.
void MultiEnvironmentTables(std::vector<ResultTable>& tables, const AccurateAnalysis& analysis, const Digits& d)
{
    if (!analysis.multiEnvironment)
        return;
    const MultiEnvironment& met = *analysis.multiEnvironment;
    // The variance table is found by its exact name, so renaming it where it is made would drop
    // both the combined columns and the table of environments.
    const auto anova = std::find_if(tables.begin(), tables.end(),
                                    [](const ResultTable& table) { return table.name == "Variance analysis"; });
    if (anova != tables.end()) {
        anova->title = "Combined analysis of variance of " + AnalysedResponse(analysis) + " across the environments";
        CombinedColumns(*anova, analysis, d);
        // Comes last in this block because the insertion invalidates `anova`: the title and
        // columns have to be finished through it first. The new table takes its place, and the
        // variance table moves one further down.
        tables.insert(anova, EnvironmentsTable(analysis, met, d));
    }
    // Stability comes first, then AMMI, then the winners, each added at the end of the vector, so
    // the order of these calls is the order the reader sees.
    StabilityTables(tables, analysis, met, d);
    AmmiTables(tables, analysis, met, d);
    tables.push_back(WhichWonWhereTable(analysis, met, d));
}

}  // namespace orvane::model::detail
