// Orthogonal polynomial contrasts of a factor whose levels are doses
// (rates, depths, amounts): the linear, quadratic and cubic parts of the
// treatments' variation and what they leave unexplained. Standard C++ and
// Eigen only.
//
// A caller names a dose factor by giving its level values, one per level in
// level order, as a DoseFactor: DoseLevels reads them from the levels' labels
// (refusing a label that is not a number, or repeats another's value, by
// name), NumericLevels says whether labels can be read so at all, which is
// how a factor is taken for a dose without being named. Only labels the user
// gave count: a factor's default labels are its level numbers, which say
// nothing of the spacing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/model.h"

namespace orvane::model::doses {

struct DoseFactor {
    std::string factor;          // as in FactorAnalysis::name
    std::vector<double> values;  // one per level, in level order, no two equal
};

// The level values read from labels (surrounding blanks ignored; the
// decimal separator a comma where the table's numbers have one). Throws
// ModelError naming the factor and the label that is not a finite number,
// or the two labels of equal value.
DoseFactor DoseLevels(const std::string& factor, const std::vector<std::string>& labels,
                      bool decimalComma = false);

// The same, or nothing where some label is not a number or two are equal.
std::optional<DoseFactor> NumericLevels(const std::string& factor, const std::vector<std::string>& labels,
                                        bool decimalComma = false);

// The number a table's cell or a label holds, or nothing: finite numbers
// only, blanks around it ignored. With decimalComma a comma is the decimal
// separator and a point is refused; without, a comma is refused, so that
// "1,000" is never read as 1 or as 1000.
std::optional<double> ReadNumber(std::string_view text, bool decimalComma = false);

// The orthogonal polynomial coefficients of degree 1 to min(k - 1, 3) for
// the level values, each of unit length: R's contr.poly(k, scores = values).
std::vector<std::vector<double>> PolynomialCoefficients(std::span<const double> values);

struct PolynomialContrast {
    std::string name;                   // "linear", "quadratic", "cubic"
    std::vector<double> coefficients;   // by level
    double ss = 0;
    std::int32_t df = 1;
    std::optional<double> F, p;         // none where the error has no df or no variance
};

// What the contrasts leave of the factor's variation.
struct LackOfFit {
    double ss = 0;
    std::int32_t df = 0;
    std::optional<double> F, p;
};

struct PolynomialContrasts {
    std::vector<PolynomialContrast> contrasts;
    std::optional<LackOfFit> lackOfFit;  // none where the contrasts take every df of the factor
};

// The contrasts of one factor's level means against the error the factor
// carries (errorMs, errorDf). Where its means rest on unequal information
// (meanCovariance) each contrast's sum of squares is L² / Var(L)·errorMs and
// the lack of fit is the joint test of the remaining contrasts. Throws
// ModelError where the values do not match the levels.
PolynomialContrasts ContrastsOf(const FactorAnalysis& factor, const DoseFactor& dose);

// The same from given means, each of variance errorMs / count.
PolynomialContrasts ContrastsOfMeans(std::span<const double> means, double count, std::span<const double> values,
                                     double errorMs, std::int32_t errorDf);

struct ContrastsWithin {
    std::string level;  // the other factor's label
    PolynomialContrasts contrasts;
};

// In a two-factor design, the contrasts of the dose factor within each level
// of the other, from the cell means (each the mean of `cellCount`
// observations) and the error of the interaction's stratum. The dose factor
// is the cells' row factor when cells.rowFactor is dose.factor, else their
// column factor.
std::vector<ContrastsWithin> ContrastsWithinLevels(const CellMeans& cells, const DoseFactor& dose, double cellCount,
                                                   double errorMs, std::int32_t errorDf);

}  // namespace orvane::model::doses
