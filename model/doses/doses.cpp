/*
 * Runs the dose analyses for those factors of a finished analysis whose levels are doses.
 * AnalyseDoses first checks the requested names, then takes the factors in the analysis's order,
 * turns their labels into doses and gathers contrasts, contrasts within the other factor's levels
 * and response curves. Within supplies the middle part, or an empty list where it does not apply.
 */
#include "model/doses/doses.h"

#include <algorithm>

namespace orvane::model::doses {
namespace {

std::vector<ContrastsWithin> Within(const AccurateAnalysis& analysis, const FactorAnalysis& factor,
                                    const DoseFactor& dose)
{
    if (!analysis.interaction || !analysis.lost.empty())
        return {};
    const CellMeans& cells = *analysis.interaction;
    // The dose factor may be either side of the cell table; the other side supplies the levels to
    // test within.
    const bool rows = cells.rowFactor == factor.name;
    if (!rows && cells.columnFactor != factor.name)
        return {};
    const auto interaction = std::find_if(analysis.table.begin(), analysis.table.end(), [](const SourceLine& line) {
        return line.source.find("INTERACTIONS") != std::string::npos;
    });
    // Within a level of the other factor, the dose's contrasts are tested
    // against the interaction's error only where that is the dose's own.
    if (interaction == analysis.table.end() || interaction->error != factor.error)
        return {};
    const std::size_t others = rows ? cells.columnLabels.size() : cells.rowLabels.size();
    // The count per dose level is shared evenly among the other factor's levels: 12 over 3 gives 4
    // per cell. An uneven count, such as 10 over 3, yields no contrasts.
    if (others == 0 || factor.count % static_cast<std::int32_t>(others) != 0)
        return {};
    return ContrastsWithinLevels(cells, dose, factor.count / static_cast<double>(others), factor.errorMs,
                                 factor.errorDf);
}

}  // namespace

std::vector<DoseAnalysis> AnalyseDoses(const AccurateAnalysis& analysis, const std::vector<std::string>& named,
                                       bool automatic, std::optional<double> priceRatio, bool decimalComma,
                                       const std::function<void()>& checkpoint)
{
    // The names are checked before any fitting, so a misspelt one fails at once and the message
    // lists the factors that could be meant.
    for (const std::string& name : named)
        if (std::none_of(analysis.factors.begin(), analysis.factors.end(),
                         [&name](const FactorAnalysis& factor) { return factor.name == name; })) {
            std::string known;
            for (const FactorAnalysis& factor : analysis.factors)
                known += (known.empty() ? "" : ", ") + factor.name;
            throw ModelError("the dose factor " + name + " is not among the factors compared (" + known + ")");
        }
    std::vector<DoseAnalysis> doses;
    for (const FactorAnalysis& factor : analysis.factors) {
        std::vector<std::string> labels;
        std::vector<double> means;
        for (const LevelSummary& level : factor.levels) {
            labels.push_back(level.label);
            means.push_back(level.mean);
        }
        std::optional<DoseFactor> dose;
        // A factor asked for by name takes this branch even when automatic is set, so its labels
        // are held to the stricter reading.
        if (std::find(named.begin(), named.end(), factor.name) != named.end())
            dose = DoseLevels(factor.name, labels, decimalComma);
        else if (automatic && std::find(analysis.labelledFactors.begin(), analysis.labelledFactors.end(),
                                        factor.name) != analysis.labelledFactors.end())
            dose = NumericLevels(factor.name, labels, decimalComma);
        // Reached without doses by factors neither named nor eligible, and by labelled ones whose
        // labels are not usable as doses.
        if (!dose)
            continue;
        DoseAnalysis result{*dose, ContrastsOf(factor, *dose), Within(analysis, factor, *dose),
                            FitResponseCurves(factor.name, dose->values, means, priceRatio, checkpoint)};
        doses.push_back(std::move(result));
    }
    return doses;
}

}  // namespace orvane::model::doses
