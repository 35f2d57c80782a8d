// Two-factor classification: factor A with n levels, factor B with m levels,
// every cell observed in r replications.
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

const char* const kOneReplication =
    "with 1 replication the error has 0 degrees of freedom: each cell needs at least 2 replications";

// X row of A level i, replication k.
std::int32_t Row(const Sizes& s, std::int32_t i, std::int32_t k)
{
    return (i - 1) * s.r + k;
}

struct Totals {
    FactorLevels A, B;
    float G = 0, SX2 = 0, ST2 = 0, SA2 = 0, SB2 = 0;
};

// Cell by cell, answering a window's Cancel between cells: the loop may hold
// the run's every value.
Totals CellAndLevelTotals(const Table& X, const Sizes& s, const Report& report)
{
    Totals t{s.LevelsOfA(), s.LevelsOfB()};
    Table T(s.n, s.m);
    std::vector<float> TA = Array<float>(s.n);
    std::vector<float> TB = Array<float>(s.m);
    for (std::int32_t i = 1; i <= s.n; ++i) {
        for (std::int32_t j = 1; j <= s.m; ++j) {
            report.StopIfCancelled();
            for (std::int32_t k = 1; k <= s.r; ++k) {
                const float x = X(Row(s, i, k), j);
                T(i, j) = Store(static_cast<ext>(T(i, j)) + x);
                t.SX2 = Store(static_cast<ext>(t.SX2) + static_cast<ext>(x) * x);
            }
            TA[i] = Store(static_cast<ext>(TA[i]) + T(i, j));
            t.ST2 = Store(static_cast<ext>(t.ST2) + static_cast<ext>(T(i, j)) * T(i, j));
        }
        t.A.mean[i] = Store(Div(TA[i], s.mr));
        t.SA2 = Store(static_cast<ext>(t.SA2) + static_cast<ext>(TA[i]) * TA[i]);
    }
    for (std::int32_t j = 1; j <= s.m; ++j) {
        for (std::int32_t i = 1; i <= s.n; ++i)
            TB[j] = Store(static_cast<ext>(TB[j]) + T(i, j));
        t.SB2 = Store(static_cast<ext>(t.SB2) + static_cast<ext>(TB[j]) * TB[j]);
        t.B.mean[j] = Store(Div(TB[j], s.nr));
        t.G = Store(static_cast<ext>(t.G) + TB[j]);
    }
    return t;
}

void LevelVariances(Cores& cores, const Table& X, const Sizes& s, Totals& t)
{
    FactorVariances(cores, t.A, t.B, s.r, false,
                    [&](std::int32_t i, std::int32_t j, std::int32_t k) { return X(Row(s, i, k), j); });
}

TwoFactorResults Analyse(const Sizes& s, const Totals& t)
{
    TwoFactorResults v;
    v.dfT = s.count - 1;
    v.A.df = s.n - 1;
    v.B.df = s.m - 1;
    v.AB.df = CountProduct(s.n - 1, s.m - 1);
    v.dfE = v.dfT - v.A.df - v.B.df - v.AB.df;

    const float C = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.SST = Store(static_cast<ext>(t.SX2) - C);
    v.A.SS = Store(Div(t.SA2, s.mr) - C);
    v.B.SS = Store(Div(t.SB2, s.nr) - C);
    const float SSC = Store(Div(t.ST2, s.r) - C);
    v.AB.SS = Store(static_cast<ext>(SSC) - v.A.SS - v.B.SS);
    v.SSE = Store(static_cast<ext>(v.SST) - v.A.SS - v.B.SS - v.AB.SS);

    v.A.MS = Store(Div(v.A.SS, v.A.df, kOneLevelOfA));
    v.B.MS = Store(Div(v.B.SS, v.B.df, kOneLevelOfB));
    v.AB.MS = Store(Div(v.AB.SS, v.AB.df));
    v.MSE = Store(Div(v.SSE, v.dfE, kOneReplication));
    const char* const noError = "the error mean square is 0: the replications within every cell are identical, so "
                                "there is nothing to test against";
    v.A.F = Store(Div(v.A.MS, v.MSE, noError));
    v.B.F = Store(Div(v.B.MS, v.MSE, noError));
    v.AB.F = Store(Div(v.AB.MS, v.MSE, noError));
    TestEffects(v);
    return v;
}

}  // namespace

void RunTwoFactorDesign(const RunInputs& in, Report& report)
{
    const Sizes s(in.sizes);

    DataHeading(report);
    const Table X = ReadEchoedRows(in, report, s.nr, s.m, s.r);
    const std::string Q = DashRule(40LL * s.m);
    SizesLine(report, Q, s.n, s.m, s.r);

    Totals t = CellAndLevelTotals(X, s, report);
    // A factor's level then holds a single value, whose variance divides by 0.
    if (s.mr == 1 || s.nr == 1)
        throw ZeroDivisorError(kOneReplication);
    LevelVariances(report.Cores(), X, s, t);
    FactorMeansTables(report, Q, t.A, t.B);

    const TwoFactorResults v = Analyse(s, t);
    TwoFactorEffectSizes(report, Q, v, in.effectThreshold, t.A, t.B);
    TwoFactorSignificance(report, Q, v, in.alpha, t.A, t.B);
}

}  // namespace orvane
