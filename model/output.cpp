// The further analyses as JSON and as readable text.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <system_error>

#include "designs/catalogue.h"
#include "model/internal.h"
#include "stats/shown_text.h"

namespace orvane::model {
namespace detail {

std::string NumberText(double value, std::string_view decimalSeparator)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (decimalSeparator != ".") {
        if (const std::size_t point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, decimalSeparator);
    }
    return text;
}

}  // namespace detail

namespace {

// Appends JSON text to one string: documents of a million numbers are
// written in one pass, without building their parts apart.
class JsonWriter {
public:
    void Number(double value)
    {
        if (!std::isfinite(value)) {
            text_ += "null";
            return;
        }
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, result.ptr);
    }
    void Number(const std::optional<double>& value)
    {
        if (value)
            Number(*value);
        else
            text_ += "null";
    }
    void Whole(std::int64_t value)
    {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, result.ptr);
    }
    void String(std::string_view value)
    {
        text_ += '"';
        for (const char c : value) {
            switch (c) {
            case '"': text_ += "\\\""; break;
            case '\\': text_ += "\\\\"; break;
            case '\n': text_ += "\\n"; break;
            case '\r': text_ += "\\r"; break;
            case '\t': text_ += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    text_ += escaped;
                } else {
                    text_ += c;
                }
            }
        }
        text_ += '"';
    }
    // The key of the next member (plain letters, digits and underscores),
    // after a separator unless it opens the object.
    void Key(std::string_view key, bool first = false)
    {
        if (!first)
            text_ += ", ";
        text_ += '"';
        text_ += key;
        text_ += "\": ";
    }
    void Raw(std::string_view text) { text_ += text; }
    void Reserve(std::size_t bytes) { text_.reserve(bytes); }
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

void Comparisons(JsonWriter& json, const std::vector<Comparison>& pairs)
{
    json.Raw("[");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Comparison& c = pairs[i];
        json.Raw(i == 0 ? "\n        {" : ",\n        {");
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
    for (std::size_t i = 0; i < lsd.size() && i < test.p.size(); ++i) {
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
    const bool kruskal = test->name == "kruskal_wallis";
    json.Raw("{");
    json.Key(test->name, true);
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

std::string ToJson(const AccurateAnalysis& analysis)
{
    JsonWriter json;
    // Growing a document of many pairs by doubling would copy it over and over.
    std::size_t bytes = 4096 + 256 * analysis.table.size();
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
    json.Raw("[");
    for (std::size_t i = 0; i < analysis.table.size(); ++i) {
        const SourceLine& line = analysis.table[i];
        json.Raw(i == 0 ? "\n    {" : ",\n    {");
        json.Key("source", true);
        json.String(line.source);
        json.Key("ss");
        json.Number(line.ss);
        json.Key("df");
        json.Whole(line.df);
        if (line.ms) {
            json.Key("ms");
            json.Number(*line.ms);
        }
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
        json.Raw("}");
    }
    json.Raw("]");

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
        json.Number(1 - analysis.compareAlpha);
        json.Key("lsd");
        Comparisons(json, factor.lsd);
        json.Key("tukey");
        Comparisons(json, factor.tukey);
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
        json.Raw("}}");
    }
    json.Raw("]");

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
    json.Key("transform_suggestion");
    if (analysis.transformSuggestion.empty())
        json.Raw("null");
    else
        json.String(analysis.transformSuggestion);

    // The notes on tests that could not be made are warnings here.
    std::vector<std::string> warnings = analysis.warnings;
    warnings.insert(warnings.end(), checks.notes.begin(), checks.notes.end());
    json.Key("warnings");
    Strings(json, warnings);
    json.Raw("}\n");
    return json.Take();
}

namespace {

// Characters, not bytes, so that a label of accented letters keeps its column.
std::size_t Width(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Columns padded to their widest cell: figures right-aligned, the first
// column and those of words left-aligned.
std::vector<std::string> Aligned(const std::vector<std::vector<std::string>>& rows)
{
    auto left = [&](std::size_t c) {
        static const std::vector<std::string> words{"LABEL",   "LSD",     "TUKEY",      "DUNCAN",
                                                    "SNK",     "SCHEFFE", "BONFERRONI", "HOLM",
                                                    "TESTED AGAINST"};
        return c == 0 || std::find(words.begin(), words.end(), rows[0][c]) != words.end();
    };
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], Width(row[c]));
    }
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(width[c] - Width(row[c]), ' ');
            line += (c == 0 ? "" : "  ") + (left(c) ? row[c] + pad : pad + row[c]);
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

constexpr double kLeastP = 1e-300;

class Figures {
public:
    explicit Figures(std::string_view separator) : separator_(separator) {}
    std::string operator()(double value, int digits = 6) const
    {
        if (!std::isfinite(value))
            return "-";
        // As printf's %g has it, in a fraction of its time: a table of pairs
        // may hold millions of figures.
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits).ptr;
        std::string text(buffer, end);
        if (const std::size_t point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, separator_);
        return text;
    }
    std::string operator()(const std::optional<double>& value, int digits = 6) const
    {
        return value ? (*this)(*value, digits) : "";
    }
    // A p to four significant digits, in scientific form when small; one
    // below the range the model computes is told as such, never as 0.
    std::string P(double p) const { return p < kLeastP ? "< " + (*this)(kLeastP) : (*this)(p, 4); }
    std::string P(const std::optional<double>& p) const { return p ? P(*p) : ""; }

private:
    std::string separator_;
};

// Labels are the data's: a control character in one would act on the
// terminal or forge a line of the table, so each shows as its escape.
// Figures and the tables' own words pass as they are, quickly.
std::string Shown(std::string text)
{
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F && byte != '\\';
    });
    return plain ? std::move(text) : ShownText(text);
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more)
{
    for (const std::string& line : more)
        lines.push_back(Shown(line));
}

// What the transformation is, first; the means brought back to the data's
// scale; the rank test under the assumption checks, and the transformation
// they suggest.
void TransformAndRankTables(const AccurateAnalysis& analysis, const Figures& f, std::vector<FurtherTable>& tables)
{
    if (analysis.transformation) {
        const Transformation& t = *analysis.transformation;
        FurtherTable note;
        note.name = "Transformation";
        note.title = TransformedDataNote(t);
        if (t.lambda)
            note.notes.push_back("Box-Cox lambda = " + f(*t.lambda) + " (95 % interval " + f(t.lambdaLower) +
                                 " to " + f(t.lambdaUpper) +
                                 "), the maximum of the full model's profile likelihood to 0.001; the analysis "
                                 "uses this estimate.");
        tables.insert(tables.begin(), std::move(note));
        for (const FactorAnalysis& factor : analysis.factors) {
            for (FurtherTable& table : tables) {
                if (table.name != "Means: " + factor.name)
                    continue;
                table.headers.push_back("BACK-TRANSFORMED");
                for (std::size_t i = 0; i < table.rows.size() && i < factor.levels.size(); ++i)
                    table.rows[i].push_back(f(factor.levels[i].backTransformed));
            }
        }
    }
    for (FurtherTable& table : tables) {
        if (table.name == "Assumptions" && !analysis.transformSuggestion.empty())
            table.notes.push_back("Suggestion: " + analysis.transformSuggestion + ".");
    }
    if (!analysis.rankTest)
        return;
    const RankTest& test = *analysis.rankTest;
    const bool kruskal = test.name == "kruskal_wallis";
    FurtherTable ranks;
    ranks.name = kruskal ? "Kruskal-Wallis" : "Friedman";
    for (const std::string& note : test.notes)
        ranks.notes.push_back("Note: " + note + ".");
    if (test.rankFigures.empty()) {
        ranks.title = ranks.name + " rank test of treatments";
        tables.push_back(std::move(ranks));
        return;
    }
    ranks.title = ranks.name + " rank test of treatments: " + (kruskal ? "H = " : "chi-square = ") +
                  f(test.statistic) + " with " + f(test.df) + " df, p = " + f.P(test.p) + " (ties corrected)";
    const std::string method = kruskal ? "DUNN" : "CONOVER";
    ranks.headers = {"LEVEL", "LABEL", "N", kruskal ? "MEAN RANK" : "RANK SUM", method};
    const std::vector<LevelSummary>* levels = analysis.factors.empty() ? nullptr : &analysis.factors[0].levels;
    for (std::size_t i = 0; i < test.rankFigures.size(); ++i)
        ranks.rows.push_back({std::to_string(i + 1),
                              levels != nullptr && i < levels->size() ? (*levels)[i].label : std::to_string(i + 1),
                              std::to_string(test.counts[i]), f(test.rankFigures[i]),
                              i < test.letters.size() ? test.letters[i] : ""});
    if (test.pairs.empty()) {
        tables.push_back(std::move(ranks));
        return;
    }
    ranks.notes.push_back("Levels sharing a letter do not differ by " +
                          std::string(kruskal ? "Dunn's" : "Conover's") + " test (Holm-adjusted p) at alpha " +
                          f(analysis.compareAlpha) + ".");
    tables.push_back(std::move(ranks));
    FurtherTable pairs;
    pairs.name = kruskal ? "Rank pairs: Dunn" : "Rank pairs: Conover";
    pairs.title = kruskal ? "Dunn's pairwise test: z of mean rank(B) - mean rank(A), ties corrected; p adjusted by "
                            "Holm's method"
                          : "Conover's pairwise test: t of rank sum(B) - rank sum(A) with " +
                                f(static_cast<double>(test.counts[0] - 1) * test.df) +
                                " df; p adjusted by Holm's method";
    pairs.headers = {"A", "B", kruskal ? "Z" : "T", "p (HOLM)"};
    pairs.rows.reserve(test.pairs.size());
    for (const RankPair& pair : test.pairs)
        pairs.rows.push_back({std::to_string(pair.a), std::to_string(pair.b), f(pair.statistic), f.P(pair.p)});
    tables.push_back(std::move(pairs));
}

}  // namespace

namespace {

// What each method controls, a line under its table.
constexpr std::array<const char*, 2> kControls{
    "LSD: each pair at alpha; does not control the familywise error rate.",
    "Tukey's HSD: controls the familywise error rate of all pairs (Tukey-Kramer with unequal standard errors)."};

struct MethodNote {
    std::string_view key, header, note;
};
constexpr std::array<MethodNote, 5> kMethods{{
    {"duncan", "DUNCAN",
     "Duncan: 1 - (1 - P)^(1/(r - 1)), P the studentized range's tail over the r means the pair spans; does not "
     "control the familywise error rate."},
    {"snk", "SNK",
     "Student-Newman-Keuls: the studentized range's tail over the r means the pair spans; does not control the "
     "familywise error rate."},
    {"scheffe", "SCHEFFE",
     "Scheffe: F = d^2 / SE^2 / (k - 1) on k - 1 and the error df; controls the familywise error rate of all "
     "contrasts."},
    {"bonferroni", "BONFERRONI",
     "Bonferroni: the LSD p times the number of pairs; controls the familywise error rate."},
    {"holm", "HOLM", "Holm: the LSD p adjusted step-down (as R's p.adjust); controls the familywise error rate."},
}};

std::string_view MethodHeader(std::string_view key)
{
    for (const MethodNote& method : kMethods) {
        if (method.key == key)
            return method.header;
    }
    return key;
}

std::string_view MethodLine(std::string_view key)
{
    for (const MethodNote& method : kMethods) {
        if (method.key == key)
            return method.note;
    }
    return {};
}

// The further methods' letters and p values, and the comparisons with the control.
void MethodTables(std::vector<FurtherTable>& tables, const AccurateAnalysis& analysis, const FactorAnalysis& factor,
                  const Figures& f)
{
    if (!factor.tests.empty()) {
        FurtherTable& letters = tables.emplace_back();
        letters.name = "Letters: " + factor.name;
        letters.title = "Letters of " + factor.name + " by further methods at alpha " + f(analysis.compareAlpha);
        letters.headers = {"LEVEL", "LABEL", "MEAN"};
        for (const PairTest& test : factor.tests)
            letters.headers.emplace_back(MethodHeader(test.key));
        for (std::size_t i = 0; i < factor.levels.size(); ++i) {
            const LevelSummary& level = factor.levels[i];
            std::vector<std::string>& row = letters.rows.emplace_back();
            row = {std::to_string(level.level), level.label, f(level.mean)};
            for (const PairTest& test : factor.tests)
                row.push_back(i < test.letters.size() ? test.letters[i] : "");
        }
        letters.notes.push_back("Levels sharing a letter do not differ significantly at alpha " +
                                f(analysis.compareAlpha) + ".");
        for (const PairTest& test : factor.tests)
            letters.notes.emplace_back(MethodLine(test.key));

        FurtherTable& pairs = tables.emplace_back();
        pairs.name = "Methods: " + factor.name;
        pairs.title = "Pairwise differences mean(B) - mean(A): p by further methods";
        pairs.headers = {"A", "B", "DIFF"};
        for (const PairTest& test : factor.tests)
            pairs.headers.push_back(std::string(MethodHeader(test.key)) + " p");
        pairs.rows.reserve(factor.lsd.size());
        for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
            const Comparison& lsd = factor.lsd[i];
            std::vector<std::string>& row = pairs.rows.emplace_back();
            row = {std::to_string(lsd.a), std::to_string(lsd.b), f(lsd.diff)};
            for (const PairTest& test : factor.tests)
                row.push_back(i < test.p.size() ? f.P(test.p[i]) : "");
        }
    }
    if (factor.lsd.empty())
        return;
    FurtherTable& dunnett = tables.emplace_back();
    dunnett.name = "Dunnett: " + factor.name;
    const std::size_t control = static_cast<std::size_t>(analysis.control);
    if (factor.dunnett.empty()) {
        dunnett.title = "Comparisons of " + factor.name + " with a control (Dunnett)";
        dunnett.notes.push_back("No comparisons with the control: level " + std::to_string(control) +
                                " is not among the " + std::to_string(factor.levels.size()) + " levels of " +
                                factor.name + ".");
        return;
    }
    dunnett.title = "Comparisons of " + factor.name + " with the control, level " + std::to_string(control) + " (" +
                    factor.levels[control - 1].label + "): Dunnett, two-sided, " +
                    f(100 * (1 - analysis.compareAlpha)) + " % simultaneous intervals";
    dunnett.headers = {"CONTROL", "LEVEL", "LABEL", "DIFF", "LOWER", "UPPER", "p"};
    for (const Comparison& pair : factor.dunnett) {
        dunnett.rows.push_back({std::to_string(pair.a), std::to_string(pair.b),
                                factor.levels[static_cast<std::size_t>(pair.b - 1)].label, f(pair.diff),
                                f(pair.lower), f(pair.upper), f.P(pair.p)});
    }
    dunnett.notes.push_back("DIFF is mean(LEVEL) - mean(CONTROL). Dunnett: the largest |t| of the " +
                            std::to_string(factor.dunnett.size()) +
                            " comparisons with the control; controls their familywise error rate.");
}

}  // namespace

std::vector<FurtherTable> FurtherTables(const AccurateAnalysis& analysis, std::string_view decimalSeparator)
{
    const Figures f(decimalSeparator);
    std::vector<FurtherTable> tables;
    FurtherTable& anova = tables.emplace_back();
    anova.name = "Variance analysis";
    anova.title = "Table of variance analysis";
    anova.headers = {"SOURCE", "SS", "DF", "MS", "F", "p", "TESTED AGAINST"};
    for (const SourceLine& line : analysis.table)
        anova.rows.push_back({line.source, f(line.ss), std::to_string(line.df), f(line.ms), f(line.F), f.P(line.p),
                              line.error});

    // Second, where values were lost, as exporting::Tables has it.
    if (!analysis.lost.empty()) {
        FurtherTable& lost = tables.emplace_back();
        lost.name = "Lost values";
        lost.title = "Lost values and their least-squares estimates";
        lost.headers = {"POSITION", "PLACE", "ESTIMATE"};
        for (const LostValue& value : analysis.lost) {
            std::string place;
            for (const auto& [factor, label] : value.place)
                place += (place.empty() ? "" : ", ") + factor + " " + label;
            lost.rows.push_back({std::to_string(value.position), std::move(place), f(value.estimate)});
        }
        lost.notes.push_back("The table above is the least-squares analysis of the values observed: each lost "
                             "value takes one degree of freedom from its error and the total.");
    }

    for (const FactorAnalysis& factor : analysis.factors) {
        FurtherTable& means = tables.emplace_back();
        means.name = "Means: " + factor.name;
        means.title = "Means of " + factor.name + " (error " + factor.error + ": MS " + f(factor.errorMs) + ", " +
                      std::to_string(factor.errorDf) + " df, " + std::to_string(factor.count) + " values per mean)";
        means.headers = {"LEVEL", "LABEL", "MEAN", "SD", "SE", "N", "LSD", "TUKEY"};
        for (std::size_t i = 0; i < factor.levels.size(); ++i) {
            const LevelSummary& level = factor.levels[i];
            means.rows.push_back({std::to_string(level.level), level.label, f(level.mean), f(level.sd), f(level.se),
                                  std::to_string(level.count),
                                  i < factor.lsdLetters.size() ? factor.lsdLetters[i] : "",
                                  i < factor.tukeyLetters.size() ? factor.tukeyLetters[i] : ""});
        }
        if (factor.lsd.empty()) {
            means.notes.push_back("No pairwise comparisons: they need two levels and an error mean square above 0.");
            continue;
        }
        means.notes.push_back("Levels sharing a letter do not differ significantly at alpha " +
                              f(analysis.compareAlpha) + ".");
        means.notes.push_back(kControls[0]);
        means.notes.push_back(kControls[1]);
        const std::string level = f(100 * (1 - analysis.compareAlpha)) + " %";
        FurtherTable& pairs = tables.emplace_back();
        pairs.name = "Pairs: " + factor.name;
        pairs.title = "Pairwise differences mean(B) - mean(A) with " + level +
                      " intervals: Fisher's LSD and Tukey's HSD";
        pairs.headers = {"A", "B", "DIFF", "LSD LOWER", "LSD UPPER", "LSD p", "HSD LOWER", "HSD UPPER", "HSD p"};
        pairs.rows.reserve(factor.lsd.size());
        for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
            const Comparison& lsd = factor.lsd[i];
            const Comparison& hsd = factor.tukey[i];
            pairs.rows.push_back({std::to_string(lsd.a), std::to_string(lsd.b), f(lsd.diff), f(lsd.lower),
                                  f(lsd.upper), f.P(lsd.p), f(hsd.lower), f(hsd.upper), f.P(hsd.p)});
        }
        MethodTables(tables, analysis, factor, f);
    }

    if (analysis.interaction) {
        const CellMeans& cells = *analysis.interaction;
        FurtherTable& grid = tables.emplace_back();
        grid.name = "Cell means";
        grid.title = "Cell means (rows: " + cells.rowFactor + ", columns: " + cells.columnFactor + ")";
        grid.headers = {""};
        grid.headers.insert(grid.headers.end(), cells.columnLabels.begin(), cells.columnLabels.end());
        for (std::size_t i = 0; i < cells.mean.size(); ++i) {
            grid.rows.push_back({cells.rowLabels[i]});
            for (const double mean : cells.mean[i])
                grid.rows.back().push_back(f(mean));
        }
    }

    const Assumptions& checks = analysis.assumptions;
    FurtherTable& assumptions = tables.emplace_back();
    assumptions.name = "Assumptions";
    assumptions.title = "Assumptions";
    assumptions.headers = {"TEST", "STATISTIC", "VALUE", "DF1", "DF2", "N", "p", "A SMALL p MEANS"};
    auto check = [&](std::string test, std::string statistic, const TestStatistic& figures, std::string df1,
                     std::string df2, std::string n, std::string meaning, std::string told) {
        assumptions.sentences.push_back(test + ": " + statistic + " = " + f(figures.statistic) + told + ", p = " +
                                        f.P(figures.p) + ". A small p means " + meaning);
        assumptions.rows.push_back({std::move(test), std::move(statistic), f(figures.statistic), std::move(df1),
                                    std::move(df2), std::move(n), f.P(figures.p), std::move(meaning)});
    };
    if (checks.levene)
        check("Levene (Brown-Forsythe)", "F", *checks.levene, f(checks.levene->df1), f(checks.levene->df2), "",
              "the treatment groups' variances differ, so the F tests and comparisons may mislead.",
              " with " + f(checks.levene->df1) + " and " + f(checks.levene->df2) + " df");
    if (checks.bartlett)
        check("Bartlett", "K2", *checks.bartlett, f(checks.bartlett->df1), "", "",
              "the variances differ (or the data are not normal: this test is sensitive to both).",
              " with " + f(checks.bartlett->df1) + " df");
    if (checks.shapiroWilk)
        check("Shapiro-Wilk", "W", *checks.shapiroWilk, "", "", f(checks.shapiroWilk->df1),
              "the residuals are not normal, so the p values above are approximate.",
              " of " + f(checks.shapiroWilk->df1) + " residuals");
    for (const std::string& note : checks.notes)
        assumptions.notes.push_back("Note: " + note + ".");
    TransformAndRankTables(analysis, f, tables);
    return tables;
}

std::vector<std::string> FurtherText(const AccurateAnalysis& analysis, std::string_view decimalSeparator)
{
    const Figures f(decimalSeparator);
    std::vector<std::string> lines{"FURTHER ANALYSES (double precision, exact p values; alpha " + f(analysis.alpha) +
                                   ")"};
    for (FurtherTable& table : FurtherTables(analysis, decimalSeparator)) {
        lines.emplace_back();
        lines.push_back(Shown(std::move(table.title)));
        // A table without rows is only its title and notes.
        if (table.sentences.empty() && !table.rows.empty()) {
            table.rows.insert(table.rows.begin(), std::move(table.headers));
            for (std::vector<std::string>& row : table.rows) {
                for (std::string& cell : row)
                    cell = Shown(std::move(cell));
            }
            std::vector<std::string> aligned = Aligned(table.rows);
            lines.insert(lines.end(), std::make_move_iterator(aligned.begin()), std::make_move_iterator(aligned.end()));
        }
        Append(lines, table.sentences);
        Append(lines, table.notes);
    }
    if (!analysis.warnings.empty()) {
        lines.emplace_back();
        lines.push_back("Warnings");
        for (const std::string& warning : analysis.warnings)
            lines.push_back(Shown(warning + "."));
    }
    return lines;
}

std::string FurtherCsv(const AccurateAnalysis& analysis, char separator, std::string_view decimalSeparator)
{
    std::string csv;
    bool first = true;
    auto section = [&](const std::string& title) {
        if (!first)
            csv += "\r\n";
        first = false;
        CsvRecord(csv, {title}, separator, decimalSeparator);
    };
    for (const FurtherTable& table : FurtherTables(analysis, decimalSeparator)) {
        section(table.title);
        if (!table.headers.empty())
            CsvRecord(csv, table.headers, separator, decimalSeparator);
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
