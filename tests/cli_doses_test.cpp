// Doses and covariates from the command line to its outputs: orvane-cli run
// on labelled tables, its JSON parsed back and its further analyses read.
// The figures are R's, by the calls cited (the same fixtures as
// doses_test.cpp, whose engine figures come from the same R runs).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kData = std::string(ORVANE_TEST_DATA) + "/doses/";

struct Outcome {
    int status;
    std::string out, err;
};

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliDoses : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("orvane-doses-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The arguments are the tests' own, without quotes or blanks inside one.
    Outcome Cli(const std::string& arguments) const
    {
        const std::string command = std::string(ORVANE_CLI) + " " + arguments + " </dev/null >" +
                                    (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
    }
    json Json(const std::string& arguments) const
    {
        const Outcome run = Cli(arguments + " --json " + (dir_ / "out.json").string());
        EXPECT_EQ(run.status, 0) << run.err;
        return json::parse(Slurp(dir_ / "out.json"));
    }
    // A copy of a fixture with every `from` replaced by `to`.
    std::string Edited(const std::string& name, const std::string& from, const std::string& to) const
    {
        std::string edited = Slurp(kData + name);
        for (std::size_t at = edited.find(from); at != std::string::npos; at = edited.find(from, at + to.size()))
            edited.replace(at, from.size(), to);
        const fs::path path = dir_ / name;
        std::ofstream(path) << edited;
        return path.string();
    }

    fs::path dir_;
};

void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << what;
}

const json& Source(const json& table, const std::string& source)
{
    for (const json& row : table)
        if (row["source"] == source)
            return row;
    ADD_FAILURE() << "no row " << source;
    return table.at(0);
}

// Gomez and Gomez (1984), p. 318: rice at 0, 60, 90, 120 and 150 kg N/ha,
// dry season, three replications. Contrasts from R:
// summary(aov(yield ~ rep + N, dry), split = list(N = list(linear = 1,
// quadratic = 2, cubic = 3, lack = 4))) with contrasts(dry$N) <-
// contr.poly(5, scores = c(0, 60, 90, 120, 150)). The quadratic on the
// five means: f <- lm(y ~ x + I(x^2)); the economic dose at price ratio
// 0.01 (0.01 - b)/(2c) = 83.0833694622413, its delta-method se with
// vcov(f) 1.94558994541499, interval ± qt(0.975, 2)·se, sigma(f), AIC(f).
TEST_F(CliDoses, NitrogenRatesGiveContrastsAndCurves)
{
    const std::string table = "block --table " + kData + "rice_dry.csv --response yield --treatment nitrogen --block rep";
    const json doc = Json(table + " --price-ratio 0.01");
    const json& factor = doc["factors"].at(0);
    // Taken for a dose unasked: every label is a number.
    ASSERT_TRUE(factor.contains("contrasts"));
    const double ss[] = {8.68035070360, 5.78915445359, 0.02813436689};
    const double p[] = {0.0044279, 0.0126115, 0.8290614};
    const char* names[] = {"linear", "quadratic", "cubic"};
    ASSERT_EQ(factor["contrasts"].size(), 3u);
    for (std::size_t d = 0; d < 3; ++d) {
        const json& c = factor["contrasts"][d];
        EXPECT_EQ(c["name"], names[d]);
        EXPECT_EQ(c["df"], 1);
        EXPECT_EQ(c["coefficients"].size(), 5u);
        ExpectRelative(c["ss"], ss[d], 1e-9, names[d]);
        ExpectRelative(c["p"], p[d], 1e-5, names[d]);
    }
    ExpectRelative(factor["lack_of_fit"]["ss"], 0.03987207592, 1e-9, "lack of fit");
    ExpectRelative(factor["lack_of_fit"]["p"], 0.7972840, 1e-5, "lack of fit");
    EXPECT_FALSE(factor.contains("contrasts_within"));  // one factor

    const json& curves = doc["response_curves"];
    ASSERT_EQ(curves.size(), 5u);
    const json& quadratic = curves[1];
    EXPECT_EQ(quadratic["factor"], "treatments");
    EXPECT_EQ(quadratic["model"], "quadratic");
    const double estimates[] = {3.982532155130091, 0.052334994272623135, -0.000254774177712322};
    const double ses[] = {0.104883512786422, 0.00302542813229340, 1.95257566280219e-05};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(quadratic["parameters"][i]["name"], std::string(1, static_cast<char>('a' + i)));
        ExpectRelative(quadratic["parameters"][i]["estimate"], estimates[i], 1e-10, "quadratic");
        ExpectRelative(quadratic["parameters"][i]["se"], ses[i], 1e-9, "quadratic se");
    }
    ExpectRelative(quadratic["residual_se"], 0.106463172668651, 1e-10, "sigma");
    ExpectRelative(quadratic["r_squared"], 0.995322002507771, 1e-10, "r squared");
    ExpectRelative(quadratic["aic"], -4.79162982904956, 1e-9, "AIC");
    ExpectRelative(quadratic["max_dose"], 102.708592257174, 1e-10, "-b/(2c)");
    ExpectRelative(quadratic["economic_dose"], 83.0833694622413, 1e-10, "economic dose");
    ExpectRelative(quadratic["economic_dose_ci"][0], 74.7121715726284, 1e-9, "lower");
    ExpectRelative(quadratic["economic_dose_ci"][1], 91.4545673518542, 1e-9, "upper");
    EXPECT_TRUE(curves[0]["economic_dose"].is_null());  // the line has none
    EXPECT_TRUE(curves[0]["max_dose"].is_null());
    EXPECT_FALSE(doc.contains("ancova"));

    // The text shows the same sections; the report before them is the design's own.
    const Outcome text = Cli(table + " --further");
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* heading : {"Orthogonal polynomial contrasts of nitrogen (doses 0, 60, 90, 120, 150)",
                                "Response curves of yield to nitrogen", "Parameters of the response curves"})
        EXPECT_NE(text.out.find(heading), std::string::npos) << heading;
    // Without a price ratio there are no economic doses, in either output.
    EXPECT_EQ(text.out.find("Economic dose"), std::string::npos);
}

// Labels that are words leave the document as it was: no dose members.
TEST_F(CliDoses, OtherAnalysesKeepTheirJson)
{
    const json doc = Json("block --table " + std::string(ORVANE_TEST_DATA) +
                          "/../../examples/block.csv --response yield --treatment nitrogen --block block");
    EXPECT_FALSE(doc["factors"][0].contains("contrasts"));
    EXPECT_FALSE(doc.contains("response_curves"));
    EXPECT_FALSE(doc.contains("ancova"));
}

// Montgomery, Design and Analysis of Experiments (5th ed.), Table 15.10:
// fibre strength from three machines with the diameter as covariate. R,
// with options(contrasts = c("contr.sum", "contr.poly")): f <- lm(y ~
// machine + x); car::Anova(f, type = 3); summary(f); anova(f, lm(y ~
// machine * x)); emmeans(f, "machine").
TEST_F(CliDoses, CovarianceAnalysisOfACompleteDesign)
{
    const std::string table =
        "complete --table " + kData + "fibre.csv --response strength --treatment machine --covariate diameter";
    const json doc = Json(table);
    const json& ancova = doc["ancova"];
    EXPECT_EQ(ancova["covariate"], "diameter");
    ExpectRelative(Source(ancova["table"], "TREATMENTS")["ss"], 13.28385062303, 1e-11, "treatments");
    ExpectRelative(Source(ancova["table"], "TREATMENTS")["p"], 0.11808, 1e-4, "treatments p");
    ExpectRelative(Source(ancova["table"], "COVARIATE")["ss"], 178.01411042945, 1e-11, "covariate");
    ExpectRelative(Source(ancova["table"], "ERROR")["ss"], 27.98588957055, 1e-11, "error");
    EXPECT_EQ(Source(ancova["table"], "ERROR")["df"], 11);
    ExpectRelative(ancova["slope"], 0.953987730061349, 1e-12, "slope");
    ExpectRelative(ancova["slope_se"], 0.114048293217360, 1e-12, "slope se");
    ExpectRelative(ancova["slope_p"], 4.26446415067541e-06, 1e-9, "slope p");
    EXPECT_EQ(ancova["equal_slopes"]["df_num"], 2);
    EXPECT_EQ(ancova["equal_slopes"]["df_den"], 9);
    ExpectRelative(ancova["equal_slopes"]["F"], 0.48784, 1e-4, "equal slopes");
    const double mean[] = {40.3824130879346, 41.4192229038855, 38.7983640081800};
    const double se[] = {0.723625211270502, 0.744416933352722, 0.787878466626378};
    ASSERT_EQ(ancova["adjusted_means"].size(), 3u);
    for (std::size_t l = 0; l < 3; ++l) {
        EXPECT_EQ(ancova["adjusted_means"][l]["label"], "M" + std::to_string(l + 1));
        ExpectRelative(ancova["adjusted_means"][l]["mean"], mean[l], 1e-12, "adjusted mean");
        ExpectRelative(ancova["adjusted_means"][l]["se"], se[l], 1e-12, "adjusted se");
    }
    // The main table stays the unadjusted one: 140.4 on 2 df (aov(y ~ machine)).
    ExpectRelative(Source(doc["table"], "TREATMENTS")["ss"], 140.4, 1e-12, "unadjusted");

    // The adjusted analysis comes first, saying so, its means with letters
    // and each pair with its own SE (qt(0.975, 11) · 1.01291322436591 for M1-M2).
    const Outcome text = Cli(table + " --further");
    ASSERT_EQ(text.status, 0) << text.err;
    const std::size_t further = text.out.find("FURTHER ANALYSES");
    const std::size_t adjusted = text.out.find("Analysis of covariance of strength on diameter");
    ASSERT_NE(adjusted, std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("\n\n", further) + 2, adjusted);
    EXPECT_LT(adjusted, text.out.find("Analysis of variance of strength"));
    EXPECT_NE(text.out.find("adjusted to diameter = 24.1333 (its mean)"), std::string::npos);
    EXPECT_NE(text.out.find("LSD (0.05) from 2.22941"), std::string::npos);  // 2.20098516009164 · 1.01291322436591

    // A covariate that cannot adjust leaves the report whole and the run failed, saying why.
    // (Each line gains a column "5" of fives.)
    const Outcome constant = Cli("complete --table " + Edited("fibre.csv", "\n", ",5\n") +
                                 " --response strength --treatment machine --covariate 5 --further");
    EXPECT_EQ(constant.status, 1);
    EXPECT_NE(constant.err.find("the covariate 5 is constant"), std::string::npos) << constant.err;
    EXPECT_NE(constant.out.find("TABLE OF VARIANCE ANALYSIS"), std::string::npos);
}

// The rice of both seasons as a two-factor design (nitrogen A, season B)
// with a stand count made up for the test. R as in doses_test.cpp: per
// season 3 · (t(contr.poly(5, scores)) %*% means)^2 against
// lm(yield ~ season * N)'s error; with sum contrasts
// car::Anova(lm(yield ~ N * season + stand), type = 3).
TEST_F(CliDoses, TwoFactorContrastsWithinAndCovariance)
{
    const json doc = Json("two-factor --table " + kData +
                          "rice_seasons.csv --response yield --a nitrogen --b season --covariate stand");
    const json& within = doc["factors"].at(0)["contrasts_within"];
    ASSERT_EQ(within.size(), 2u);
    EXPECT_EQ(within[0]["level"], "dry");
    EXPECT_EQ(within[1]["level"], "wet");
    const double ss[2][3] = {{8.6803507036036, 5.78915445358834, 0.0281343668871163},
                             {1.56596654414415, 11.9346140178588, 0.357645435032095}};
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t d = 0; d < 3; ++d)
            ExpectRelative(within[s]["contrasts"][d]["ss"], ss[s][d], 1e-10, within[s]["level"]);
    EXPECT_FALSE(doc["factors"][1].contains("contrasts"));  // seasons are words
    ExpectRelative(Source(doc["ancova"]["table"], "FACTOR A")["ss"], 5.161941896631309, 1e-10, "A adjusted");
    ExpectRelative(Source(doc["ancova"]["table"], "A-B INTERACTIONS")["ss"], 0.126724782657543, 1e-10, "AB");
    ExpectRelative(doc["ancova"]["slope"], 0.244478142076503, 1e-12, "slope");
    // R: emmeans(., "season"), dry.
    ExpectRelative(doc["ancova"]["adjusted_means"][5]["mean"], 5.61704216757741, 1e-12, "dry adjusted");
}

TEST_F(CliDoses, RefusalsNameTheCause)
{
    const std::string fibre = "complete --response strength --treatment machine --table ";
    const std::string rice = "block --response yield --treatment nitrogen --block rep --table ";
    struct Case {
        std::string arguments;
        int status;
        std::string named;
    };
    const std::vector<Case> cases{
        // The third data row, the file's line 4.
        {fibre + Edited("fibre.csv", "M1,24,39", "M1,n/a,39") + " --covariate diameter --further", 1,
         "covariate diameter at row 4 holds \"n/a\""},
        {rice + Edited("rice_dry.csv", "\n150,", "\n90.0,") + " --dose nitrogen", 1, "\"90\" and \"90.0\""},
        {"split -n 2 -h 2 -m 2 --covariate stand " + kData + "fibre.csv", 2,
         "takes the complete, block, two-factor and two-factor-block designs, not the split design"},
        {"complete -n 3 -m 5 --covariate diameter " + kData + "fibre.csv", 2, "--covariate"},
        {fibre + kData + "fibre.csv --covariate diameter --transform log", 2, "no --transform"},
        {rice + kData + "rice_dry.csv --dose potash", 2, "--dose potash: no factor"},
        {rice + kData + "rice_dry.csv --price-ratio -1", 2, "not a positive number"},
    };
    for (const Case& c : cases) {
        const Outcome run = Cli(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << c.arguments << "\n" << run.err;
        // Refused before the report's first line.
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

}  // namespace
