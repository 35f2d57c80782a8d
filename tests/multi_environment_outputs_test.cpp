// The multi-environment trial's JSON and result tables on Onofri &
// Ciriciofolo's durum wheat trial (tests/data/multi-environment/
// durum_wheat.tsv). The figures are those of multi_environment_test.cpp,
// from R 4.2 by the calls cited there and beside each here.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "durum_wheat.h"
#include "export/document.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::model {
namespace {

using nlohmann::json;

// The years from `first` to `last` in the data file's reading order: year,
// then variety, then block, each sorted as R's factors are.
AccurateAnalysis DurumWheat(std::vector<std::int32_t> sizes, int first = 1996, int last = 2002)
{
    // The trial stays in a named local until Analyse has returned, so its values outlive every use
    // of the inputs, however they hold them.
    const DurumTrial trial = ReadDurumWheat(ORVANE_TEST_DATA "/multi-environment/durum_wheat.tsv", first, last);
    ModelInputs inputs;
    inputs.design = "multi-environment";
    // The sizes run varieties, environments, blocks, then sites if there are any. Their product
    // without the sites must match the years asked for: {8, 7, 3} takes the 168 plots of all seven
    // years, and {8, 6, 3, 2} the 144 of six years, which form 2 sites of 3 years.
    inputs.sizes = std::move(sizes);
    inputs.values = trial.values;
    inputs.labels = {{"treatments", trial.varieties}, {"environments", trial.years}};
    return Analyse(inputs);
}

// The tolerance is relative above 1 and absolute below it: 11.08236 at 1e-6 may be off by about
// 1.1e-5, while 0.0306 at 1e-7 may be off by 1e-7 itself.
void ExpectRelative(const json& actual, double expected, double tolerance = 1e-9)
{
    // A null fails here with its text and leaves only this helper, before get<double> could throw
    // on it; the calling test goes on to its next check.
    ASSERT_TRUE(actual.is_number()) << actual.dump() << " for " << expected;
    EXPECT_NEAR(actual.get<double>(), expected, tolerance * std::max(1.0, std::abs(expected)));
}

// The result refers into the document, so callers keep the parsed JSON in a named variable and
// never pass a temporary.
const json& Row(const json& document, std::string_view source)
{
    for (const json& row : document.at("table"))
        if (row.at("source") == source)
            return row;
    // A reference has no empty value to return, so a missing source ends the test by an exception
    // that names it.
    throw std::runtime_error("no row " + std::string(source));
}

TEST(MultiEnvironmentOutputs, JsonHoldsEverySectionOfTheRChecks)
{
    // Parsing the text again checks that ToJson writes valid JSON, since parse throws on anything
    // else.
    const json j = json::parse(ToJson(DurumWheat({8, 7, 3})));

    // summary(aov(yield ~ year + year:block + gen + gen:year, d)): TREATMENTS
    // against the interaction, and against the pooled error (fixed).
    const json& treatments = Row(j, "TREATMENTS");
    // Both F's divide the same mean square, 1.6491: by the interaction's 0.65983 it gives 2.499,
    // by the pooled error's 0.14880 it gives 11.082. The fixed figures are given to fewer digits,
    // hence their wider tolerances.
    ExpectRelative(treatments.at("F"), 2.49929102538722);
    ExpectRelative(treatments.at("p"), 0.0305783520941291, 1e-7);
    ExpectRelative(treatments.at("F_fixed"), 11.08236, 1e-6);
    ExpectRelative(treatments.at("p_fixed"), 2.9777e-10, 1e-4);
    EXPECT_FALSE(treatments.contains("df_num"));  // only a quasi-F has them
    EXPECT_FALSE(Row(j, "POOLED ERROR").contains("F_fixed"));

    // summary(aov(yield ~ block + gen, subset(d, year == "1996")))
    const json& first = j.at("environments").at(0);
    EXPECT_EQ(first.at("name"), "1996");
    ExpectRelative(first.at("error_ms"), 0.161780952380953);
    // One environment alone has (8 - 1)(3 - 1) = 14 error df; seven of them make the 98 of the
    // pooled error.
    EXPECT_EQ(first.at("error_df"), 14);
    ExpectRelative(first.at("F"), 3.36316006357803);
    ExpectRelative(first.at("p"), 0.0254579118313365, 1e-7);
    // Environments are in year order, so index 5 is 2001. The coefficient of variation is 100
    // sqrt(error MS) / mean = 100 x 0.52446 / 7.26958, about 7.21.
    ExpectRelative(j.at("environments").at(5).at("cv"), 100 * std::sqrt(0.275059523809523) / 7.26958333333333);
    // Bartlett's K by its formula; pchisq(K, 6, lower.tail = FALSE)
    const json& homogeneity = j.at("error_homogeneity");
    ExpectRelative(homogeneity.at("bartlett").at("chi_square"), 8.66998532569475);
    EXPECT_EQ(homogeneity.at("bartlett").at("df"), 6);
    ExpectRelative(homogeneity.at("bartlett").at("p"), 0.193006084184379, 1e-7);
    // The largest error mean square over the smallest: 2001's 0.2751 over 0.0720.
    ExpectRelative(homogeneity.at("max_min_ratio"), 3.82115569080143);

    // tapply(yield, list(gen, year), mean): one list a variety, one mean a year.
    ASSERT_EQ(j.at("cell_means").size(), 8u);
    EXPECT_EQ(j.at("cell_means").at(0).size(), 7u);
    // The treatment index comes first and the environment second: this is the third variety in
    // 1997.
    ExpectRelative(j.at("cell_means").at(2).at(1), 8.05666666666667);

    // Each statistic by its formula in R (multi_environment_test.cpp's calls).
    const json& colosseo = j.at("stability").at(0);
    EXPECT_EQ(colosseo.at("name"), "Colosseo");
    // The Shukla variance can be followed from the ecovalence W = 1.46791: 8 / (6 x 6) x W =
    // 0.32620, less the sum of all W, 27.7127 / 3 = 9.23758, over 7 x 6 x 6 = 252, or 0.03666,
    // leaves 0.28955.
    const std::pair<const char*, double> figures[] = {
        {"slope", 0.627368399086534},        {"slope_se", 0.128319104006431},   {"deviation_variance", 0.0596762369693402},
        {"ecovalence", 1.467914186507938},   {"shukla_variance", 0.2895461073318218},
        {"superiority", 0.3166857142857142}, {"mean", 6.41333333333333}};
    for (const auto& [key, value] : figures) {
        SCOPED_TRACE(key);
        ExpectRelative(colosseo.at(key), value);
    }
    // The p-values have a loop of their own because they are held to 1e-7, not to the default
    // 1e-9.
    for (const auto& [key, value] : {std::pair<const char*, double>{"slope_p", 0.033635855819425},
                                     {"deviation_p", 0.0599887229394177}, {"shukla_p", 3.10628754233807e-05}}) {
        SCOPED_TRACE(key);
        ExpectRelative(colosseo.at(key), value, 1e-7);
    }

    // sv <- svd(Z): min(t - 1, e - 1) axes, Gollob's df, F on 98 df.
    const json& ammi = j.at("ammi");
    ASSERT_EQ(ammi.at("axes").size(), 6u);
    ExpectRelative(ammi.at("axes").at(0).at("singular_value"), 2.476464142564131);
    // The cell means are over 3 blocks, so an axis's sum of squares is 3 times its squared
    // singular value: 3 x 2.47646 squared = 18.3986. Its percent is that over the interaction's
    // 27.7127, or 66.39.
    ExpectRelative(ammi.at("axes").at(0).at("ss"), 18.3986239482177);
    // Gollob's df are t + e - 1 - 2k for axis k: 8 + 7 - 1 - 2 = 12 for the first.
    EXPECT_EQ(ammi.at("axes").at(0).at("df"), 12);
    ExpectRelative(ammi.at("axes").at(1).at("F"), 3.67975787172776);
    ExpectRelative(ammi.at("axes").at(1).at("p"), 0.000333988076951249, 1e-7);
    ExpectRelative(ammi.at("axes").at(0).at("percent"), 66.3905233348734);
    ASSERT_EQ(ammi.at("treatment_scores").size(), 8u);
    ASSERT_EQ(ammi.at("environment_scores").size(), 7u);
    EXPECT_EQ(ammi.at("environment_scores").at(0).size(), 6u);
    // A singular value decomposition leaves the sign of each axis open. These signed figures hold
    // only while the model turns each axis so that its largest environment score is positive.
    ExpectRelative(ammi.at("treatment_scores").at(2).at(0), 0.876321031225014);
    ExpectRelative(ammi.at("environment_scores").at(0).at(1), 0.62599973962422784);

    // svd(sweep(cm, 2, colMeans(cm))); chull and apply(G %*% t(E), 2, which.max)
    const json& gge = j.at("gge");
    ExpectRelative(gge.at("percent").at(0), 48.2715224457014);
    ExpectRelative(gge.at("percent").at(1), 30.6971820452107);
    ExpectRelative(gge.at("treatment_scores").at(6).at(1), -0.8627430755750349);
    ExpectRelative(gge.at("environment_scores").at(1).at(0), 1.056179711019140);
    // Arrays compare element by element, so this fixes the order round the polygon and its
    // starting point as well as the set of varieties.
    EXPECT_EQ(gge.at("which_won_where").at("vertices"),
              json({"Creso", "Simeto", "Duilio", "Iride", "Colosseo"}));
    const json& winners = gge.at("which_won_where").at("winners");
    ASSERT_EQ(winners.size(), 7u);
    // Objects compare whole, so a key added to a winner's entry would fail here too.
    EXPECT_EQ(winners.at(1), json({{"environment", "1997"}, {"winner", "Duilio"}}));
    EXPECT_EQ(winners.at(6), json({{"environment", "2002"}, {"winner", "Colosseo"}}));
}

TEST(MultiEnvironmentOutputs, JsonOfSitesCrossedWithYearsCarriesTheQuasiFsDf)
{
    // 1996-1998 as site S1, 1999-2001 as S2; the quasi-F's Satterthwaite df
    // from the mean squares of summary(aov(yield ~ site*yr + site:yr:block + gen*site*yr, d)).
    const json j = json::parse(ToJson(DurumWheat({8, 6, 3, 2}, 1996, 2001)));
    const json& treatments = Row(j, "TREATMENTS");
    ExpectRelative(treatments.at("F"), 4.44420385304787);
    // Satterthwaite's df for the denominator, from the mean squares 1.92442 / 7 = 0.27492 and
    // 4.50955 / 14 = 0.32211: their sum squared, 0.35644, over 0.27492² / 7 + 0.32211² / 14 =
    // 0.018208 gives 19.576.
    ExpectRelative(treatments.at("df_num"), 17.7251569237313);
    ExpectRelative(treatments.at("df_den"), 19.5759563497247);
    EXPECT_EQ(treatments.at("error"), "quasi-F: (TREATMENTS + TREATMENTS x SITES x YEARS) / (TREATMENTS x SITES + "
                                      "TREATMENTS x YEARS)");
    EXPECT_TRUE(treatments.contains("F_fixed"));
    // This row is tested against one mean square, the three-way interaction's, so its df are those
    // of the table and the keys are left out.
    EXPECT_FALSE(Row(j, "TREATMENTS x SITES").contains("df_num"));
}

TEST(MultiEnvironmentOutputs, ResidualsAreThoseOfEachEnvironmentsBlockModel)
{
    // f <- aov(yield ~ year + year:block + gen + gen:year, d), d in reading
    // order: sum(residuals(f)^2), head(residuals(f), 4), fitted(f)[1]
    const AccurateAnalysis a = DurumWheat({8, 7, 3});
    ASSERT_EQ(a.residuals.size(), 168u);
    double squares = 0;
    for (const double r : a.residuals)
        squares += r * r;
    // The squares must add up to the sum of squares of the POOLED ERROR row, which ties the
    // residuals to the table.
    EXPECT_NEAR(squares, 14.5827916666667, 1e-10);
    // The first three plots are one variety's three blocks in 1996, so their residuals sum to 0:
    // 0.26 + 0.49 - 0.75.
    const double expected[] = {0.26, 0.49, -0.75, 0.296666666666663};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(a.residuals[i], expected[i], 1e-12) << i;
    EXPECT_NEAR(a.fitted[0], 6.47, 1e-12);
    EXPECT_NEAR(a.observed[0], 6.73, 1e-12);
}

TEST(MultiEnvironmentOutputs, OtherDesignsJsonHasNoneOfTheTrialsKeys)
{
    const std::vector<double> values{5, 6, 7, 4, 6, 8, 6, 7, 9, 5, 5, 8};
    ModelInputs block;
    block.design = "block";
    block.sizes = {4, 3};
    block.values = values;
    const std::string text = ToJson(Analyse(block));
    // The search runs over the whole text, so a key is caught at any depth. The quotes make it
    // match a complete name and not part of a longer one.
    for (const char* key : {"F_fixed", "p_fixed", "df_num", "df_den", "environments", "error_homogeneity",
                            "cell_means", "stability", "ammi", "gge"})
        EXPECT_EQ(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
}

// The result refers into the vector, which must therefore outlive it; the tests keep their tables
// in named variables.
const ResultTable& Named(const std::vector<ResultTable>& tables, std::string_view name)
{
    for (const ResultTable& table : tables)
        if (table.name == name)
            return table;
    throw std::runtime_error("no table " + std::string(name));
}

std::vector<std::string> Column(const ResultTable& table, std::string_view header)
{
    const auto at = std::find(table.headers.begin(), table.headers.end(), header);
    if (at == table.headers.end())
        throw std::runtime_error("no column " + std::string(header));
    std::vector<std::string> cells;
    for (const std::vector<std::string>& row : table.rows)
        cells.push_back(row.at(static_cast<std::size_t>(at - table.headers.begin())));
    return cells;
}

bool HasNote(const ResultTable& table, std::string_view part)
{
    return std::any_of(table.notes.begin(), table.notes.end(),
                       [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

TEST(MultiEnvironmentOutputs, TablesInTheOrderOfTheAnalysisWithLabelsAndJournalDigits)
{
    const AccurateAnalysis analysis = DurumWheat({8, 7, 3});
    const std::vector<ResultTable> tables = ResultTables(analysis, {.digits = TableDigits::Journal});
    std::vector<std::string> names;
    for (const ResultTable& table : tables)
        names.push_back(table.name);
    // Gives the position of a table, or names.size() if it is absent.
    const auto at = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(at("Environments"), at("Variance analysis") - 1);
    EXPECT_LT(at("Variance analysis"), at("Stability"));
    EXPECT_LT(at("Stability"), at("Stability ranks"));
    EXPECT_LT(at("Stability ranks"), at("AMMI axes"));
    EXPECT_LT(at("AMMI axes"), at("Which won where"));
    // Absent tables would stand at names.size(), so this last bound, with the chain of comparisons
    // above it, proves that every table named there exists.
    EXPECT_LT(at("Which won where"), static_cast<std::ptrdiff_t>(names.size()));

    // Journal digits: means a decimal more than the data's 2, mean squares
    // to 3 significant digits of the column's least (0.0720), F to 2, p to 4.
    const ResultTable& environments = Named(tables, "Environments");
    EXPECT_EQ(environments.rows.at(0),
              (std::vector<std::string>{"1996", "5.852", "0.1618", "14", "6.87", "3.36", "0.0255"}));
    EXPECT_TRUE(HasNote(environments, "chi-square = 8.67 with 6 df, p = 0.1930"));
    EXPECT_TRUE(HasNote(environments, "3.82 times the smallest: more than 3"));

    // Environments random: TREATMENTS 2.50 on the interaction, 11.08 fixed.
    const ResultTable& combined = Named(tables, "Variance analysis");
    EXPECT_EQ(Column(combined, "F").at(2), "2.50");
    EXPECT_EQ(Column(combined, "F fixed").at(2), "11.08");
    EXPECT_EQ(Column(combined, "p fixed").at(2), "< 0.0001");
    // A row without a test has an empty cell and keeps its place in the column.
    EXPECT_EQ(Column(combined, "F fixed").back(), "");  // TOTAL
    // The df columns appear only if some row has a quasi-F.
    EXPECT_EQ(std::find(combined.headers.begin(), combined.headers.end(), "df num"), combined.headers.end());

    // Ranks from the figures of multi_environment_test.cpp's R calls:
    // means (Iride 6.695 first), Colosseo's slope 0.627 is the 6th from 1.
    const ResultTable& ranks = Named(tables, "Stability ranks");
    EXPECT_EQ(Column(ranks, "treatments").at(4), "Iride");
    EXPECT_EQ(Column(ranks, "Mean").at(4), "1");
    // Slopes rank by their distance from 1, not by size: Colosseo's is |0.627 - 1| = 0.373, nearer
    // than Simeto's 0.459.
    EXPECT_EQ(Column(ranks, "Slope").at(0), "6");
    // Listed from the largest mean down where the means are.
    const std::vector<ResultTable> byMean = ResultTables(analysis, {.byMean = true});
    EXPECT_EQ(Column(Named(byMean, "Stability ranks"), "treatments").at(0), "Iride");
    EXPECT_EQ(Column(Named(byMean, "Stability"), "treatments").at(7), "Simeto");
    const ResultTable& stability = Named(tables, "Stability");
    EXPECT_EQ(Column(stability, "Slope").at(0), "0.63");
    EXPECT_EQ(Column(stability, "p (Shukla)").at(0), "< 0.0001");

    const ResultTable& axes = Named(tables, "AMMI axes");
    EXPECT_EQ(axes.rows.size(), 6u);
    EXPECT_EQ(Column(axes, "df").at(0), "12");
    EXPECT_EQ(Column(axes, "% of interaction").at(0), "66.39");

    const ResultTable& won = Named(tables, "Which won where");
    EXPECT_EQ(won.rows.at(1), (std::vector<std::string>{"1997", "Duilio"}));
    EXPECT_TRUE(HasNote(won, "vertices (counterclockwise): Creso, Simeto, Duilio, Iride, Colosseo."));
}

TEST(MultiEnvironmentOutputs, SitesAndYearsTableShowsTheQuasiFsDf)
{
    const std::vector<ResultTable> tables = ResultTables(DurumWheat({8, 6, 3, 2}, 1996, 2001));
    const ResultTable& combined = Named(tables, "Variance analysis");
    const std::vector<std::string> sources = Column(combined, "Source");
    const auto row = std::find(sources.begin(), sources.end(), "TREATMENTS") - sources.begin();
    // Without Journal digits these cells have six significant digits and drop trailing zeros:
    // 17.72516 becomes 17.7252, and 19.57596 becomes 19.5760, written 19.576.
    EXPECT_EQ(Column(combined, "df num").at(static_cast<std::size_t>(row)), "17.7252");
    EXPECT_EQ(Column(combined, "df den").at(static_cast<std::size_t>(row)), "19.576");
    EXPECT_TRUE(HasNote(combined, "McIntosh"));
}

TEST(MultiEnvironmentOutputs, ExportedDocumentAndCsvHoldEachSection)
{
    // The document is built from a pointer to this analysis, so it needs a name and a life as long
    // as the document's.
    const AccurateAnalysis analysis = DurumWheat({8, 7, 3});
    const exporting::Document document =
        exporting::BuildDocument({"Multi-Environment Trial", "durum.txt", "2027-01-04", {}, {}, &analysis});
    const std::string html = exporting::Html(document, {}), markdown = exporting::Markdown(document, {});
    for (const char* part : {"Each environment alone", "Combined analysis of variance", "F fixed", "Cell means", "AMMI scores",
                             "Stability of the treatments", "Ranks of the treatments", "AMMI: the treatments",
                             "Which won where in the GGE biplot", "Duilio"}) {
        EXPECT_NE(html.find(part), std::string::npos) << "HTML: " << part;
        EXPECT_NE(markdown.find(part), std::string::npos) << "Markdown: " << part;
    }
    const std::string csv = FurtherCsv(analysis, ',');
    // The line ends inside the patterns tie them to whole lines or line starts.
    for (const char* part : {"Each environment alone", "\r\n1997,Duilio\r\n", "F fixed,p fixed", "\r\nIPCA1,"})
        EXPECT_NE(csv.find(part), std::string::npos) << "CSV: " << part;
}


TEST(MultiEnvironmentOutputs, SmallestAndDegenerateTrialsGiveValidJsonAndFullTables)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> sizes;
        std::vector<double> values;
    };
    // Two entries in two environments leave no slope (e - 2 = 0 df) and no
    // Shukla variance (t - 2 = 0); equal values leave every error 0, so no
    // test against an error and no Bartlett's test.
    const std::vector<Case> cases{
        {"2 x 2 x 2", {2, 2, 2}, {5, 6, 7, 7, 4, 5, 8, 9}},
        {"errors all 0", {3, 3, 2}, std::vector<double>(18, 4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelInputs inputs;
        inputs.design = "multi-environment";
        inputs.sizes = c.sizes;
        inputs.values = c.values;
        const AccurateAnalysis analysis = Analyse(inputs);
        const json j = json::parse(ToJson(analysis));
        EXPECT_EQ(j.at("stability").size(), static_cast<std::size_t>(c.sizes[0]));
        // Two environments must give a null slope; with three the check asks only that the key
        // exists.
        EXPECT_TRUE(j.at("stability").at(0).at("slope").is_null() || c.sizes[1] > 2);
        // The lengths are compared with each other, so the check holds for any number of axes.
        EXPECT_EQ(j.at("ammi").at("treatment_scores").at(0).size(), j.at("ammi").at("axes").size());
        EXPECT_EQ(j.at("gge").at("which_won_where").at("winners").size(), static_cast<std::size_t>(c.sizes[1]));
        const std::vector<ResultTable> tables = ResultTables(analysis);
        for (const char* name : {"Environments", "Stability", "Stability ranks", "AMMI axes", "AMMI scores",
                                 "Which won where"}) {
            const ResultTable& table = Named(tables, name);
            // A figure that cannot be computed must still fill its cell, or the later ones would
            // move under the wrong headers.
            for (const std::vector<std::string>& row : table.rows)
                EXPECT_EQ(row.size(), table.headers.size()) << name;
        }
    }
    ModelInputs flat;
    flat.design = "multi-environment";
    flat.sizes = {3, 3, 2};
    const std::vector<double> fours(18, 4.0);
    flat.values = fours;
    const json j = json::parse(ToJson(Analyse(flat)));
    // Bartlett's statistic takes logarithms of the error mean squares, which do not exist at 0, so
    // the key stays with a null and the note gives the reason.
    EXPECT_TRUE(j.at("error_homogeneity").at("bartlett").is_null());
    EXPECT_NE(j.at("error_homogeneity").at("note").get<std::string>().find("0"), std::string::npos);
}

}  // namespace
}  // namespace orvane::model
