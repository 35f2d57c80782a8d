// Randomized block design: n treatments, each observed once in each of m blocks.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/one_factor.h"
#include "speed/treatment_sums.h"
#include "stats/probability.h"

namespace orvane {
namespace {

struct Totals {
    std::vector<float> T, B, mean, variance;
    float SQ = 0, G = 0, ST = 0, SB = 0;
};

struct VarianceAnalysis {
    std::int32_t dfT, dftr, dfbl, dfE;
    float C, SST, SStr, SSbl, SSE, MStr, MSbl, MSE, Ftr, Fbl, eta2;
};

Totals NoTotals(const TreatmentRows& s)
{
    return {Array<float>(s.n), Array<float>(s.m), Array<float>(s.n), Array<float>(s.n)};
}

// Value by value in reading order: treatment i's total, block j's total
// and the sum of squares.
void AddValue(Totals& t, std::int32_t i, std::int32_t j, float x)
{
    t.T[i] = Store(static_cast<ext>(t.T[i]) + x);
    t.B[j] = Store(static_cast<ext>(t.B[j]) + x);
    t.SQ = Store(static_cast<ext>(x) * x + t.SQ);
}

// From the totals: the treatment means, the grand total, the sums of the
// squared treatment and block totals, and each treatment's variance about its mean.
void MeansAndVariances(Cores& cores, const Table& x, const TreatmentRows& s, Totals& t)
{
    for (std::int32_t i = 1; i <= s.n; ++i) {
        t.mean[i] = Store(Div(t.T[i], s.m));
        t.G = Store(static_cast<ext>(t.G) + t.T[i]);
        t.ST = Store(static_cast<ext>(t.T[i]) * t.T[i] + t.ST);
    }
    for (std::int32_t j = 1; j <= s.m; ++j)
        t.SB = Store(static_cast<ext>(t.B[j]) * t.B[j] + t.SB);
    TreatmentVariances(cores, x, s, t.mean, t.variance);
}

// The block sum of squares is taken out of the error: both F tests and the
// LSD tests use the treatment-by-block residual.
VarianceAnalysis Analyse(const TreatmentRows& s, const Totals& t)
{
    VarianceAnalysis v{};
    v.C = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.SST = Store(static_cast<ext>(t.SQ) - v.C);
    v.SStr = Store(Div(t.ST, s.m) - v.C);
    v.SSbl = Store(Div(t.SB, s.n) - v.C);
    v.SSE = Store(static_cast<ext>(v.SST) - v.SStr - v.SSbl);
    v.dfT = CountDifference(s.count, 1);
    v.dftr = s.n - 1;
    v.dfbl = s.m - 1;
    v.dfE = CountProduct(s.n - 1, s.m - 1);
    v.MStr = Store(Div(v.SStr, v.dftr,
                       "with 1 treatment there is nothing to compare: the treatments and the error have 0 degrees "
                       "of freedom; at least 2 treatments are needed"));
    v.MSbl = Store(Div(v.SSbl, v.dfbl));
    v.MSE = Store(Div(v.SSE, v.dfE));
    v.Ftr = Store(Div(v.MStr, v.MSE,
                      "the error mean square is 0: every treatment differs from every other by the same amount in "
                      "every block, so there is nothing to test the treatments and blocks against"));
    v.Fbl = Store(Div(v.MSbl, v.MSE));
    v.eta2 = EtaSquared(v.dftr, v.Ftr, v.dfE);
    return v;
}

}  // namespace

void RunBlockDesign(const RunInputs& in, Report& report)
{
    const TreatmentRows s(in.sizes.at(0), 1, in.sizes.at(1));

    Totals t = NoTotals(s);
    ReadingPass sums([&t](std::int32_t i, std::int32_t j, float x) { AddValue(t, i, j, x); });
    const TreatmentData data =
        ReadTreatmentData(in, report, s, false, {{s.n, "treatments"}, {s.m, "blocks"}}, sums.Along(s.m));
    const std::string& Q = data.rule;

    RequireTwoValuesPerTreatment(s, "with 1 block the error has 0 degrees of freedom: at least 2 blocks are needed");
    sums.Finish();
    MeansAndVariances(report.Cores(), data.y, s, t);
    const VarianceAnalysis v = Analyse(s, t);
    TreatmentMeansTable(report, Q, s.n, t.mean, t.variance);

    TreatmentEffectSizes(report, Q, v.eta2, in.effectThreshold, s.n, t.mean, t.variance);

    const float pTr = ftest(v.dftr, v.dfE, v.Ftr);
    const float pBl = ftest(v.dfbl, v.dfE, v.Fbl);
    SignificanceHeading(report, Q, 2);
    VarianceTable(report, {" SOURCE               SS            DF            MS           F"},
                  {{" BLOCKS      ", v.SSbl, v.dfbl, v.MSbl, FCell{v.Fbl, pBl, in.alpha}},
                   {" TREATMENTS  ", v.SStr, v.dftr, v.MStr, FCell{v.Ftr, pTr, in.alpha}},
                   {" ERROR       ", v.SSE, v.dfE, v.MSE},
                   {" TOTAL       ", v.SST, v.dfT, std::nullopt}});
    TreatmentLsdTests(report, Q, pTr, in.alpha, s.n, t.mean, v.MSE, s.m, v.dfE);
}

}  // namespace orvane
