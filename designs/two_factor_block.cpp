// Two-factor randomized complete block design: the n·m combinations of
// factor A's n levels and factor B's m levels, each observed once in each of
// r blocks.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/common.h"
#include "speed/reading.h"
#include "designs/two_factor_report.h"
#include "stats/text.h"

namespace orvane {
namespace {

using Sizes = TwoFactorSizes;

// X row of combination (i, j).
std::int32_t Row(const Sizes& s, std::int32_t i, std::int32_t j)
{
    return (i - 1) * s.m + j;
}

struct CombinationTotals {
    std::vector<float> TC;
    float G = 0, SX2 = 0, STC2 = 0, SK2 = 0;
};

// Combination by combination, answering a window's Cancel between them: the
// loop may hold the run's every value.
CombinationTotals CombinationAndBlockTotals(const Table& X, const Sizes& s, const Report& report)
{
    CombinationTotals t{Array<float>(s.nm)};
    std::vector<float> TK = Array<float>(s.r);
    for (std::int32_t c = 1; c <= s.nm; ++c) {
        report.StopIfCancelled();
        for (std::int32_t k = 1; k <= s.r; ++k) {
            t.TC[c] = Store(static_cast<ext>(t.TC[c]) + X(c, k));
            TK[k] = Store(static_cast<ext>(TK[k]) + X(c, k));
            t.SX2 = Store(static_cast<ext>(t.SX2) + static_cast<ext>(X(c, k)) * X(c, k));
        }
        t.G = Store(static_cast<ext>(t.G) + t.TC[c]);
        t.STC2 = Store(static_cast<ext>(t.STC2) + static_cast<ext>(t.TC[c]) * t.TC[c]);
    }
    for (std::int32_t k = 1; k <= s.r; ++k)
        t.SK2 = Store(static_cast<ext>(t.SK2) + static_cast<ext>(TK[k]) * TK[k]);
    return t;
}

// Blocks and error come out of the combinations' totals alone, before the
// factors are split apart.
struct BlocksAndError {
    TwoFactorResults v;
    float C, SSTR;
};

BlocksAndError BlockAndErrorSquares(const Sizes& s, const CombinationTotals& t)
{
    BlocksAndError b{};
    TwoFactorResults& v = b.v;
    v.block.emplace();
    b.C = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.SST = Store(static_cast<ext>(t.SX2) - b.C);
    v.block->SS = Store(Div(t.SK2, s.nm) - b.C);
    b.SSTR = Store(Div(t.STC2, s.r) - b.C);
    v.SSE = Store(static_cast<ext>(v.SST) - v.block->SS - b.SSTR);

    v.dfT = s.count - 1;
    v.block->df = s.r - 1;
    v.dfE = CountProduct(s.nm - 1, s.r - 1);
    v.A.df = s.n - 1;
    v.B.df = s.m - 1;
    v.AB.df = CountProduct(s.n - 1, s.m - 1);

    v.block->MS = Store(Div(v.block->SS, v.block->df,
                            "with 1 replication the blocks and the error have 0 degrees of freedom: at least 2 "
                            "replications (blocks) are needed"));
    v.MSE = Store(Div(v.SSE, v.dfE,
                      "with 1 level of each factor the error has 0 degrees of freedom: at least 2 combinations of "
                      "the factors' levels are needed"));
    return b;
}

struct FactorTotals {
    FactorLevels A, B;
    float SA2 = 0, SB2 = 0;
};

FactorTotals LevelTotals(const Sizes& s, const CombinationTotals& t)
{
    FactorTotals f{s.LevelsOfA(), s.LevelsOfB()};
    std::vector<float> TA = Array<float>(s.n);
    std::vector<float> TB = Array<float>(s.m);
    for (std::int32_t i = 1; i <= s.n; ++i) {
        for (std::int32_t j = 1; j <= s.m; ++j) {
            TA[i] = Store(static_cast<ext>(TA[i]) + t.TC[Row(s, i, j)]);
            TB[j] = Store(static_cast<ext>(TB[j]) + t.TC[Row(s, i, j)]);
        }
        f.SA2 = Store(static_cast<ext>(f.SA2) + static_cast<ext>(TA[i]) * TA[i]);
    }
    for (std::int32_t j = 1; j <= s.m; ++j)
        f.SB2 = Store(static_cast<ext>(f.SB2) + static_cast<ext>(TB[j]) * TB[j]);
    for (std::int32_t i = 1; i <= s.n; ++i)
        f.A.mean[i] = Store(Div(TA[i], s.mr));
    for (std::int32_t j = 1; j <= s.m; ++j)
        f.B.mean[j] = Store(Div(TB[j], s.nr));
    return f;
}

void LevelVariances(Cores& cores, const Table& X, const Sizes& s, FactorTotals& f)
{
    FactorVariances(cores, f.A, f.B, s.r, true,
                    [&](std::int32_t i, std::int32_t j, std::int32_t k) { return X(Row(s, i, j), k); });
}

void FactorTests(const Sizes& s, const FactorTotals& f, BlocksAndError& b)
{
    TwoFactorResults& v = b.v;
    v.A.SS = Store(Div(f.SA2, s.mr) - b.C);
    v.A.MS = Store(Div(v.A.SS, v.A.df, kOneLevelOfA));
    v.B.SS = Store(Div(f.SB2, s.nr) - b.C);
    v.B.MS = Store(Div(v.B.SS, v.B.df, kOneLevelOfB));
    v.AB.SS = Store(static_cast<ext>(b.SSTR) - v.A.SS - v.B.SS);
    v.AB.MS = Store(Div(v.AB.SS, v.AB.df));
    const char* const noError = "the error mean square is 0: every combination of the factors' levels differs from "
                                "every other by the same amount in every block, so there is nothing to test against";
    v.AB.F = Store(Div(v.AB.MS, v.MSE, noError));
    v.A.F = Store(Div(v.A.MS, v.MSE, noError));
    v.B.F = Store(Div(v.B.MS, v.MSE, noError));
    v.block->F = Store(Div(v.block->MS, v.MSE, noError));
    TestEffects(v);
}

}  // namespace

void RunTwoFactorBlockDesign(const RunInputs& in, Report& report)
{
    const Sizes s(in.sizes);

    DataHeading(report);
    const Table X = ReadEchoedRows(in, report, s.nm, s.r, s.m);
    // The rule follows factor B's levels, not the r values of an echoed row.
    const std::string Q = DashRule(40LL * s.m);
    SizesLine(report, Q, s.n, s.m, s.r);

    const CombinationTotals t = CombinationAndBlockTotals(X, s, report);
    BlocksAndError b = BlockAndErrorSquares(s, t);
    FactorTotals f = LevelTotals(s, t);
    LevelVariances(report.Cores(), X, s, f);
    FactorMeansTables(report, Q, f.A, f.B);

    FactorTests(s, f, b);
    TwoFactorEffectSizes(report, Q, b.v, in.effectThreshold, f.A, f.B);
    TwoFactorSignificance(report, Q, b.v, in.alpha, f.A, f.B);
}

}  // namespace orvane
