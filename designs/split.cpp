// Split design: n main treatments on the main plots of m blocks, each main
// plot split into h sub-treatments. The main treatments are tested against the
// main-plot error, the sub-treatments and the interaction against the sub-plot error.
#include "designs/analyses.h"

#include <string>
#include <vector>

#include "designs/common.h"
#include "speed/reading.h"
#include "stats/probability.h"
#include "stats/text.h"

namespace orvane {
namespace {

struct Sizes {
    std::int32_t n;  // main treatments
    std::int32_t h;  // sub-treatments
    std::int32_t m;  // blocks
    std::int32_t nh, hm, nm, nhm;
};

Sizes MakeSizes(const RunInputs& in)
{
    Sizes s{in.sizes.at(0), in.sizes.at(1), in.sizes.at(2), 0, 0, 0, 0};
    s.nh = CountProduct(s.n, s.h);
    s.nhm = CountProduct(s.nh, s.m);
    s.hm = CountProduct(s.h, s.m);
    s.nm = CountProduct(s.n, s.m);
    return s;
}

// The running sums of squared observations and of squared totals, and the
// main-by-sub table: [k][s] cell totals, [k][h+1] main totals, [k][h+2] main
// means, [n+1][s] sub totals, [n+2][s] sub means.
struct Totals {
    Table mainBySub;
    std::vector<float> block;  // [j] block totals
    std::vector<float> mainMean, subMean;
    float G = 0;  // the grand total
    float squares = 0, cellSquares = 0, mainBlockSquares = 0, mainSquares = 0, subSquares = 0, blockSquares = 0;
};

float AddTo(float& sum, ext x)
{
    return sum = Store(sum + x);
}

float AddSquare(float& sum, float x)
{
    return sum = Store(static_cast<ext>(x) * x + sum);
}

// One main treatment at a time through a work table: [s][m+1] sub total over
// the blocks, [h+1][j] block total, [h+1][m+2] main total.
void MainTreatmentTotals(const Table& y, const Sizes& s, std::int32_t k, Table& work, Totals& t)
{
    for (std::int64_t row = 1; row <= s.h + 1LL; ++row) {
        for (std::int64_t column = 1; column <= s.m + 3LL; ++column)
            work(row, column) = 0;
    }
    const std::int64_t subTotal = s.m + 1LL, blockRow = s.h + 1LL, mainTotal = s.m + 2LL;
    for (std::int32_t sub = 1; sub <= s.h; ++sub) {
        for (std::int32_t j = 1; j <= s.m; ++j) {
            const float x = y((k - 1LL) * s.h + sub, j);
            AddSquare(t.squares, x);
            AddTo(work(sub, subTotal), x);
            AddTo(work(blockRow, j), x);
        }
        AddSquare(t.cellSquares, work(sub, subTotal));
        AddTo(work(blockRow, mainTotal), work(sub, subTotal));
    }
    for (std::int32_t j = 1; j <= s.m; ++j)
        AddSquare(t.mainBlockSquares, work(blockRow, j));
    AddSquare(t.mainSquares, work(blockRow, mainTotal));
    for (std::int32_t j = 1; j <= s.m; ++j)
        AddTo(t.block[j], work(blockRow, j));
    for (std::int32_t sub = 1; sub <= s.h; ++sub) {
        t.mainBySub(k, sub) = work(sub, subTotal);
        AddTo(t.mainBySub(k, s.h + 1LL), t.mainBySub(k, sub));
        AddTo(t.mainBySub(s.n + 1LL, sub), t.mainBySub(k, sub));
    }
    t.mainBySub(k, s.h + 2LL) = Store(Div(t.mainBySub(k, s.h + 1LL), s.hm));
}

Totals ComputeTotals(const Table& y, const Sizes& s)
{
    Totals t{Table(s.n + 4LL, s.h + 4LL), Array<float>(s.m + 4LL), Array<float>(s.n), Array<float>(s.h)};
    Table work(s.h + 4LL, s.m + 4LL);
    for (std::int32_t k = 1; k <= s.n; ++k)
        MainTreatmentTotals(y, s, k, work, t);
    for (std::int32_t sub = 1; sub <= s.h; ++sub) {
        AddSquare(t.subSquares, t.mainBySub(s.n + 1LL, sub));
        t.mainBySub(s.n + 2LL, sub) = Store(Div(t.mainBySub(s.n + 1LL, sub), s.nm));
    }
    for (std::int32_t j = 1; j <= s.m; ++j) {
        AddTo(t.G, t.block[j]);
        AddSquare(t.blockSquares, t.block[j]);
    }
    for (std::int32_t k = 1; k <= s.n; ++k)
        t.mainMean[k] = t.mainBySub(k, s.h + 2LL);
    for (std::int32_t sub = 1; sub <= s.h; ++sub)
        t.subMean[sub] = t.mainBySub(s.n + 2LL, sub);
    return t;
}

void MeansTable(Report& report, const std::string& Q, std::string_view heading, std::int32_t k,
                const std::vector<float>& mean)
{
    report.Add(std::string(heading));
    report.Add(Q);
    for (std::int32_t i = 1; i <= k; ++i)
        report.Add("      x" + std::to_string(i) + std::string(25 + 3, ' ') + report.Rounded(mean[i]));
    report.Add(Q);
}

struct VarianceAnalysis {
    std::int32_t dfT, dfMB, dfB, dfA, dfEa, dfAS, dfS, dfAxS, dfEb;
    float C, SST, SSMB, SSB, SSA, SSEa, SSAS, SSS, SSAxS, SSEb;
    float MSB, MSA, MSEa, MSS, MSAxS, MSEb;
    float FA, FS, FAxS;
    float pA, pS, pAxS;
};

VarianceAnalysis Analyse(const Sizes& s, const Totals& t)
{
    VarianceAnalysis v{};
    v.dfT = CountDifference(s.nhm, 1);
    v.dfMB = CountDifference(s.nm, 1);
    v.dfB = s.m - 1;
    v.dfA = s.n - 1;
    v.dfEa = CountDifference(CountDifference(v.dfMB, v.dfB), v.dfA);
    v.dfAS = CountDifference(s.nh, 1);
    v.dfS = s.h - 1;
    v.dfAxS = CountDifference(CountDifference(v.dfAS, v.dfA), v.dfS);
    v.dfEb = CountDifference(CountDifference(CountDifference(v.dfT, v.dfB), v.dfAS), v.dfEa);

    v.C = Store(Div(static_cast<ext>(t.G) * t.G, s.nhm));
    v.SST = Store(static_cast<ext>(t.squares) - v.C);
    v.SSMB = Store(Div(t.mainBlockSquares, s.h) - v.C);
    v.SSB = Store(Div(t.blockSquares, s.nh) - v.C);
    v.SSA = Store(Div(t.mainSquares, s.hm) - v.C);
    v.SSEa = Store(static_cast<ext>(v.SSMB) - v.SSB - v.SSA);
    v.SSAS = Store(Div(t.cellSquares, s.m) - v.C);
    v.SSS = Store(Div(t.subSquares, s.nm) - v.C);
    v.SSAxS = Store(static_cast<ext>(v.SSAS) - v.SSA - v.SSS);
    v.SSEb = Store(static_cast<ext>(v.SST) - v.SSB - v.SSAS - v.SSEa);

    v.MSB = Store(Div(v.SSB, v.dfB,
                      "with 1 block the blocks and the main-plot error (MAIN-ERROR) have 0 degrees of freedom: at "
                      "least 2 blocks are needed"));
    v.MSA = Store(Div(v.SSA, v.dfA,
                      "with 1 main treatment the main treatments have 0 degrees of freedom: at least 2 main "
                      "treatments are needed"));
    v.MSEa = Store(Div(v.SSEa, v.dfEa));
    v.MSS = Store(Div(v.SSS, v.dfS,
                      "with 1 sub-treatment the sub-treatments have 0 degrees of freedom: at least 2 sub-treatments "
                      "are needed"));
    v.MSAxS = Store(Div(v.SSAxS, v.dfAxS));
    v.MSEb = Store(Div(v.SSEb, v.dfEb));

    v.FA = Store(Div(v.MSA, v.MSEa,
                     "the MAIN-ERROR mean square is 0: every main treatment differs from every other by the same "
                     "amount in every block, so there is nothing to test the main treatments against"));
    const char* const noSubError =
        "the SUB-ERROR mean square is 0: the sub-plots vary in no way that sub-treatments, main treatments and "
        "blocks do not account for, so there is nothing to test the sub-treatments and the interactions against";
    v.FS = Store(Div(v.MSS, v.MSEb, noSubError));
    v.FAxS = Store(Div(v.MSAxS, v.MSEb, noSubError));

    v.pA = ftest(v.dfA, v.dfEa, v.FA);
    v.pS = ftest(v.dfS, v.dfEb, v.FS);
    v.pAxS = ftest(v.dfAxS, v.dfEb, v.FAxS);
    return v;
}

void VarianceTable(Report& report, const VarianceAnalysis& v, float alpha)
{
    const std::string R = DashRule(120);
    VarianceTableTitle(report);
    VarianceTableHeads(report, "    SOURCE                    SS            DF            MS           F", R);
    VarianceRow(report, " BLOCK                 ", v.SSB, v.dfB, v.MSB);
    VarianceRow(report, " MAIN-TREATMENT        ", v.SSA, v.dfA, v.MSA, FCell{v.FA, v.pA, alpha});
    VarianceRow(report, " MAIN-ERROR            ", v.SSEa, v.dfEa, v.MSEa);
    VarianceRow(report, " SUB-TREATMENT         ", v.SSS, v.dfS, v.MSS, FCell{v.FS, v.pS, alpha});
    VarianceRow(report, " SUB-ERROR            ", v.SSEb, v.dfEb, v.MSEb);
    VarianceRow(report, " MAIN-SUB INTERACTIONS ", v.SSAxS, v.dfAxS, v.MSAxS, FCell{v.FAxS, v.pAxS, alpha});
    TotalRow(report, " TOTAL            ", v.SST, v.dfT);
    report.Add(R);
    report.Add(PLegendLine(alpha, false, report.DecimalSeparator()));
    report.AddBlank(2);
}

void LsdTests(Report& report, const std::string& Q, const Sizes& s, const VarianceAnalysis& v, Totals& t,
              float alpha)
{
    if (v.pAxS <= alpha) {
        report.Add("Significance testing indicates that the interactions between main-treatments and sub-treatments "
                   "are significant. No need for further analysis.");
        return;
    }
    if (v.pA <= alpha)
        LsdBlock(report, "            LSD TESTS FOR MAIN-TREATMENT", s.n, t.mainMean, v.MSEa, s.hm, v.dfEa, alpha, Q);
    else
        report.Add("Significance testing indicates that main-treatment effect is not significant. No need for further "
                   "analysis.");
    if (v.pS <= alpha)
        LsdBlock(report, "            LSD TESTS FOR SUB-TREATMENT", s.h, t.subMean, v.MSEb, s.nm, v.dfEb, alpha, Q);
    else
        report.Add("Significance testing indicates that sub-treatment effect is not significant. No need for further "
                   "analysis.");
}

}  // namespace

void RunSplitDesign(const RunInputs& in, Report& report)
{
    const Sizes s = MakeSizes(in);

    DataHeading(report);
    const Table y = ReadEchoedRows(in, report, s.nh, s.m, s.h);
    // The rule follows the number of sub-treatments, not the values of an echoed row.
    const std::string Q = DashRule(40LL * s.h);
    report.Add(Q);
    report.Add("There are " + std::to_string(s.n) + " main treatments, " + std::to_string(s.h) + "  sub-treatments, " +
               std::to_string(s.m) + " blocks.");

    Totals t = ComputeTotals(y, s);
    report.Add(Q);
    report.AddBlank();
    MeansTable(report, Q, "  MAIN-TREATMENT      MEAN", s.n, t.mainMean);
    report.AddBlank();
    MeansTable(report, Q, "  SUB-TREATMENT      MEAN", s.h, t.subMean);

    const VarianceAnalysis v = Analyse(s, t);
    SignificanceHeading(report, Q, 1);
    VarianceTable(report, v, in.alpha);
    LsdTests(report, Q, s, v, t, in.alpha);
}

}  // namespace orvane
