// Nested design: n treatments, h blocks within each treatment (its own
// units, not shared with the others) and m subsamples measured in each block.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/one_factor.h"
#include "speed/treatment_sums.h"
#include "stats/probability.h"

namespace orvane {
namespace {

struct Totals {
    std::vector<float> T, mean, variance;
    float G = 0, SQ = 0, SB = 0, ST = 0;
};

struct VarianceAnalysis {
    std::int32_t dfT, dfB, dfA, dfE;
    float C, SST, STm, SBm, MSA, SSA, SSB, MSB, SSE, MSE, FA, FB, eta2;
};

Totals SumUp(Cores& cores, const Table& y, const TreatmentRows& s)
{
    Totals t{Array<float>(s.n), Array<float>(s.n), Array<float>(s.n)};
    for (std::int32_t i = 1; i <= s.n; ++i) {
        for (std::int32_t b = 1; b <= s.h; ++b) {
            float B = 0;
            for (std::int32_t j = 1; j <= s.m; ++j) {
                const float x = y((i - 1) * s.h + b, j);
                B = Store(static_cast<ext>(B) + x);
                t.SQ = Store(static_cast<ext>(x) * x + t.SQ);
            }
            t.T[i] = Store(static_cast<ext>(t.T[i]) + B);
            t.SB = Store(static_cast<ext>(B) * B + t.SB);
        }
        t.G = Store(static_cast<ext>(t.G) + t.T[i]);
        t.ST = Store(static_cast<ext>(t.T[i]) * t.T[i] + t.ST);
        t.mean[i] = Store(Div(t.T[i], s.perTreatment));
    }
    TreatmentVariances(cores, y, s, t.mean, t.variance);
    return t;
}

// Treatments are tested against the blocks within treatments, the blocks
// against the subsamples. MSA is formed from STm and C, not from the stored SSA.
VarianceAnalysis Analyse(const TreatmentRows& s, const Totals& t)
{
    VarianceAnalysis v{};
    v.C = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.dfT = CountDifference(s.count, 1);
    v.dfB = CountProduct(s.h - 1, s.n);
    v.dfA = s.n - 1;
    v.dfE = CountProduct(s.rows, s.m - 1);
    v.SST = Store(static_cast<ext>(t.SQ) - v.C);
    v.STm = Store(Div(t.ST, s.perTreatment));
    v.SBm = Store(Div(t.SB, s.m));
    v.MSA = Store(Div(static_cast<ext>(v.STm) - v.C, v.dfA,
                      "with 1 treatment there is nothing to compare: the treatments have 0 degrees of freedom; "
                      "at least 2 treatments are needed"));
    v.SSA = Store(static_cast<ext>(v.STm) - v.C);
    v.SSB = Store(static_cast<ext>(v.SBm) - v.STm);
    v.MSB = Store(Div(v.SSB, v.dfB,
                      "with 1 block in each treatment the blocks within treatments have 0 degrees of freedom: at "
                      "least 2 blocks are needed"));
    v.SSE = Store(static_cast<ext>(v.SST) + v.C - v.SBm);
    v.MSE = Store(Div(v.SSE, v.dfE,
                      "with 1 subsample the error has 0 degrees of freedom: at least 2 subsamples are needed in "
                      "each block"));
    v.FA = Store(Div(v.MSA, v.MSB,
                     "the mean square of blocks within treatments is 0: the block totals within every treatment "
                     "are identical, so there is nothing to test the treatments against"));
    v.FB = Store(Div(v.MSB, v.MSE,
                     "the error mean square is 0: the subsamples within every block are identical, so there is "
                     "nothing to test the blocks against"));
    v.eta2 = EtaSquared(v.dfA, v.FA, v.dfB);
    return v;
}

}  // namespace

void RunNestedDesign(const RunInputs& in, Report& report)
{
    const TreatmentRows s(in.sizes.at(0), in.sizes.at(1), in.sizes.at(2));

    const TreatmentData data =
        ReadTreatmentData(in, report, s, true, {{s.n, "treatments"}, {s.h, "blocks"}, {s.m, "subsamples"}});
    const std::string& Q = data.rule;

    RequireTwoValuesPerTreatment(s, "with 1 block and 1 subsample each treatment has a single value, and the "
                                    "error has 0 degrees of freedom: at least 2 blocks and 2 subsamples are needed");
    Totals t = SumUp(report.Cores(), data.y, s);
    TreatmentMeansTable(report, Q, s.n, t.mean, t.variance);
    const VarianceAnalysis v = Analyse(s, t);

    TreatmentEffectSizes(report, Q, v.eta2, in.effectThreshold, s.n, t.mean, t.variance);

    const float pA = ftest(v.dfA, v.dfB, v.FA);
    const float pB = ftest(v.dfB, v.dfE, v.FB);
    SignificanceHeading(report, Q, 2);
    VarianceTable(report, {"    SOURCE                  SS            DF            MS           F", false},
                  {{" BLOCKS        ", v.SSB, v.dfB, v.MSB, FCell{v.FB, pB, in.alpha}},
                   {" TREATMENTS    ", v.SSA, v.dfA, v.MSA, FCell{v.FA, pA, in.alpha}},
                   {" ERROR         ", v.SSE, v.dfE, v.MSE},
                   {" TOTAL         ", v.SST, v.dfT, std::nullopt}});
    TreatmentLsdTests(report, Q, pA, in.alpha, s.n, t.mean, v.MSB, s.perTreatment, v.dfB);
}

}  // namespace orvane
