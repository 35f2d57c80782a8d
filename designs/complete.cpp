// Randomized complete design: n treatments, each observed in m replications.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/one_factor.h"
#include "speed/treatment_sums.h"
#include "stats/probability.h"
#include "stats/text.h"

namespace orvane {
namespace {

struct TreatmentStats {
    std::vector<float> total, mean, sortedMean, variance;
    float G = 0, SQ = 0, ST2 = 0;
};

struct VarianceAnalysis {
    std::int32_t dftr, dfE;
    float C, SST, SStr, SSE, MStr, MSE, Ftr, eta2;
};

TreatmentStats NoTotals(const TreatmentRows& s)
{
    return {Array<float>(s.n), Array<float>(s.n), Array<float>(s.n), Array<float>(s.n)};
}

// Value by value in reading order: treatment i's total and the sum of squares.
void AddValue(TreatmentStats& t, std::int32_t i, float x)
{
    t.total[i] = Store(static_cast<ext>(t.total[i]) + x);
    t.SQ = Store(static_cast<ext>(x) * x + t.SQ);
}

// From the totals: the means, the grand total and the sum of the squared
// totals, then each treatment's variance about its mean.
void MeansAndVariances(Cores& cores, const Table& X, const TreatmentRows& s, TreatmentStats& t)
{
    for (std::int32_t i = 1; i <= s.n; ++i) {
        t.mean[i] = Store(Div(t.total[i], s.m));
        t.sortedMean[i] = t.mean[i];
        t.G = Store(static_cast<ext>(t.G) + t.total[i]);
        t.ST2 = Store(static_cast<ext>(t.total[i]) * t.total[i] + t.ST2);
    }
    TreatmentVariances(cores, X, s, t.mean, t.variance);
}

VarianceAnalysis Analyse(const TreatmentRows& s, const TreatmentStats& t)
{
    VarianceAnalysis v{};
    v.dftr = s.n - 1;
    v.dfE = CountProduct(s.n, s.m - 1);
    v.C = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.SST = Store(static_cast<ext>(t.SQ) - v.C);
    v.SStr = Store(Div(t.ST2, s.m) - v.C);
    v.SSE = Store(static_cast<ext>(v.SST) - v.SStr);
    v.MStr = Store(Div(v.SStr, v.dftr,
                      "with 1 treatment there is nothing to compare: the treatments have 0 degrees of freedom; "
                      "at least 2 treatments are needed"));
    v.MSE = Store(Div(v.SSE, v.dfE));
    v.Ftr = Store(Div(v.MStr, v.MSE,
                    "the error mean square is 0: the values within every treatment are identical, so there is "
                    "nothing to test the treatments against"));
    v.eta2 = EtaSquared(v.dftr, v.Ftr, v.dfE);
    return v;
}

}  // namespace

void RunCompleteDesign(const RunInputs& in, Report& report)
{
    const TreatmentRows s(in.sizes.at(0), 1, in.sizes.at(1));

    TreatmentStats t = NoTotals(s);
    ReadingPass sums([&t](std::int32_t i, std::int32_t, float x) { AddValue(t, i, x); });
    const TreatmentData data = ReadTreatmentData(in, report, s, false,
                                                 {{s.n, "treatments"}, {s.m, "replications"}}, sums.Along(s.m));
    const std::string& Q = data.rule;

    RequireTwoValuesPerTreatment(s, "with 1 replication the error has 0 degrees of freedom: each treatment needs "
                                    "at least 2 replications");
    sums.Finish();
    MeansAndVariances(report.Cores(), data.y, s, t);
    TreatmentMeansTable(report, Q, s.n, t.mean, t.variance);

    const VarianceAnalysis v = Analyse(s, t);
    TreatmentEffectSizes(report, Q, v.eta2, in.effectThreshold, s.n, t.mean, t.variance);

    const float p = ftest(v.dftr, v.dfE, v.Ftr);
    SignificanceHeading(report, Q, 2);
    VarianceTable(report, {"    SOURCE                SS            DF            MS           F"},
                  {{" TREATMENTS  ", v.SStr, v.dftr, v.MStr, FCell{v.Ftr, p, in.alpha}},
                   {" ERROR            ", v.SSE, v.dfE, v.MSE}});
    TreatmentLsdTests(report, Q, p, in.alpha, s.n, t.sortedMean, v.MSE, s.m, v.dfE);
}

}  // namespace orvane
