// Randomized block design with subsamples: n treatments in m blocks, each
// plot (one treatment in one block) measured h times.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/one_factor.h"
#include "speed/treatment_sums.h"
#include "stats/probability.h"

namespace orvane {
namespace {

struct Totals {
    Table P;  // plot totals [treatment][block]
    std::vector<float> T, B, mean, variance;
    float SQ = 0, G = 0, ST = 0, SB = 0, SP = 0;
};

struct VarianceAnalysis {
    std::int32_t dfT, dftr, dfbl, dfpl, dfee, dfse;
    float C, SST, SStr, SSbl, SSpl, SSee, SSse, MStr, MSbl, MSee, MSse, Fbl, Ftr, Fee, eta2;
};

// The grand total is the sum of the block totals, in block order.
Totals SumUp(Cores& cores, const Table& y, const TreatmentRows& s)
{
    Totals t{Table(s.n, s.m), Array<float>(s.n), Array<float>(s.m), Array<float>(s.n), Array<float>(s.n)};
    for (std::int32_t i = 1; i <= s.n; ++i) {
        for (std::int32_t j = 1; j <= s.m; ++j) {
            for (std::int32_t k = 1; k <= s.h; ++k) {
                const float x = y((i - 1) * s.h + k, j);
                t.P(i, j) = Store(static_cast<ext>(t.P(i, j)) + x);
                t.SQ = Store(static_cast<ext>(x) * x + t.SQ);
            }
            t.T[i] = Store(static_cast<ext>(t.T[i]) + t.P(i, j));
            t.SP = Store(static_cast<ext>(t.P(i, j)) * t.P(i, j) + t.SP);
        }
        t.mean[i] = Store(Div(t.T[i], s.perTreatment));
        t.ST = Store(static_cast<ext>(t.T[i]) * t.T[i] + t.ST);
    }
    for (std::int32_t j = 1; j <= s.m; ++j) {
        for (std::int32_t i = 1; i <= s.n; ++i)
            t.B[j] = Store(static_cast<ext>(t.B[j]) + t.P(i, j));
        t.SB = Store(static_cast<ext>(t.B[j]) * t.B[j] + t.SB);
        t.G = Store(static_cast<ext>(t.G) + t.B[j]);
    }
    TreatmentVariances(cores, y, s, t.mean, t.variance);
    return t;
}

// Plots split into blocks, treatments and the experimental error; the
// subsamples within their plot are the sampling error.
VarianceAnalysis Analyse(const TreatmentRows& s, const Totals& t)
{
    VarianceAnalysis v{};
    v.C = Store(Div(static_cast<ext>(t.G) * t.G, s.count));
    v.SST = Store(static_cast<ext>(t.SQ) - v.C);
    v.SStr = Store(Div(t.ST, s.perTreatment) - v.C);
    v.SSbl = Store(Div(t.SB, s.rows) - v.C);
    v.SSpl = Store(Div(t.SP, s.h) - v.C);
    v.SSee = Store(static_cast<ext>(v.SSpl) - v.SStr - v.SSbl);
    v.SSse = Store(static_cast<ext>(v.SST) - v.SSpl);
    v.dfT = CountDifference(s.count, 1);
    v.dftr = s.n - 1;
    v.dfbl = s.m - 1;
    v.dfpl = CountDifference(CountProduct(s.n, s.m), 1);
    v.dfee = CountProduct(s.n - 1, s.m - 1);
    v.dfse = CountDifference(v.dfT, v.dfpl);
    v.MStr = Store(Div(v.SStr, v.dftr,
                       "with 1 treatment there is nothing to compare: the treatments have 0 degrees of freedom; "
                       "at least 2 treatments are needed"));
    v.MSbl = Store(Div(v.SSbl, v.dfbl,
                       "with 1 block the blocks and the experimental error have 0 degrees of freedom: at least 2 "
                       "blocks are needed"));
    v.MSee = Store(Div(v.SSee, v.dfee));
    v.MSse = Store(Div(v.SSse, v.dfse,
                       "with 1 subsample the sampling error has 0 degrees of freedom: at least 2 subsamples are "
                       "needed in each plot (with 1, use the randomized block design)"));
    const char* const noExperimentalError =
        "the experimental error mean square is 0: the plot totals of every treatment differ from those of "
        "every other by the same amount in every block, so there is nothing to test blocks and treatments against";
    v.Fbl = Store(Div(v.MSbl, v.MSee, noExperimentalError));
    v.Ftr = Store(Div(v.MStr, v.MSee, noExperimentalError));
    v.Fee = Store(Div(v.MSee, v.MSse,
                      "the sampling error mean square is 0: the subsamples within every plot are identical, so "
                      "there is nothing to test the experimental error against"));
    v.eta2 = EtaSquared(v.dftr, v.Ftr, v.dfee);
    return v;
}

}  // namespace

void RunSubsamplesDesign(const RunInputs& in, Report& report)
{
    const TreatmentRows s(in.sizes.at(0), in.sizes.at(2), in.sizes.at(1));

    const TreatmentData data =
        ReadTreatmentData(in, report, s, true, {{s.n, "treatments"}, {s.m, "blocks"}, {s.h, "subsamples"}});
    const std::string& Q = data.rule;

    RequireTwoValuesPerTreatment(s, "with 1 block and 1 subsample each treatment has a single value, and the "
                                    "error has 0 degrees of freedom: at least 2 blocks and 2 subsamples are needed");
    Totals t = SumUp(report.Cores(), data.y, s);
    TreatmentMeansTable(report, Q, s.n, t.mean, t.variance);
    const VarianceAnalysis v = Analyse(s, t);

    TreatmentEffectSizes(report, Q, v.eta2, in.effectThreshold, s.n, t.mean, t.variance);

    const float pTr = ftest(v.dftr, v.dfee, v.Ftr);
    const float pEe = ftest(v.dfee, v.dfse, v.Fee);
    const float pBl = ftest(v.dfbl, v.dfee, v.Fbl);
    SignificanceHeading(report, Q, 2);
    VarianceTable(report, {"    SOURCE                  SS            DF            MS           F", true, Q},
                  {{" BLOCKS        ", v.SSbl, v.dfbl, v.MSbl, FCell{v.Fbl, pBl, in.alpha}},
                   {" TREATMENTS    ", v.SStr, v.dftr, v.MStr, FCell{v.Ftr, pTr, in.alpha}},
                   {" EXPERIM. ERROR", v.SSee, v.dfee, v.MSee, FCell{v.Fee, pEe, in.alpha}},
                   {" SAMP. ERROR   ", v.SSse, v.dfse, v.MSse}});
    TreatmentLsdTests(report, Q, pTr, in.alpha, s.n, t.mean, v.MSee, s.perTreatment, v.dfee);
}

}  // namespace orvane
