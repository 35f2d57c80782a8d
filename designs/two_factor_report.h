// The report that the two two-factor designs share: the sizes line, the means
// tables of both factors, the effect sizes of the interactions and the
// factors, and the significance testing with its LSD tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stats/report.h"

namespace orvane {

// The levels of one factor as its means table and pairwise tables see them.
struct FactorLevels {
    std::int32_t k;      // levels
    std::int32_t count;  // observations behind each mean
    std::vector<float> mean, variance;
};

// A source of the table of variance analysis with its F test. eta stays 0 for
// blocks, which get no effect size.
struct TestedSource {
    float SS = 0;
    std::int32_t df = 0;
    float MS = 0, F = 0, p = 0, eta = 0;
};

struct TwoFactorResults {
    std::optional<TestedSource> block;  // the first row in the randomized-block layout
    TestedSource A, B, AB;
    float SSE = 0;
    std::int32_t dfE = 0;
    float MSE = 0;
    float SST = 0;
    std::int32_t dfT = 0;
};

// Eta squared from an effect's F: df·F / (df·F + dfE).
float EtaSquared(std::int32_t df, float F, std::int32_t dfE);

// The rule under the echo and the line stating the sizes.
void SizesLine(Report& report, const std::string& Q, std::int32_t n, std::int32_t m, std::int32_t r);

// The means and variances of the levels of factor A, then of factor B.
void FactorMeansTables(Report& report, const std::string& Q, const FactorLevels& A, const FactorLevels& B);

// Eta squared of the interactions and of each factor; the Cohen's d table of
// a factor only when the interaction effect stays below the threshold and
// the factor's reaches it.
void TwoFactorEffectSizes(Report& report, const std::string& Q, const TwoFactorResults& v, float threshold,
                          const FactorLevels& A, const FactorLevels& B);

// The table of variance analysis; the LSD tests of a significant factor only
// when the interactions are not significant. The LSD sort reorders the means.
void TwoFactorSignificance(Report& report, const std::string& Q, const TwoFactorResults& v, float alpha,
                           FactorLevels& A, FactorLevels& B);

}  // namespace orvane
