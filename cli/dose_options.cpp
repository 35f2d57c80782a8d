#include "cli/dose_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "designs/catalogue.h"
#include "model/doses/contrasts.h"
#include "model/doses/covariance.h"
#include "model/doses/results.h"
#include "stats/shown_text.h"

namespace orvane::cli {
namespace {

constexpr std::size_t kShownName = 200;

// The designs the covariance analysis takes, by their titles.
std::string CovariateDesigns()
{
    std::string titles;
    std::vector<std::string> taking;
    for (const DesignInfo& design : Designs()) {
        if (model::doses::TakesCovariate(design.id))
            taking.push_back(std::string(design.id));
    }
    for (std::size_t i = 0; i < taking.size(); ++i)
        titles += (i == 0 ? "" : i + 1 == taking.size() ? " and " : ", ") + taking[i];
    return titles;
}

}  // namespace

void AddDoseOptions(CLI::App& command, std::string_view design, DoseOptions& options)
{
    command
        .add_option("--dose", options.doses,
                    "take the factor (its table column, or its name: treatments, A, B, ...) for doses: polynomial "
                    "contrasts and response curves in the further analyses; a factor whose labels are all numbers "
                    "is taken without it (repeatable)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command
        .add_option("--price-ratio", options.priceRatio,
                    "the input's price per unit over the product's, for the response curves' economic optimum dose")
        ->check([](const std::string& text) -> std::string {
            const std::optional<double> value = model::doses::ReadNumber(text);
            return value && *value > 0 ? "" : "not a positive number: " + text;
        });
    // The designs that take a covariate name its column as a table role.
    if (!model::doses::TakesCovariate(design)) {
        const std::string refusal = "the covariance analysis (--covariate) takes the " + CovariateDesigns() +
                                    " designs, not the " + std::string(design) + " design";
        // Kept out of the help, where the design has no such column.
        command.add_option("--covariate", "the table's column of a covariate (not in this design)")
            ->check([refusal](const std::string&) { return refusal; })
            ->group("");
    }
}

void SetDoseOptions(model::FurtherOptions& further, const DoseOptions& options,
                    const std::vector<model::LevelLabels>& labels,
                    const std::optional<import::MeasuredColumn>& covariate, bool decimalComma)
{
    further.decimalComma = decimalComma;
    if (!options.priceRatio.empty())
        further.priceRatio = model::doses::ReadNumber(options.priceRatio);
    for (const std::string& named : options.doses) {
        const auto given = std::find_if(labels.begin(), labels.end(), [&](const model::LevelLabels& factor) {
            return factor.column == named || factor.factor == named;
        });
        if (given != labels.end() && (given->factor == factor_names::kBlocks || given->factor == factor_names::kRows ||
                                      given->factor == factor_names::kColumns))
            throw InputError("--dose " + ShownText(named, kShownName) +
                             ": the plots' places (blocks, rows, columns) are no doses; name a treatment factor");
        if (given != labels.end()) {
            // Refused before the report: labels that are not doses, named.
            model::doses::DoseLevels(given->column.empty() ? given->factor : given->column, given->labels,
                                     decimalComma);
            further.doseFactors.push_back(given->factor);
            continue;
        }
        using namespace factor_names;
        const std::string_view factors[] = {kTreatments, kA, kB, kMainTreatments, kSubTreatments, kSubSubTreatments};
        if (std::find(std::begin(factors), std::end(factors), named) == std::end(factors)) {
            std::string known;
            for (const model::LevelLabels& factor : labels)
                known += (known.empty() ? "" : ", ") + (factor.column.empty() ? factor.factor : factor.column);
            throw InputError("--dose " + ShownText(named, kShownName) + ": no factor of the run has that name" +
                             (known.empty() ? std::string(" (treatments, A, B, main-treatments, ...)")
                                            : " (the table's factors: " + known + ")"));
        }
        further.doseFactors.push_back(named);
    }
    if (!covariate)
        return;
    if (!further.transform.empty())
        throw InputError("--covariate adjusts the data as read: it takes no --transform");
    further.covariate = covariate->name;
    further.covariateValues =
        model::doses::CovariateValues(covariate->name, covariate->cells, covariate->rows, covariate->decimalComma);
}

}  // namespace orvane::cli
