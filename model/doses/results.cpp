/*
 * Gathers the dose and covariance analyses that the options ask for and hangs them on an accurate
 * analysis already made. The list of dose factors is settled first, then each factor is analysed
 * in turn, and the covariance analysis comes last. Failures split two ways: what the user asked
 * for by name throws, while a factor picked by its labels leaves a warning on the analysis passed
 * in.
 */
#include "model/doses/results.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "designs/catalogue.h"

namespace orvane::model::doses {
namespace {

// The factors analysed as doses: those named, and each other whose labels
// the user gave are all distinct numbers. Blocks, rows and columns are
// places, never doses, whatever their labels; a factor of more doses than
// the curves take is told, not analysed.
std::vector<std::string> DoseFactorsOf(AccurateAnalysis& analysis, const FurtherOptions& options)
{
    // Named factors come first and skip the tests below, so one that cannot be analysed fails in
    // AnalyseDoses and not here.
    std::vector<std::string> chosen = options.doseFactors;
    for (const FactorAnalysis& factor : analysis.factors) {
        // The search of chosen keeps a named factor from being analysed twice.
        if (std::find(chosen.begin(), chosen.end(), factor.name) != chosen.end() ||
            std::find(analysis.labelledFactors.begin(), analysis.labelledFactors.end(), factor.name) ==
                analysis.labelledFactors.end() ||
            factor.name == factor_names::kBlocks || factor.name == factor_names::kRows ||
            factor.name == factor_names::kColumns)
            continue;
        std::vector<std::string> labels;
        for (const LevelSummary& level : factor.levels)
            labels.push_back(level.label);
        if (!NumericLevels(factor.name, labels, options.decimalComma))
            continue;
        // Tested after NumericLevels, so that a factor with many text labels brings no warning.
        if (labels.size() > kMostDoses) {
            analysis.warnings.push_back("the labels of " + factor.name + " are numbers, but its " +
                                        std::to_string(labels.size()) + " levels are more doses than the " +
                                        std::to_string(kMostDoses) + " the response curves take: no dose analysis");
            continue;
        }
        chosen.push_back(factor.name);
    }
    return chosen;
}

}  // namespace

std::shared_ptr<const std::vector<double>> CovariateValues(const std::string& column,
                                                           const std::vector<std::string>& cells,
                                                           const std::vector<std::int64_t>& rows, bool decimalComma)
{
    // The loop indexes rows by the count of cells, so a shorter rows would be read past its end.
    if (cells.size() != rows.size())
        throw std::logic_error("a covariate's cells and rows differ in number");
    auto values = std::make_shared<std::vector<double>>(cells.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Each cell is read alone, with its own row for the error. Cells 1.5, x, 2 with rows 3, 0,
        // 5 give 1.5, NaN, 2: the x is never read.
        if (rows[i] != 0)
            (*values)[i] = ReadCovariate(column, {cells[i]}, rows[i], decimalComma).front();
    }
    return values;
}

std::shared_ptr<const DoseResults> AnalyseDoseOptions(AccurateAnalysis& analysis, const ModelInputs& inputs)
{
    const FurtherOptions& options = inputs.options;
    DoseResults results;
    for (const std::string& factor : DoseFactorsOf(analysis, options)) {
        try {
            // One call per factor, so that a ModelError loses that factor alone; it is thrown
            // before anything of the factor reaches results.
            for (DoseAnalysis& dose : AnalyseDoses(analysis, {factor}, false, options.priceRatio,
                                                   options.decimalComma, inputs.checkpoint))
                results.doses.push_back(std::move(dose));
        } catch (const ModelError& error) {
            // A factor taken for doses unasked costs the other analyses nothing.
            if (std::find(options.doseFactors.begin(), options.doseFactors.end(), factor) !=
                options.doseFactors.end())
                throw;
            analysis.warnings.push_back("the dose analysis of " + factor + " could not be made: " + error.what());
        }
    }
    // No catch here: a ModelError from the covariance analysis ends the whole call, dose results
    // included.
    if (options.covariateValues) {
        // The covariance analysis adjusts the responses as read.
        if (!options.transform.empty())
            throw ModelError("the covariance analysis is of the data as read; it takes no transformation (" +
                             options.transform + ")");
        results.covariance = AnalyseCovariance(inputs, *options.covariateValues,
                                               options.covariate.empty() ? "covariate" : options.covariate);
        analysis.warnings.insert(analysis.warnings.end(), results.covariance->warnings.begin(),
                                 results.covariance->warnings.end());
    }
    // Null even where warnings were added above, so those must be read from the analysis.
    if (results.doses.empty() && !results.covariance)
        return nullptr;
    return std::make_shared<const DoseResults>(std::move(results));
}

}  // namespace orvane::model::doses
