#include "designs/one_factor.h"

#include <algorithm>

#include "designs/common.h"

namespace orvane {

TreatmentRows::TreatmentRows(std::int32_t n, std::int32_t h, std::int32_t m)
    : TreatmentBlock{n, h, m}, rows(CountProduct(n, h)), perTreatment(CountProduct(h, m)), count(CountProduct(rows, m))
{
}

TreatmentData ReadTreatmentData(const RunInputs& inputs, Report& report, const TreatmentRows& layout,
                                bool emptyLineAfterTreatment,
                                std::initializer_list<std::pair<std::int32_t, std::string_view>> sizes,
                                const AlongReading& along)
{
    DataHeading(report);
    const std::int32_t group = emptyLineAfterTreatment ? layout.h : 0;
    TreatmentData data{ReadEchoedRows(inputs, report, layout.rows, layout.m, group, along),
                       DashRule(40LL * layout.m)};
    report.Add(data.rule);
    std::string sentence = "There are ";
    const char* separator = "";
    for (const auto& [size, noun] : sizes) {
        sentence += separator + std::to_string(size) + " " + std::string(noun);
        separator = ", ";
    }
    report.Add(sentence + ".");
    return data;
}

void RequireTwoValuesPerTreatment(const TreatmentRows& layout, const char* reason)
{
    if (layout.perTreatment < 2)
        throw ZeroDivisorError(reason);
}

float TreatmentVariance(const Table& y, const TreatmentRows& layout, std::int32_t i, float mean)
{
    return SampleVariance(mean, layout.perTreatment, [&](auto add) {
        for (std::int32_t k = 1; k <= layout.h; ++k) {
            for (std::int32_t j = 1; j <= layout.m; ++j)
                add(y((i - 1) * layout.h + k, j));
        }
    });
}

void TreatmentMeansTable(Report& report, const std::string& dataRule, std::int32_t n, const std::vector<float>& mean,
                         const std::vector<float>& variance)
{
    MeansTable(report, dataRule, "  TREATMENT       MEAN      VARIANCE", n, mean, variance);
    report.Add(dataRule);
}

void TreatmentEffectSizes(Report& report, const std::string& dataRule, float eta2, float threshold, std::int32_t n,
                          const std::vector<float>& mean, const std::vector<float>& variance)
{
    report.AddBlank(2);
    report.Add(dataRule);
    report.Add(dataRule);
    report.AddBlank();
    report.Add("EFFECT SIZE TESTING");
    report.AddBlank();
    report.Add("Effect size of treatments (Cohen's ETA square)=" + report.Rounded(eta2));
    report.Add(EffectClassSentence(EtaSquaredClass(eta2), "treatment"));
    report.AddBlank(2);
    if (eta2 >= threshold)
        CohenDMatrix(report, n, mean, variance, dataRule, kOneFactorCohenLegend);
    else
        report.Add("Treatment effect is not significant. No further analysis is needed.");
}

void VarianceTable(Report& report, const VarianceTableShape& shape, std::initializer_list<SourceRow> rows)
{
    const std::string R = DashRule(120);
    VarianceTableTitle(report);
    VarianceTableHeads(report, shape.header, R, shape.ruleAboveHeader);
    for (const SourceRow& row : rows) {
        if (row.ms)
            VarianceRow(report, row.label, row.ss, row.df, *row.ms, row.test);
        else
            TotalRow(report, row.label, row.ss, row.df);
    }
    report.Add(shape.closingRule);
}

void TreatmentLsdTests(Report& report, const std::string& dataRule, float pTreatments, float alpha, std::int32_t n,
                       std::vector<float>& mean, float errorMeanSquare, std::int32_t count, std::int32_t errorDf)
{
    report.Add(PLegendLine(alpha, false, report.DecimalSeparator()));
    report.AddBlank(2);
    if (pTreatments <= alpha) {
        report.Add("            LSD TESTS");
        LsdMatrix(report, n, mean, errorMeanSquare, count, errorDf, alpha, dataRule);
        report.AddBlank(2);
    } else {
        report.Add("Significance testing indicates that there are not significant difference among treatments. "
                   "LSD tests are unnecessary.");
    }
}

}  // namespace orvane
