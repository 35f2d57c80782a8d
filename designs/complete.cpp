// Randomized complete design: n treatments, each observed in m replications.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/common.h"
#include "designs/one_factor.h"
#include "stats/probability.h"
#include "stats/text.h"

namespace orvane {
namespace {

struct Sizes {
    std::int32_t n;  // treatments
    std::int32_t m;  // replications
    std::int32_t count;  // n·m
};

struct TreatmentStats {
    std::vector<float> total, mean, sortedMean, variance;
    float G = 0, SQ = 0, ST2 = 0;
};

struct VarianceAnalysis {
    std::int32_t dfT, dfE;
    float CT, SSTot, SSt, SSE, MSt, MSE, F, eta2;
};

TreatmentStats Totals(const Table& X, const Sizes& s)
{
    TreatmentStats t{Array<float>(s.n), Array<float>(s.n), Array<float>(s.n), Array<float>(s.n)};
    for (std::int32_t i = 1; i <= s.n; ++i) {
        for (std::int32_t j = 1; j <= s.m; ++j) {
            t.total[i] = Store(static_cast<ext>(t.total[i]) + X(i, j));
            t.SQ = Store(static_cast<ext>(X(i, j)) * X(i, j) + t.SQ);
        }
        t.mean[i] = Store(Div(t.total[i], s.m));
        t.sortedMean[i] = Store(Div(t.total[i], s.m));
        t.variance[i] = 0;
        for (std::int32_t j = 1; j <= s.m; ++j) {
            const ext deviation = static_cast<ext>(X(i, j)) - t.mean[i];
            t.variance[i] = Store(deviation * deviation + t.variance[i]);
        }
        t.variance[i] = Store(Div(t.variance[i], s.m - 1));
        t.G = Store(static_cast<ext>(t.G) + t.total[i]);
        t.ST2 = Store(static_cast<ext>(t.total[i]) * t.total[i] + t.ST2);
    }
    return t;
}

void MeansTable(Report& report, const std::string& Q, const Sizes& s, const TreatmentStats& t)
{
    MeansTable(report, Q, "  TREATMENT       MEAN      VARIANCE", s.n, t.mean, t.variance);
    report.Add(Q);
}

VarianceAnalysis Analyse(const Sizes& s, const TreatmentStats& t)
{
    VarianceAnalysis v{};
    v.dfT = s.n - 1;
    v.dfE = CountProduct(s.n, s.m - 1);
    v.CT = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.SSTot = Store(static_cast<ext>(t.SQ) - v.CT);
    v.SSt = Store(Div(t.ST2, s.m) - v.CT);
    v.SSE = Store(static_cast<ext>(v.SSTot) - v.SSt);
    v.MSt = Store(Div(v.SSt, v.dfT));
    v.MSE = Store(Div(v.SSE, v.dfE));
    v.F = Store(Div(v.MSt, v.MSE));
    v.eta2 = Store(Div(static_cast<ext>(v.dfT) * v.F, static_cast<ext>(v.dfT) * v.F + v.dfE));
    return v;
}

void VarianceTable(Report& report, const VarianceAnalysis& v, float p, float alpha)
{
    const std::string R = DashRule(120);
    report.Add("             TABLE OF VARIANCE ANALYSIS");
    report.Add(R);
    report.Add("    SOURCE                SS            DF            MS           F");
    report.Add(R);
    VarianceRow(report, " TREATMENTS  ", v.SSt, v.dfT, v.MSt, FCell{v.F, p, alpha});
    VarianceRow(report, " ERROR            ", v.SSE, v.dfE, v.MSE);
    report.Add(R);
}

}  // namespace

void RunCompleteDesign(const RunInputs& in, Report& report)
{
    const Sizes s{in.sizes.at(0), in.sizes.at(1), CountProduct(in.sizes.at(0), in.sizes.at(1))};

    DataHeading(report);
    DataFile file(in.dataFile);
    const Table X = ReadEchoedRows(file, report, s.n, s.m, 0);
    const std::string Q = DashRule(40LL * s.m);
    report.Add(Q);
    report.Add("There are " + std::to_string(s.n) + " treatments, " + std::to_string(s.m) + " replications.");

    TreatmentStats t = Totals(X, s);
    MeansTable(report, Q, s, t);

    const VarianceAnalysis v = Analyse(s, t);
    TreatmentEffectSizes(report, Q, v.eta2, in.effectThreshold, s.n, t.mean, t.variance);

    const float p = ftest(v.dfT, v.dfE, v.F);
    SignificanceHeading(report, Q);
    VarianceTable(report, v, p, in.alpha);
    TreatmentLsdTests(report, Q, p, in.alpha, s.n, t.sortedMean, v.MSE, s.m, v.dfE);
}

}  // namespace orvane
