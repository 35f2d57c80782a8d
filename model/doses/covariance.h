// Analysis of covariance of the complete, block and two-factor designs: the
// responses adjusted by least squares for one measured covariate with a
// common slope. Standard C++ and Eigen only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/model.h"

namespace orvane::model::doses {

// The treatment × covariate interaction: whether one slope fits every
// treatment (in the two-factor designs, every cell).
struct EqualSlopes {
    double F = 0;
    std::int32_t dfNum = 0, dfDen = 0;
    double p = 1;
};

struct CovarianceAnalysis {
    std::string covariate;     // its name, as the caller gave it
    double covariateMean = 0;  // over the observed responses' units; the adjusted means are at it
    double slope = 0, slopeSe = 0, slopeP = 1;  // t test on the error's df
    std::optional<EqualSlopes> equalSlopes;     // none where no df is left for it
    // The design's rows as in its own table, each adjusted for every other
    // term and the covariate (Type III, sum-to-zero effects), then COVARIATE
    // (adjusted for the design), ERROR with one df fewer than without the
    // covariate, and TOTAL where the design's table has one.
    std::vector<SourceLine> table;
    // Each compared factor with its levels' means adjusted to covariateMean,
    // averaged with equal weights over the other factors (as emmeans), their
    // standard errors in LevelSummary::se, meanCovariance set and every
    // pairwise comparison made on them at the inputs' FurtherOptions.
    std::vector<FactorAnalysis> factors;
    std::vector<std::string> warnings;
};

// The designs this analysis takes.
bool TakesCovariate(std::string_view design);

// The covariance analysis of inputs (design, sizes, values and labels as
// for Analyse) with one covariate value per value, in the same order. A
// lost response (NaN) leaves its unit out. Throws ModelError for another
// design, sizes that do not fit the values, a covariate value that is not
// finite (naming its position), a constant covariate, or one confounded
// with the design's factors. The responses are taken as given: the
// inputs' transformation is not applied.
CovarianceAnalysis AnalyseCovariance(const ModelInputs& inputs, std::span<const double> covariate,
                                     const std::string& covariateName = "covariate");

// A table's column of covariate cells read as numbers (ReadNumber);
// throws ModelError naming the column, the row (1-based, `firstRow` for the
// first cell) and the cell that is not a finite number.
std::vector<double> ReadCovariate(const std::string& column, const std::vector<std::string>& cells,
                                  std::int64_t firstRow = 1, bool decimalComma = false);

}  // namespace orvane::model::doses
