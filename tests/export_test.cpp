// The exported document's tables and figures, its escapes for each format
// and the structure of its Markdown and LaTeX text. Figures of the example
// are exact calculations: A's means 51/4, 76/4 and 54/4; SS(A) = 4 * sum of
// their squared deviations from 181/12 = 93.1667; F(A) = 46.5833 / 0.75 =
// 62.111; MS(error) 0.75 on 6 df, so a mean's SE sqrt(0.75 / 4) = 0.4330 and
// the SED sqrt(2 * 0.75 / 4) = 0.6124; in R, qt(0.975, 6) * 0.6124 = 1.4984
// (LSD) and qtukey(0.95, 3, 6) * 0.4330 = 1.8789 (HSD); CV 100 sqrt(0.75) /
// (181/12) = 5.7416 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "export/document.h"
#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::exporting {
namespace {

const std::vector<double> kTwoFactor{10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15};

model::AccurateAnalysis TwoFactor(std::vector<std::string> labels = {"low", "mid", "high"})
{
    return model::Analyse({.design = "two-factor", .sizes = {3, 2, 2}, .values = kTwoFactor, .alpha = 0.001,
                           .labels = {{"A", std::move(labels)}}});
}

Table Titled(const std::vector<Table>& tables, std::string_view start)
{
    for (const Table& table : tables) {
        if (table.title.starts_with(start))
            return table;
    }
    throw std::runtime_error("no table " + std::string(start));
}

bool HasNote(const Table& table, std::string_view part)
{
    return std::any_of(table.notes.begin(), table.notes.end(),
                       [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

// A figure of a table in full digits (six significant), as a number.
double Figure(const Table& table, std::size_t row, std::size_t column)
{
    return std::stod(table.rows.at(row).at(column));
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Journal digits: one number of decimals a column, from the data's (whole
// numbers: means to 0.1, their SE, SED and LSD to 0.01), SS and MS by the
// column's smallest figure, p to four decimals, a mark beside each test.
TEST(ExportTables, JournalFiguresWithMarksCvAndTheMeansStandardErrors)
{
    const model::AccurateAnalysis analysis = TwoFactor();
    for (const char* separator : {".", ","}) {
        // The decimal point of each figure, not the sentence's full stop.
        const auto sep = [&](std::string text) {
            for (std::size_t i = 0; i + 1 < text.size(); ++i) {
                if (text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1])))
                    text[i] = *separator;
            }
            return text;
        };
        const std::vector<Table> tables = Tables(analysis, {.decimalSeparator = separator});
        const Table& anova = tables.at(0);
        EXPECT_EQ(anova.rows.at(0), (std::vector<std::string>{"FACTOR A", "2", sep("93.17"), sep("46.583"),
                                                             sep("62.11"), sep("< 0.0001"), "***", "ERROR"}));
        EXPECT_EQ(anova.rows.at(2).at(6), "ns");
        EXPECT_TRUE(HasNote(anova, "* p < 0.05, ** p < 0.01, *** p < 0.001"));
        EXPECT_TRUE(HasNote(anova, sep("Grand mean 15.1; CV 5.74 %."))) << anova.notes.back();
        const Table& means = Titled(tables, "Means of the data by A");
        EXPECT_EQ(means.headers, (std::vector<std::string>{"A", "Mean", "SE", "n", "LSD", "Tukey"}));
        EXPECT_EQ(means.rows.at(0), (std::vector<std::string>{"low", sep("12.8"), sep("0.43"), "4", "b", "b"}));
        EXPECT_EQ(means.rows.at(1).at(1), sep("19.0"));
        EXPECT_TRUE(HasNote(means, sep("SED (standard error of a difference) 0.61; LSD (0.05) 1.50; Tukey's HSD "
                                       "(0.05) 1.88."))) << means.notes.at(1);
    }
    // A factor from a table's column is named by it; the rows keep the report's names.
    const model::AccurateAnalysis named =
        model::Analyse({.design = "two-factor", .sizes = {3, 2, 2}, .values = kTwoFactor, .alpha = 0.001,
                        .labels = {{"A", {"low", "mid", "high"}, "variety"}}});
    const std::vector<Table> tables = Tables(named);
    EXPECT_TRUE(HasNote(tables.at(0), "Factors: A is variety."));
    EXPECT_EQ(Titled(tables, "Means of the data by variety").headers.at(0), "variety");
    EXPECT_EQ(Titled(tables, "Means of the data by B").headers.at(0), "B");
    EXPECT_EQ(Titled(tables, "Cell means").headers.at(0), "variety / B");

    // The JSON's se is the same stratum's, its own SD beside it.
    EXPECT_NEAR(analysis.factors[0].levels[0].se, std::sqrt(0.75 / 4), 1e-12);
    EXPECT_NEAR(analysis.factors[0].levels[0].sd, std::sqrt(14.75 / 3), 1e-12);  // 10, 14, 12, 15 about 12.75
    // Full digits for reading off: the same tables, six significant digits.
    const Table full = model::ResultTables(analysis).at(0);
    EXPECT_EQ(full.headers, Tables(analysis).at(0).headers);
    EXPECT_EQ(full.rows.at(0).at(2), "93.1667");
}

// The split plot's strata (Gomez and Gomez, Statistical Procedures for
// Agricultural Research, 1984, ch. 3): R's
// summary(aov(y ~ blk + A * B + Error(blk:A))) of the worked example
// (examples/split.txt) gives E(a) = 1.986111 on 6 df and E(b) = 0.1388889 on
// 9 df; r = 4, a = 3, b = 2, grand mean 16.25. By Gomez and Gomez's formulas,
// in R: SED of A sqrt(2 Ea / (r b)) = 0.7046473, LSD qt(0.975, 6) * it =
// 1.72421; of B sqrt(2 Eb / (r a)) = 0.1521452, LSD 0.3441763; B at one A
// sqrt(2 Eb / r) = 0.2635231, LSD 0.5961308; A at one B
// sqrt(2 ((b - 1) Eb + Ea) / (r b)) = 0.7288690 on Satterthwaite's
// ((b-1) Eb + Ea)^2 / (((b-1) Eb)^2 / 9 + Ea^2 / 6) = 6.846183 df, LSD
// 1.731382; CV(a) 100 sqrt(Ea) / 16.25 = 8.672582 %, CV(b) 2.293403 %;
// qtukey(0.95, 3, 6) sqrt(Ea / 8) = 2.162051.
TEST(ExportTables, SplitAndStripPlotStrataGiveEachComparisonItsError)
{
    const std::vector<double> y{10, 12, 9, 13, 13, 15, 11, 16, 15, 16, 12, 18,
                                17, 18, 15, 21, 16, 21, 17, 20, 19, 24, 19, 23};
    const model::AccurateAnalysis analysis =
        model::Analyse({.design = "split", .sizes = {3, 2, 4}, .values = y, .alpha = 0.001});
    const std::vector<Table> tables = model::ResultTables(analysis);
    EXPECT_TRUE(HasNote(tables.at(0), "CV(a) 8.67258 % (MAIN-ERROR), CV(b) 2.2934 % (SUB-ERROR)"))
        << tables.at(0).notes.back();
    const Table& main = Titled(tables, "Means of the data by main-treatments");
    EXPECT_NEAR(Figure(main, 0, 2), std::sqrt(1.986111111 / 8), 1e-6);
    EXPECT_TRUE(HasNote(main, "SED (standard error of a difference) 0.704647; LSD (0.05) 1.72421; Tukey's HSD "
                              "(0.05) 2.16205."));
    EXPECT_TRUE(HasNote(main, "error MAIN-ERROR"));
    EXPECT_NEAR(Figure(Titled(tables, "Means of the data by sub-treatments"), 0, 2), std::sqrt(0.1388888889 / 12),
                1e-6);

    const Table& sed = Titled(tables, "Standard errors of differences");
    struct Row {
        double sed, df, lsd;
    };
    const std::vector<Row> expected{{0.7046472719, 6, 1.72420976},
                                    {0.1521451549, 9, 0.3441762519},
                                    {0.2635231383, 9, 0.596130755},
                                    {0.7288689869, 6.846182592, 1.731382281}};
    ASSERT_EQ(sed.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(Figure(sed, i, 1) / expected[i].sed, 1, 1e-5) << sed.rows[i][0];
        EXPECT_NEAR(Figure(sed, i, 2) / expected[i].df, 1, 1e-5) << sed.rows[i][0];
        EXPECT_NEAR(Figure(sed, i, 3) / expected[i].lsd, 1, 1e-5) << sed.rows[i][0];
    }
    EXPECT_EQ(sed.rows[3][0], "two means of main-treatments at one level of sub-treatments");

    // The strip plot (examples/strip.txt, a = 3, b = 4, r = 3): R's
    // summary(aov(y ~ A * B + Error(blk + blk:A + blk:B))) gives E(a) 3.083333 on
    // 4 df, E(b) 4.379630 on 6, E(c) 2.935185 on 12; B at one A is
    // sqrt(2 ((a - 1) Ec + Eb) / (r a)) = 1.509231 on 17.31239 df (LSD 3.179828),
    // A at one B sqrt(2 ((b - 1) Ec + Ea) / (r b)) = 1.407651 on 15.99255 (LSD 2.984200).
    const std::vector<double> strip{64, 61, 66, 62, 65, 69, 67, 69, 74, 73, 73, 82, 68, 68, 75, 68, 69, 75,
                                    71, 77, 80, 76, 81, 80, 70, 72, 77, 73, 74, 79, 74, 82, 84, 80, 84, 87};
    const model::AccurateAnalysis strips3 =
        model::Analyse({.design = "strip", .sizes = {3, 4, 3}, .values = strip, .alpha = 0.001});
    const Table strips = Titled(model::ResultTables(strips3), "Standard errors of");
    const std::vector<Row> within{{1.509230856, 17.31239184, 3.179827536}, {1.407651051, 15.99255013, 2.984199903}};
    for (std::size_t i = 0; i < within.size(); ++i) {
        EXPECT_NEAR(Figure(strips, i + 2, 1) / within[i].sed, 1, 1e-5) << strips.rows[i + 2][0];
        EXPECT_NEAR(Figure(strips, i + 2, 2) / within[i].df, 1, 1e-5) << strips.rows[i + 2][0];
        EXPECT_NEAR(Figure(strips, i + 2, 3) / within[i].lsd, 1, 1e-5) << strips.rows[i + 2][0];
    }
    // The interaction (p 0.748) is not significant: the cells have no letters.
    const Table& cells = Titled(tables, "Cell means");
    EXPECT_TRUE(HasNote(cells, "is not significant at alpha 0.05"));
    EXPECT_EQ(cells.rows.at(0).at(1), "11");
}

// With one error for every comparison and a significant interaction, the
// cells get letters of Fisher's LSD: here cells 10.5, 20.5 / 20.5, 10.5 with
// MS(error) 0.5 on 4 df and 2 values a cell, LSD qt(0.975, 4) sqrt(2 * 0.5 /
// 2) = 1.963243 (R).
TEST(ExportTables, CellLettersWhereTheInteractionIsSignificant)
{
    const model::AccurateAnalysis analysis =
        model::Analyse({.design = "two-factor", .sizes = {2, 2, 2},
                        .values = std::vector<double>{10, 20, 11, 21, 20, 10, 21, 11}, .alpha = 0.001});
    const Table& cells = Titled(Tables(analysis), "Cell means");
    EXPECT_EQ(cells.rows.at(0), (std::vector<std::string>{"1", "10.5 b", "20.5 a"}));
    EXPECT_EQ(cells.rows.at(1), (std::vector<std::string>{"2", "20.5 a", "10.5 b"}));
    EXPECT_TRUE(HasNote(cells, "Cells sharing a letter do not differ by Fisher's LSD (1.96) at alpha 0.05."));
    EXPECT_TRUE(HasNote(cells, "SE of a cell mean 0.50"));  // sqrt(0.5 / 2)
}

// A split plot whose interaction is significant: the sub-treatments are
// compared within each main treatment (lower case) and the main treatments
// within each sub-treatment (capitals), each by its own LSD. R:
// summary(aov(y ~ blk + A * B + Error(blk:A))) with y = 10 11 12 / 20 21 23 /
// 20 22 21 / 10 12 11 gives E(a) 1.5833 on 2 df, E(b) 0.0833 on 4 df;
// qt(0.975, 4) sqrt(2 Eb / 3) = 0.654414 and, on Satterthwaite's 2.213 df,
// qt(0.975, 2.213) sqrt(2 ((b - 1) Eb + Ea) / 6) = 2.92863.
TEST(ExportTables, SplitPlotCellsLetteredWithinEachStratum)
{
    const model::AccurateAnalysis analysis =
        model::Analyse({.design = "split",
                        .sizes = {2, 2, 3},
                        .values = std::vector<double>{10, 11, 12, 20, 21, 23, 20, 22, 21, 10, 12, 11},
                        .alpha = 0.001});
    const Table cells = Titled(Tables(analysis), "Cell means");
    EXPECT_EQ(cells.rows.at(0), (std::vector<std::string>{"1", "11.0 b B", "21.3 a A"}));
    EXPECT_EQ(cells.rows.at(1), (std::vector<std::string>{"2", "21.0 a A", "11.0 b B"}));
    EXPECT_TRUE(HasNote(cells, "at one level of main-treatments (0.65)"));
    EXPECT_TRUE(HasNote(cells, "at one level of sub-treatments (2.93)"));
}

TEST(ExportTables, MeansByLevelOrByMeanAndPairsLeftOutBeyondTwentyLevels)
{
    const model::AccurateAnalysis analysis = TwoFactor();
    const Table& byMean = Titled(Tables(analysis, {.byMean = true}), "Means of the data by A");
    EXPECT_EQ(byMean.rows.at(0).at(0), "mid");
    EXPECT_EQ(byMean.rows.at(1).at(0), "high");
    EXPECT_EQ(byMean.rows.at(2).at(0), "low");

    // 21 treatments in 2 replications: means and letters, no pairwise tables.
    std::vector<double> values;
    for (int t = 0; t < 21; ++t)
        values.insert(values.end(), {10.0 + t, 11.5 + t});
    const model::AccurateAnalysis many = model::Analyse({"complete", {21, 2}, values, 0.001});
    const auto pairs = [](const std::vector<Table>& tables) {
        return std::count_if(tables.begin(), tables.end(),
                             [](const Table& t) { return t.title.starts_with("Pairwise differences"); });
    };
    const std::vector<Table> shorter = Tables(many);
    EXPECT_EQ(pairs(shorter), 0);
    const Table means = Titled(shorter, "Means of");
    EXPECT_TRUE(HasNote(means, "210 pairwise comparisons of treatments (21 levels) and the further methods' "
                               "letters are left out"));
    EXPECT_EQ(means.rows.size(), 21u);
    EXPECT_TRUE(std::none_of(shorter.begin(), shorter.end(),
                             [](const Table& t) { return t.title.starts_with("Letters of"); }));
    EXPECT_EQ(Titled(shorter, "Comparisons of treatments with the control").rows.size(), 20u);
    EXPECT_EQ(pairs(Tables(many, {.allPairs = true})), 2);
    EXPECT_EQ(pairs(model::ResultTables(many)), 2);  // the window and the text keep them
}

TEST(ExportDocument, TheAnalysisOnceWithTheReportOnlyAsAnAppendix)
{
    model::AccurateAnalysis analysis = TwoFactor();
    analysis.response = "yield";
    const Source source{"Two-Factor Classification", "data.txt", "2026-01-02", {"REPORT", "  x1"}, {"w"}, &analysis};
    const Document document = BuildDocument(source);
    EXPECT_EQ(document.title, "Analysis of variance: Two-Factor Classification");
    EXPECT_TRUE(document.reportLines.empty());
    EXPECT_EQ(document.warnings, std::vector<std::string>{"w."});
    EXPECT_NE(std::find(document.subtitle.begin(), document.subtitle.end(),
                        "Significance level of the comparisons (letters and intervals): 0.05"),
              document.subtitle.end());
    // Tables with rows are numbered in order; the methods name what was done.
    int number = 0;
    for (const Table& table : document.tables)
        EXPECT_EQ(table.number, table.rows.empty() ? 0 : ++number) << table.title;
    EXPECT_EQ(document.tables.at(0).title, "Analysis of variance of yield");
    for (const char* part : {"Two-Factor Classification", "FACTOR A, FACTOR B, A-B INTERACTIONS, each against ERROR",
                             "significance level of 0.05", "Bartlett", "Orvane 1."})
        EXPECT_NE(document.methods.find(part), std::string::npos) << part;

    // Asked for, the report and the key of its level numbers make the appendix.
    analysis.labelledFactors = {"A"};
    const Document appendix = BuildDocument(source, {.withReport = true});
    EXPECT_EQ(appendix.reportLines, (std::vector<std::string>{"REPORT", "  x1"}));
    EXPECT_EQ(appendix.reportKey, std::vector<std::string>{"A: x1 = low, x2 = mid, x3 = high"});
    // A label of any length is cut in the key after 60 characters, not bytes.
    analysis.factors[0].levels[0].label = "é" + std::string(100, 'x');
    EXPECT_EQ(model::LevelKey(analysis).at(0), "A: x1 = é" + std::string(59, 'x') + "..., x2 = mid, x3 = high");
    EXPECT_NE(appendix.reportNote.find("marks at 0.001"), std::string::npos);
    EXPECT_EQ(appendix.tables.size(), document.tables.size());

    // Of transformed data, titled so, with the means brought back beside.
    model::AccurateAnalysis logs = model::Analyse(
        {"two-factor", {3, 2, 2}, kTwoFactor, 0.001, {}, 1'000'000, false, false, {}, {.transform = "log"}});
    logs.response = "lesions";
    const Document transformed = BuildDocument({"Two-Factor Classification", "", "", {}, {}, &logs});
    EXPECT_EQ(transformed.title, "Analysis of ln(lesions): Two-Factor Classification");
    const Table& means = Titled(transformed.tables, "Means of ln(lesions) by A");
    EXPECT_EQ(means.headers.at(2), "Back-transformed");
    // exp(mean(log(c(10, 14, 12, 15)))), the geometric mean: 12.599
    EXPECT_EQ(means.rows.at(0).at(2), "12.60");
    EXPECT_NE(transformed.methods.find("transformed values, ln(lesions)"), std::string::npos);

    // Without the model the report is all there is, and the document says so.
    const Document reportOnly = BuildDocument({"Two-Factor", "", "", {"x"}, {}, nullptr});
    EXPECT_TRUE(reportOnly.tables.empty());
    EXPECT_EQ(reportOnly.reportLines, std::vector<std::string>{"x"});
    EXPECT_EQ(reportOnly.warnings.size(), 1u);
}

TEST(ExportEscapes, EachFormatsSpecialCharactersAndControlBytes)
{
    EXPECT_EQ(EscapeHtml("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
    EXPECT_EQ(EscapeLatex("50% a_b $x$ #1 {y} ~^ \\ &"),
              "50\\% a\\_b \\$x\\$ \\#1 \\{y\\} \\textasciitilde{}\\textasciicircum{} \\textbackslash{} \\&");
    EXPECT_EQ(EscapeMarkdown("a|b *c* _d_ [e](f) <g> `h` \\"), "a\\|b \\*c\\* \\_d\\_ \\[e\\](f) \\<g\\> \\`h\\` \\\\");
    // A line break in a label would end a table row: it shows as its escape.
    EXPECT_EQ(EscapeHtml("a\nb"), "a\\nb");
    EXPECT_EQ(EscapeLatex("a\nb"), "a\\textbackslash{}nb");
    EXPECT_EQ(EscapeMarkdown("a\x1b[2Jb"), "a\\\\x1b\\[2Jb");
    // Letters of other scripts pass as they are.
    EXPECT_EQ(EscapeHtml("Grüße ±"), "Grüße ±");
    // pdflatex reads Latin-1 and Latin Extended-A itself, draws Greek and
    // signs by commands, and is given the code of anything else; a label's
    // "[" or "*" after a line break is not read as the break's argument.
    const std::pair<const char*, const char*> latex[] = {
        {"Grüße Łódź", "Grüße Łódź"},
        {"[2pt] A", "{[}2pt] A"},
        {"[click](x) *", "{[}click](x) *"},
        {"*star", "{*}star"},
        {"α Ω", "\\ensuremath{\\alpha} \\ensuremath{\\Omega}"},
        {"a−b ≤ 5", "a\\ensuremath{-}b \\ensuremath{\\leq} 5"},
        {"中", "\\textsf{U+4E2D}\\allowbreak{}"},
        {"a--b", "a-{}-b"},
        {"x\xef\xbf\xbey", "x\\textbackslash{}xef\\textbackslash{}xbf\\textbackslash{}xbey"},
    };
    for (const auto& [label, escaped] : latex)
        EXPECT_EQ(EscapeLatex(label), escaped) << label;
}

TEST(ExportFormats, FileKindsAndChartNames)
{
    EXPECT_EQ(FormatOf("a/b.HTML"), Format::Html);
    EXPECT_EQ(FormatOf("b.tex"), Format::Latex);
    EXPECT_EQ(FormatOf("b.md"), Format::Markdown);
    EXPECT_EQ(FormatOf("b.odt"), Format::Odt);
    EXPECT_EQ(FormatOf("b.docx"), std::nullopt);
    EXPECT_EQ(FormatOf("dir.md/b"), std::nullopt);
    EXPECT_EQ(ChartFile("out/my paper (1).tex", "two-factor-qq", "pdf"), "my_paper__1_-two-factor-qq.pdf");
    // A legal name of 243 bytes leaves its charts' names within 255 bytes,
    // each still its own.
    const std::string longest = "out/" + std::string(239, 'r') + ".tex";
    const std::string qq = ChartFile(longest, "two-factor-qq", "pdf");
    EXPECT_EQ(qq.size(), 255u);
    EXPECT_TRUE(qq.ends_with("rrr-two-factor-qq.pdf")) << qq;
    const std::string factorA = ChartFile(longest, "two-factor-means-" + std::string(300, 'a'), "svg");
    const std::string factorB = ChartFile(longest, "two-factor-means-" + std::string(299, 'a') + "b", "svg");
    EXPECT_LE(factorA.size(), 255u);
    EXPECT_NE(factorA, factorB);
}

TEST(ExportDocument, MarkdownAndLatexKeepTheirStructureWithHostileLabels)
{
    const model::AccurateAnalysis analysis = TwoFactor({"a|b", "50% {c}", "```"});
    const Document document = BuildDocument(
        {"Two-Factor", "data.txt", "", {"REPORT", "``` fence", "\\end{verbatim}"}, {}, &analysis},
        {.withReport = true});

    const std::string markdown = Markdown(document, {{"Means of A", "my chart.svg", {}}});
    EXPECT_NE(markdown.find("| a\\|b | 12.8 | 0.43 | 4 | b | b |"), std::string::npos);
    EXPECT_NE(markdown.find("| :--- | ---: | ---: | ---: | :--- | :--- |"), std::string::npos);
    EXPECT_NE(markdown.find("**Table 2. Means of the data by A"), std::string::npos);
    // The report's block is fenced beyond its own backquotes, its lines as they are.
    EXPECT_NE(markdown.find("````text\nREPORT\n``` fence\n\\end{verbatim}\n````\n"), std::string::npos);
    EXPECT_NE(markdown.find("![Means of A](my%20chart.svg)"), std::string::npos);

    const std::string latex = Latex(document, {{"Means of A", "a-qq.pdf", {}}});
    EXPECT_EQ(Count(latex, "\\begin{longtable}"),
              std::count_if(document.tables.begin(), document.tables.end(),
                            [](const Table& t) { return !t.rows.empty(); }));
    EXPECT_EQ(Count(latex, "\\begin{longtable}"), Count(latex, "\\end{longtable}"));
    // The header is set twice, for the first page and the pages after it.
    EXPECT_EQ(Count(latex, "\\toprule"), 2 * Count(latex, "\\bottomrule"));
    EXPECT_EQ(Count(latex, "\\endhead"), Count(latex, "\\bottomrule"));
    EXPECT_NE(latex.find("50\\% \\{c\\} & 19.0 & 0.43 & 4"), std::string::npos);
    EXPECT_NE(latex.find("\\begin{longtable}{lD{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}ll}"), std::string::npos);
    EXPECT_NE(latex.find("\\usepackage{booktabs,dcolumn,longtable,array,pdflscape,graphicx}"),
              std::string::npos);
    EXPECT_NE(latex.find("\\usepackage[a4paper,margin=2cm]{geometry}"), std::string::npos);
    // Only the block's own end closes it.
    EXPECT_EQ(Count(latex, "\\end{verbatim}\n"), 1u);
    EXPECT_NE(latex.find("\\includegraphics[width=\\linewidth]{a-qq.pdf}"), std::string::npos);

    const std::string table = LatexTable(document.tables.at(0));
    EXPECT_NE(table.find("\\begin{tabular}{lD{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}ll}"),
              std::string::npos);
    EXPECT_NE(table.find("FACTOR A & 2 & 93.17 & 46.583 & 62.11 & < 0.0001 & {*}** & ERROR \\\\"), std::string::npos);
    EXPECT_NE(table.find("% Needs \\usepackage{booktabs} and \\usepackage{dcolumn}."), std::string::npos);
}

TEST(ExportDocument, HtmlIsOneFileWithItsChartsInline)
{
    const model::AccurateAnalysis analysis = TwoFactor({"<script>", "b", "c"});
    const Document document =
        BuildDocument({"Two-Factor", "a&b.txt", "", {"<x>"}, {"lost digits"}, &analysis}, {.withReport = true});
    const std::string html = Html(document, {{"Q-Q", {}, "<svg width=\"1\"></svg>"}});
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;script&gt;</td>"), std::string::npos);
    EXPECT_NE(html.find("<pre>&lt;x&gt;\n</pre>"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"warnings\">"), std::string::npos);
    EXPECT_NE(html.find("<figure>\n<svg width=\"1\"></svg>"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
}

// A table wider than the room is cut into groups of columns, each after
// the first column: a group starts where the next column would pass the
// room, the titles count the groups, and the notes go under the last group
// or, where the format writes them once elsewhere, under none.
TEST(ColumnGroups, RepeatTheFirstColumnAndKeepTheNotesWhereAsked)
{
    Table table;
    table.title = "Cell means";
    table.headers = {"entry", "E1", "E2", "E3", "E4"};
    table.columns = {Column::Text, Column::Number, Column::Number, Column::Number, Column::Number};
    table.rows = {{"A", "1", "2", "3", "4"}, {"B", "5", "6"}};
    table.notes = {"SE 0.1"};
    for (const bool notesUnderLast : {true, false}) {
        const std::vector<Table> parts = ColumnGroupsOf(table, {30, 20, 20, 20, 20}, 75, notesUnderLast);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].title, "Cell means (columns 1 of 2)");
        EXPECT_EQ(parts[1].title, "Cell means (columns 2 of 2)");
        EXPECT_EQ(parts[0].headers, (std::vector<std::string>{"entry", "E1", "E2"}));
        EXPECT_EQ(parts[1].headers, (std::vector<std::string>{"entry", "E3", "E4"}));
        // A short row gets empty cells where it has none.
        EXPECT_EQ(parts[1].rows[1], (std::vector<std::string>{"B", "", ""}));
        EXPECT_EQ(parts[1].columns.front(), Column::Text);
        EXPECT_TRUE(parts[0].notes.empty());
        EXPECT_EQ(parts[1].notes.empty(), !notesUnderLast);
    }
}

}  // namespace
}  // namespace orvane::exporting
