// The command line's doses and covariate: --dose, --price-ratio and, where
// the design cannot take one, the refusal of --covariate (whose column the
// designs that take it name as a table role).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/table.h"
#include "model/model.h"

namespace CLI {
class App;
}  // namespace CLI

namespace orvane::cli {

struct DoseOptions {
    std::vector<std::string> doses;  // factors by their table column or their name
    std::string priceRatio;          // as typed; empty for none
};

void AddDoseOptions(CLI::App& command, std::string_view design, DoseOptions& options);

// The options into the further analyses': the dose factors by their
// model's names, the price ratio, and the covariate's values in reading
// order. Throws InputError for a --dose that names no factor of the run and
// for a covariate with a transformation, model::ModelError for a dose
// factor whose labels are not doses or a covariate cell that is not a
// number (naming its row).
void SetDoseOptions(model::FurtherOptions& further, const DoseOptions& options,
                    const std::vector<model::LevelLabels>& labels,
                    const std::optional<import::MeasuredColumn>& covariate, bool decimalComma);

}  // namespace orvane::cli
