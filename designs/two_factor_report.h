// The report that the two two-factor designs share: the sizes line, the means
// tables of both factors, the effect sizes of the interactions and the
// factors, and the significance testing with its LSD tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "designs/common.h"
#include "stats/cores.h"
#include "stats/report.h"

namespace orvane {

// The levels of one factor as its means table and pairwise tables see them.
struct FactorLevels {
    std::int32_t k;      // levels
    std::int32_t count;  // observations behind each mean
    std::vector<float> mean, variance;
};

// The sizes of a run and the counts formed from them. Sizes whose counts do
// not fit 32 bits stop the run before its first line.
struct TwoFactorSizes {
    explicit TwoFactorSizes(const std::vector<std::int32_t>& sizes);
    std::int32_t n, m, r;  // levels of factor A, levels of factor B, replications (blocks)
    std::int32_t nm;       // level combinations
    std::int32_t mr, nr;   // observations per A level, per B level
    std::int32_t count;    // n·m·r

    // The levels of each factor, means and variances still 0.
    FactorLevels LevelsOfA() const;
    FactorLevels LevelsOfB() const;
};

// Why a factor with a single level stops the run: its mean square divides by 0.
extern const char* const kOneLevelOfA;
extern const char* const kOneLevelOfB;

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

// The level variances of both factors from their means, over the
// observations value(i, j, k) of A level i, B level j and replication k. A
// level's sum runs over the other factor's levels and the replications, the
// replications innermost unless `replicationsOutermost`.
template <class Value>
void FactorVariances(Cores& cores, FactorLevels& A, FactorLevels& B, std::int32_t r, bool replicationsOutermost, Value value)
{
    const auto over = [&](std::int32_t others, auto cell) {
        return [&, others, cell](auto add) {
            for (std::int32_t outer = 1; outer <= (replicationsOutermost ? r : others); ++outer)
                for (std::int32_t inner = 1; inner <= (replicationsOutermost ? others : r); ++inner)
                    add(replicationsOutermost ? cell(inner, outer) : cell(outer, inner));
        };
    };
    // The levels of A and then of B as one run of indices, on every core.
    cores.ForEachIndex(1, static_cast<std::int64_t>(A.k) + B.k, [&](std::int64_t index) {
        if (index <= A.k) {
            const auto i = static_cast<std::int32_t>(index);
            A.variance[i] = SampleVariance(
                A.mean[i], A.count, over(B.k, [&, i](std::int32_t j, std::int32_t k) { return value(i, j, k); }));
        } else {
            const auto j = static_cast<std::int32_t>(index - A.k);
            B.variance[j] = SampleVariance(
                B.mean[j], B.count, over(A.k, [&, j](std::int32_t i, std::int32_t k) { return value(i, j, k); }));
        }
    });
}

// The p values of the interactions, factor A, factor B and then the blocks,
// and eta squared of the three effects from their F ratios.
void TestEffects(TwoFactorResults& v);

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
