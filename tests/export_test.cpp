// The exported document's figures, its escapes for each format and the
// structure of its Markdown and LaTeX text. Figures of the example are exact
// calculations: A's means 51/4, 76/4 and 54/4; SS(A) = 4 * sum of their
// squared deviations from 181/12 = 93.1667; F(A) = 46.5833 / 0.75 = 62.111.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "export/document.h"
#include "model/model.h"

namespace orvane::exporting {
namespace {

const std::vector<double> kTwoFactor{10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15};

model::AccurateAnalysis TwoFactor(std::vector<std::string> labels = {"low", "mid", "high"})
{
    return model::Analyse({"two-factor", {3, 2, 2}, kTwoFactor, 0.001, {{"A", std::move(labels)}}});
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(ExportFigures, SignificantDigitsAndPValues)
{
    struct Case {
        double value;
        int digits;
        const char* separator;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{{1234.56, 4, ".", "1235"},
                                           {93.16666, 5, ".", "93.167"},
                                           {0.012345678, 4, ".", "0.01235"},
                                           {-0.748361, 4, ",", "-0,7484"},
                                           {0, 4, ".", "0"},
                                           {1.5e-7, 4, ".", "1.500e-07"},
                                           {std::numeric_limits<double>::quiet_NaN(), 4, ".", "-"}})
        EXPECT_EQ(Figure(c.value, c.digits, c.separator), c.shown) << c.value;
    EXPECT_EQ(PValue(0.26664, false), "0.2666");
    EXPECT_EQ(PValue(0.00005, false), "< 0.0001");
    EXPECT_EQ(PValue(0.00005, false, ","), "< 0,0001");
    EXPECT_EQ(PValue(0.00005, true), "5.00e-05");
    EXPECT_EQ(PValue(0.5, true), "0.5000");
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
        {"[2pt] A", "{[}2pt{]} A"},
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

TEST(ExportDocument, TablesHoldTheFiguresAndLabels)
{
    const model::AccurateAnalysis analysis = TwoFactor();
    const Document document =
        BuildDocument({"Two-Factor Classification", "data.txt", "2026-01-02", {"REPORT", "  line"}, {"w"}, &analysis});
    EXPECT_EQ(document.reportLines, (std::vector<std::string>{"REPORT", "  line"}));
    EXPECT_EQ(document.warnings, std::vector<std::string>{"w."});
    const Table& anova = document.tables.at(0);
    EXPECT_EQ(anova.rows.at(0), (std::vector<std::string>{"FACTOR A", "2", "93.167", "46.583", "62.11", "< 0.0001",
                                                         "ERROR"}));
    const Table& means = document.tables.at(1);
    EXPECT_EQ(means.title, "Means of A");
    EXPECT_EQ(means.rows.at(0).at(0), "low");
    EXPECT_EQ(means.rows.at(0).at(1), "12.75 ± 1.109");
    EXPECT_EQ(means.rows.at(1).at(1).substr(0, 5), "19.00");
    // The pairs name their levels by label.
    EXPECT_EQ(document.tables.at(2).rows.at(0).at(0), "low");
    EXPECT_EQ(document.tables.at(2).rows.at(0).at(1), "mid");

    // A pairwise table beyond the limit is left out, and the document says so.
    const Document shorter = BuildDocument({"Two-Factor", "", "", {}, {}, &analysis}, {.pairLimit = 2});
    EXPECT_TRUE(std::none_of(shorter.tables.begin(), shorter.tables.end(),
                             [](const Table& t) { return t.title.starts_with("Pairwise comparisons of A"); }));
    EXPECT_TRUE(std::any_of(shorter.tables.at(1).notes.begin(), shorter.tables.at(1).notes.end(),
                            [](const std::string& note) { return note.find("left out") != std::string::npos; }));

    // Charts the model could not keep are told, not silently missing.
    const model::AccurateAnalysis noResiduals =
        model::Analyse({"two-factor", {3, 2, 2}, kTwoFactor, 0.001, {}, 0});
    const Document unplotted = BuildDocument({"Two-Factor", "", "", {}, {}, &noResiduals});
    ASSERT_EQ(unplotted.warnings.size(), 1u);
    EXPECT_NE(unplotted.warnings[0].find("residual and Q-Q charts are left out"), std::string::npos);

    const Document reportOnly = BuildDocument({"Two-Factor", "", "", {"x"}, {}, nullptr});
    EXPECT_TRUE(reportOnly.tables.empty());
    EXPECT_EQ(reportOnly.warnings.size(), 1u);
}

TEST(ExportDocument, MarkdownAndLatexKeepTheirStructureWithHostileLabels)
{
    const model::AccurateAnalysis analysis = TwoFactor({"a|b", "50% {c}", "```"});
    const Document document = BuildDocument(
        {"Two-Factor", "data.txt", "", {"REPORT", "``` fence", "\\end{verbatim}"}, {}, &analysis});

    const std::string markdown = Markdown(document, {{"Means of A", "my chart.svg", {}}});
    EXPECT_NE(markdown.find("| a\\|b | 12.75 ± 1.109 | 4 |"), std::string::npos);
    EXPECT_NE(markdown.find("| :--- | ---: | ---: | :--- | :--- |"), std::string::npos);
    // The report's block is fenced beyond its own backquotes, its lines as they are.
    EXPECT_NE(markdown.find("````text\nREPORT\n``` fence\n\\end{verbatim}\n````\n"), std::string::npos);
    EXPECT_NE(markdown.find("![Means of A](my%20chart.svg)"), std::string::npos);

    const std::string latex = Latex(document, {{"Means of A", "a-qq.pdf", {}}});
    EXPECT_EQ(Count(latex, "\\begin{longtable}"), document.tables.size());
    EXPECT_EQ(Count(latex, "\\begin{longtable}"), Count(latex, "\\end{longtable}"));
    // The header is set twice, for the first page and the pages after it.
    EXPECT_EQ(Count(latex, "\\toprule"), 2 * Count(latex, "\\bottomrule"));
    EXPECT_EQ(Count(latex, "\\endhead"), Count(latex, "\\bottomrule"));
    EXPECT_NE(latex.find("50\\% \\{c\\} & $19.00 \\pm 1.472$ & 4"), std::string::npos);
    EXPECT_NE(latex.find("\\begin{longtable}{lrD{.}{.}{-1}ll}"), std::string::npos);
    EXPECT_NE(latex.find("\\usepackage{booktabs,dcolumn,longtable,array,pdflscape,graphicx}"),
              std::string::npos);
    EXPECT_NE(latex.find("\\usepackage[a4paper,margin=2cm]{geometry}"), std::string::npos);
    // Only the block's own end closes it.
    EXPECT_EQ(Count(latex, "\\end{verbatim}\n"), 1u);
    EXPECT_NE(latex.find("\\includegraphics[width=\\linewidth]{a-qq.pdf}"), std::string::npos);

    const std::string table = LatexTable(document.tables.at(0));
    EXPECT_NE(table.find("\\begin{tabular}{lD{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}D{.}{.}{-1}l}"),
              std::string::npos);
    EXPECT_NE(table.find("FACTOR A & 2 & 93.167 & 46.583 & 62.11 & < 0.0001 & ERROR \\\\"), std::string::npos);
    EXPECT_NE(table.find("% Needs \\usepackage{booktabs} and \\usepackage{dcolumn}."), std::string::npos);
}

TEST(ExportDocument, HtmlIsOneFileWithItsChartsInline)
{
    const model::AccurateAnalysis analysis = TwoFactor({"<script>", "b", "c"});
    const Document document = BuildDocument({"Two-Factor", "a&b.txt", "", {"<x>"}, {"lost digits"}, &analysis});
    const std::string html = Html(document, {{"Q-Q", {}, "<svg width=\"1\"></svg>"}});
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;script&gt;</td>"), std::string::npos);
    EXPECT_NE(html.find("<pre>&lt;x&gt;\n</pre>"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"warnings\">"), std::string::npos);
    EXPECT_NE(html.find("<figure>\n<svg width=\"1\"></svg>"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
}

}  // namespace
}  // namespace orvane::exporting
