// The dose analyses of one accurate analysis: for each dose factor its
// polynomial contrasts, those within the other factor's levels and its
// response curves, in one call. Standard C++ only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/doses/contrasts.h"
#include "model/doses/response_curves.h"
#include "model/model.h"

namespace orvane::model::doses {

struct DoseAnalysis {
    DoseFactor dose;
    PolynomialContrasts contrasts;
    // Where the analysis has cell means with the dose factor, the other
    // factor's levels, and the interaction is tested against the dose
    // factor's own error; empty otherwise and where values were lost.
    std::vector<ContrastsWithin> within;
    std::vector<ResponseCurve> curves;  // fitted to FactorAnalysis::levels' means
};

// The factors named (as FactorAnalysis::name), whose labels must all be
// distinct numbers, and, with `automatic`, every other factor whose labels
// the user gave (AccurateAnalysis::labelledFactors) that are so, in the
// analysis's order of factors. Throws ModelError naming a factor the
// analysis does not compare, or a label that is not a dose.
// `decimalComma` as for DoseLevels.
std::vector<DoseAnalysis> AnalyseDoses(const AccurateAnalysis& analysis, const std::vector<std::string>& named,
                                       bool automatic, std::optional<double> priceRatio = std::nullopt,
                                       bool decimalComma = false, const std::function<void()>& checkpoint = {});

}  // namespace orvane::model::doses
