// The further analyses as JSON and as readable text.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "designs/catalogue.h"
#include "model/doses/results.h"
#include "model/internal.h"
#include "model/outputs/incomplete_blocks_output.h"
#include "model/outputs/json_writer.h"
#include "model/outputs/multi_environment_outputs.h"
#include "model/outputs/result_tables.h"
#include "stats/shown_text.h"

namespace orvane::model {
namespace detail {

// Turns a finished analysis into three documents: JSON, aligned lines of text, and CSV. ToJson
// walks the AccurateAnalysis itself and passes one JsonWriter from helper to helper, so the order
// of the calls is the order of the document, and each array or object must be closed before its
// parent goes on. The array and test helpers write a single value, for which the caller has just
// written the key. FurtherText and FurtherCsv both start from ResultTables instead, whose cells
// are already text, and add only the layout, the warnings and, for the text, the key of the
// levels.
std::string NumberText(double value, std::string_view decimalSeparator)
{
    // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308,
    // so 64 always suffice and result.ec needs no check.
    char buffer[64];
    // Without a format or precision, to_chars gives the shortest text that reads back as the same
    // double: 0.05 stays 0.05. It writes a point whatever the locale, which is why the separator
    // is put in afterwards, and no closing null, which is why the string ends at result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return WithDecimalSeparator(std::string(buffer, result.ptr), decimalSeparator);
}

}  // namespace detail

namespace {

using detail::JsonWriter;

void Comparisons(JsonWriter& json, const std::vector<Comparison>& pairs)
{
    json.Raw("[");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Comparison& c = pairs[i];
        // The comma goes before every element but the first, so none is left dangling before the
        // closing bracket, which JSON forbids. An empty list comes out as [].
        json.Raw(i == 0 ? "\n        {" : ",\n        {");
        // The true marks the first member of an object, the one that needs no comma before its
        // key. Exactly one member of each object may carry it.
        json.Key("a", true);
        json.Whole(c.a);
        json.Key("b");
        json.Whole(c.b);
        json.Key("diff");
        json.Number(c.diff);
        json.Key("lower");
        json.Number(c.lower);
        json.Key("upper");
        json.Number(c.upper);
        json.Key("p");
        json.Number(c.p);
        json.Raw("}");
    }
    json.Raw("]");
}

// A further test's pairs: those of the LSD with the test's p.
void TestPairs(JsonWriter& json, const std::vector<Comparison>& lsd, const PairTest& test)
{
    json.Raw("[");
    // The p values are matched to the pairs by position, so test.p must keep the order of lsd. The
    // shorter list ends the loop: with 6 pairs and 4 p values, 4 pairs are written.
    for (std::size_t i = 0; i < lsd.size() && i < test.p.size(); ++i) {
        // Only the pair and its difference are taken over. The bounds in c belong to the LSD, not
        // to this test, and are left out.
        const Comparison& c = lsd[i];
        json.Raw(i == 0 ? "\n        {" : ",\n        {");
        json.Key("a", true);
        json.Whole(c.a);
        json.Key("b");
        json.Whole(c.b);
        json.Key("diff");
        json.Number(c.diff);
        json.Key("p");
        json.Number(test.p[i]);
        json.Raw("}");
    }
    json.Raw("]");
}

void Strings(JsonWriter& json, const std::vector<std::string>& texts)
{
    json.Raw("[");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            json.Raw(", ");
        json.String(texts[i]);
    }
    json.Raw("]");
}

// Sizes are known only by position, so the letter comes from the design's field at the same index
// in the catalogue. An unknown design, or a size beyond its fields, gives '?'.
char SizeLetter(std::string_view design, std::size_t i)
{
    const DesignInfo* info = FindDesign(design);
    return info != nullptr && i < info->fields.size() ? info->fields[i].letter : '?';
}

// A test's figures under the given names, or null.
void Test(JsonWriter& json, const std::optional<TestStatistic>& test, std::string_view statistic,
          std::string_view df1, std::string_view df2, std::string_view p, std::string_view n = {})
{
    if (!test) {
        json.Raw("null");
        return;
    }
    json.Raw("{");
    json.Key(statistic, true);
    json.Number(test->statistic);
    // An empty name leaves its figure out. Shapiro-Wilk passes "" for both df names, so its object
    // holds W, p and n only.
    if (!df1.empty()) {
        json.Key(df1);
        json.Number(test->df1);
    }
    if (!df2.empty()) {
        json.Key(df2);
        json.Number(test->df2);
    }
    json.Key(p);
    json.Number(test->p);
    // The figure under n is read from df1. A caller that names n should therefore leave the df1
    // name empty, or the same number appears twice, once as degrees of freedom.
    if (!n.empty()) {
        json.Key(n);
        json.Number(test->df1);
    }
    json.Raw("}");
}

// The transformation, or null.
void TransformJson(JsonWriter& json, const std::optional<Transformation>& transformation)
{
    if (!transformation) {
        json.Raw("null");
        return;
    }
    json.Raw("{");
    json.Key("name", true);
    json.String(transformation->name);
    // The bounds are written only together with lambda. A transformation without one has just its
    // name.
    if (transformation->lambda) {
        json.Key("lambda");
        json.Number(*transformation->lambda);
        json.Key("lambda_lower");
        json.Number(transformation->lambdaLower);
        json.Key("lambda_upper");
        json.Number(transformation->lambdaUpper);
    }
    json.Raw("}");
}

// The rank test under its name, null where none could be made, or null for
// a design without one.
void RankTestJson(JsonWriter& json, const std::optional<RankTest>& test)
{
    if (!test) {
        json.Raw("null");
        return;
    }
    // The name decides the keys below: kruskal_wallis has H, mean_ranks and z, while any other
    // name gets chi_square, rank_sums and t. A further rank test would take the second set unless
    // it is told apart here.
    const bool kruskal = test->name == "kruskal_wallis";
    json.Raw("{");
    json.Key(test->name, true);
    // Empty rank figures are the sign that the test could not be made. The notes are written after
    // this branch in either case, so they reach the reader even beside a null.
    if (test->rankFigures.empty()) {
        json.Raw("null");
    } else {
        json.Raw("{");
        json.Key(kruskal ? "H" : "chi_square", true);
        json.Number(test->statistic);
        json.Key("df");
        json.Number(test->df);
        json.Key("p");
        json.Number(test->p);
        json.Key(kruskal ? "mean_ranks" : "rank_sums");
        json.Raw("[");
        for (std::size_t i = 0; i < test->rankFigures.size(); ++i) {
            if (i > 0)
                json.Raw(", ");
            json.Number(test->rankFigures[i]);
        }
        json.Raw("]");
        json.Key("pairs");
        json.Raw("[");
        for (std::size_t i = 0; i < test->pairs.size(); ++i) {
            const RankPair& pair = test->pairs[i];
            json.Raw(i == 0 ? "\n        {" : ",\n        {");
            json.Key("a", true);
            json.Whole(pair.a);
            json.Key("b");
            json.Whole(pair.b);
            json.Key(kruskal ? "z" : "t");
            json.Number(pair.statistic);
            json.Key("p");
            json.Number(pair.p);
            json.Raw("}");
        }
        json.Raw("]");
        json.Key("p_adjustment");
        // A fixed word, not read from the test, so it has to change together with the way pair.p
        // is adjusted.
        json.String("holm");
        json.Key("letters");
        Strings(json, test->letters);
        json.Raw("}");
    }
    json.Key("notes");
    Strings(json, test->notes);
    json.Raw("}");
}

}  // namespace

namespace detail {

// The caller's open is the line break, indent and opening brace of each row, so the same rows can
// be nested at different depths. It must end in the brace, since the matching one is written here.
void SourceLinesJson(JsonWriter& json, const std::vector<SourceLine>& table, std::string_view open)
{
    json.Raw("[");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const SourceLine& line = table[i];
        if (i > 0)
            json.Raw(",");
        json.Raw(open);
        json.Key("source", true);
        json.String(line.source);
        json.Key("ss");
        json.Number(line.ss);
        json.Key("df");
        json.Whole(line.df);
        // Keys without a figure are left out rather than set to null, so a reader has to test for
        // their presence.
        if (line.ms) {
            json.Key("ms");
            json.Number(*line.ms);
        }
        // Since p has no flag of its own, it is written only when F is there.
        if (line.F) {
            json.Key("F");
            json.Number(*line.F);
            json.Key("p");
            json.Number(line.p);
        }
        if (!line.error.empty()) {
            json.Key("error");
            json.String(line.error);
        }
        // Has to come before the closing brace, as it may add members to this row's object.
        MultiEnvironmentRowJson(json, line);
        json.Raw("}");
    }
    json.Raw("]");
}

}  // namespace detail

std::string ToJson(const AccurateAnalysis& analysis)
{
    JsonWriter json;
    // Growing a document of many pairs by doubling would copy it over and over.
    std::size_t bytes = 4096 + 256 * analysis.table.size();
    // A rough estimate in bytes: 10 levels, 45 pairs each in lsd and tukey, and one further test
    // come to 1600 + 13500 + 4050 = 19150. It affects speed only, but a new list of pairs should
    // be counted here too.
    for (const FactorAnalysis& factor : analysis.factors)
        bytes += 160 * factor.levels.size() + 150 * (factor.lsd.size() + factor.tukey.size() + factor.dunnett.size()) +
                 90 * factor.tests.size() * factor.lsd.size();
    json.Reserve(bytes);
    json.Raw("{");
    json.Key("design", true);
    json.String(analysis.design);
    json.Key("sizes");
    json.Raw("{");
    for (std::size_t i = 0; i < analysis.sizes.size(); ++i) {
        json.Key(std::string(1, SizeLetter(analysis.design, i)), i == 0);
        json.Whole(analysis.sizes[i]);
    }
    json.Raw("}");
    json.Key("alpha");
    json.Number(analysis.alpha);
    json.Key("compare_alpha");
    json.Number(analysis.compareAlpha);
    json.Key("control");
    json.Whole(analysis.control);

    json.Key("table");
    detail::SourceLinesJson(json, analysis.table, "\n    {");

    // Present only where values were lost, so that other runs' documents stay as they were.
    if (!analysis.lost.empty()) {
        json.Key("missing");
        json.Raw("[");
        for (std::size_t i = 0; i < analysis.lost.size(); ++i) {
            const LostValue& lost = analysis.lost[i];
            json.Raw(i == 0 ? "\n    {" : ",\n    {");
            json.Key("position", true);
            json.Whole(lost.position);
            json.Key("place");
            json.Raw("{");
            for (std::size_t j = 0; j < lost.place.size(); ++j) {
                // Factor names may come from a table's header: a string, not a plain key.
                json.Raw(j == 0 ? "" : ", ");
                json.String(lost.place[j].first);
                json.Raw(": ");
                json.String(lost.place[j].second);
            }
            json.Raw("}");
            json.Key("estimate");
            json.Number(lost.estimate);
            json.Raw("}");
        }
        json.Raw("]");
    }

    json.Key("factors");
    json.Raw("[");
    for (std::size_t f = 0; f < analysis.factors.size(); ++f) {
        const FactorAnalysis& factor = analysis.factors[f];
        json.Raw(f == 0 ? "\n    {" : ",\n    {");
        json.Key("name", true);
        json.String(factor.name);
        json.Key("error");
        json.String(factor.error);
        json.Key("error_ms");
        json.Number(factor.errorMs);
        json.Key("error_df");
        json.Whole(factor.errorDf);
        json.Key("count");
        json.Whole(factor.count);
        json.Key("levels");
        json.Raw("[");
        for (std::size_t i = 0; i < factor.levels.size(); ++i) {
            const LevelSummary& level = factor.levels[i];
            json.Raw(i == 0 ? "\n        {" : ",\n        {");
            json.Key("level", true);
            json.Whole(level.level);
            json.Key("label");
            json.String(level.label);
            json.Key("mean");
            json.Number(level.mean);
            json.Key("sd");
            json.Number(level.sd);
            json.Key("se");
            json.Number(level.se);
            if (level.backTransformed) {
                json.Key("back_transformed_mean");
                json.Number(*level.backTransformed);
            }
            json.Raw("}");
        }
        json.Raw("]");
        // The level of every interval of this factor (lsd, tukey, dunnett).
        json.Key("level");
        // A compareAlpha of 0.05 gives a level of 0.95.
        json.Number(1 - analysis.compareAlpha);
        json.Key("lsd");
        Comparisons(json, factor.lsd);
        json.Key("tukey");
        Comparisons(json, factor.tukey);
        // Each further test becomes a member of the factor's object under its own key, and again
        // inside letters below. The key must therefore differ from the fixed ones, such as lsd,
        // tukey and dunnett.
        for (const PairTest& test : factor.tests) {
            json.Key(test.key);
            TestPairs(json, factor.lsd, test);
        }
        json.Key("dunnett");
        Comparisons(json, factor.dunnett);
        json.Key("letters");
        json.Raw("{");
        json.Key("lsd", true);
        Strings(json, factor.lsdLetters);
        json.Key("tukey");
        Strings(json, factor.tukeyLetters);
        for (const PairTest& test : factor.tests) {
            json.Key(test.key);
            Strings(json, test.letters);
        }
        json.Raw("}");
        doses::FactorJson(json, analysis, factor);
        json.Raw("}");
    }
    json.Raw("]");
    detail::MultiEnvironmentJson(json, analysis);

    const Assumptions& checks = analysis.assumptions;
    json.Key("assumptions");
    json.Raw("{");
    json.Key("levene", true);
    Test(json, checks.levene, "F", "df1", "df2", "p");
    json.Key("bartlett");
    Test(json, checks.bartlett, "statistic", "df", "", "p");
    json.Key("shapiro_wilk");
    Test(json, checks.shapiroWilk, "W", "", "", "p", "n");
    json.Raw("}");

    json.Key("rank_tests");
    RankTestJson(json, analysis.rankTest);
    json.Key("transform");
    TransformJson(json, analysis.transformation);
    SplitMixedJson(json, analysis.mixed);
    IncompleteBlocksJson(json, analysis);
    json.Key("transform_suggestion");
    if (analysis.transformSuggestion.empty())
        json.Raw("null");
    else
        json.String(analysis.transformSuggestion);

    // The notes on tests that could not be made are warnings here.
    std::vector<std::string> warnings = analysis.warnings;
    // The notes are added to a copy, after the analysis's own warnings, so the analysis stays as
    // it was.
    warnings.insert(warnings.end(), checks.notes.begin(), checks.notes.end());
    doses::DocumentJson(json, analysis);
    json.Key("warnings");
    Strings(json, warnings);
    json.Raw("}\n");
    return json.Take();
}

namespace {

// Characters, not bytes, so that a label of accented letters keeps its column.
std::size_t Width(std::string_view text)
{
    // In UTF-8 every byte after a character's first has the form 10xxxxxx and is skipped. The two
    // bytes C3 A9 of é thus count as 1. Combining marks and double-width characters also count as
    // 1 each.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Columns padded to their widest cell: figures right-aligned, the first
// column and those of words left-aligned.
std::vector<std::string> Aligned(const std::vector<std::vector<std::string>>& rows, const std::vector<Column>& columns)
{
    // A column that has no entry in columns is treated as words.
    auto left = [&](std::size_t c) { return c == 0 || c >= columns.size() || columns[c] == Column::Text; };
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        // Rows may differ in length, so the widths grow to the longest row.
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], Width(row[c]));
    }
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The width is the maximum over all rows, this one included, so the subtraction cannot
            // fall below zero.
            const std::string pad(width[c] - Width(row[c]), ' ');
            line += (c == 0 ? "" : "  ") + (left(c) ? row[c] + pad : pad + row[c]);
        }
        // Padding after a left-aligned last cell would leave blanks at the line's end.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Labels are the data's: a control character in one would act on the
// terminal or forge a line of the table, so each shows as its escape.
// Figures and the tables' own words pass as they are, quickly.
std::string Shown(std::string text)
{
    // Plain means printable ASCII without a backslash. Everything else, accented letters included,
    // goes through ShownText.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && byte != '\\';
    });
    return plain ? std::move(text) : ShownText(text);
}

// For whole lines that stand outside the columns. Table rows do not come this way, as their cells
// went through Shown before being aligned.
void Append(std::vector<std::string>& lines, const std::vector<std::string>& more)
{
    for (const std::string& line : more)
        lines.push_back(Shown(line));
}

}  // namespace

std::vector<std::string> FurtherText(const AccurateAnalysis& analysis, const TableOptions& options)
{
    std::vector<std::string> lines{"FURTHER ANALYSES (double precision, exact p values; comparisons at alpha " +
                                   detail::NumberText(analysis.compareAlpha, options.decimalSeparator) + ")"};
    // Title, headers and cells are moved out of each table as it is laid out, hence the reference
    // that is not const.
    for (ResultTable& table : ResultTables(analysis, options)) {
        lines.emplace_back();
        lines.push_back(Shown(std::move(table.title)));
        // A table without rows is only its title and notes.
        if (table.sentences.empty() && !table.rows.empty()) {
            // The headers join as the first row so that they count towards the column widths.
            table.rows.insert(table.rows.begin(), std::move(table.headers));
            for (std::vector<std::string>& row : table.rows) {
                // This must precede Aligned: an escape is longer than the character it replaces
                // and would push the columns out of line.
                for (std::string& cell : row)
                    cell = Shown(std::move(cell));
            }
            std::vector<std::string> aligned = Aligned(table.rows, table.columns);
            lines.insert(lines.end(), std::make_move_iterator(aligned.begin()), std::make_move_iterator(aligned.end()));
        }
        // Where a table has sentences, they stand in place of its rows.
        Append(lines, table.sentences);
        Append(lines, table.notes);
    }
    if (!analysis.warnings.empty()) {
        lines.emplace_back();
        lines.push_back("Warnings");
        for (const std::string& warning : analysis.warnings)
            lines.push_back(Shown(warning + "."));
    }
    if (const std::vector<std::string> key = LevelKey(analysis); !key.empty()) {
        lines.emplace_back();
        lines.push_back("Key of the report's levels");
        Append(lines, key);
    }
    return lines;
}

std::string FurtherCsv(const AccurateAnalysis& analysis, char separator, std::string_view decimalSeparator)
{
    std::string csv;
    bool first = true;
    // Sections are parted by an empty record, and the flag keeps one from opening the document.
    auto section = [&](const std::string& title) {
        if (!first)
            csv += "\r\n";
        first = false;
        CsvRecord(csv, {title}, separator, decimalSeparator);
    };
    // Only the decimal separator is set, so the rounding follows the defaults of TableOptions and
    // not what was chosen for the text.
    for (const ResultTable& table : ResultTables(analysis, {.decimalSeparator = std::string(decimalSeparator)})) {
        section(table.title);
        if (!table.headers.empty())
            CsvRecord(csv, table.headers, separator, decimalSeparator);
        // Rows are written even where the table has sentences, which the CSV leaves out, the
        // reverse of FurtherText.
        for (const auto& row : table.rows)
            CsvRecord(csv, row, separator, decimalSeparator);
        for (const std::string& note : table.notes)
            CsvRecord(csv, {note}, separator, decimalSeparator);
    }
    if (!analysis.warnings.empty()) {
        section("Warnings");
        for (const std::string& warning : analysis.warnings)
            CsvRecord(csv, {warning + "."}, separator, decimalSeparator);
    }
    return csv;
}

}  // namespace orvane::model
