#include "export/document.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "stats/shown_text.h"

namespace orvane::exporting {
namespace {

std::string WithSeparator(std::string text, std::string_view separator)
{
    if (separator != ".") {
        if (const std::size_t point = text.find('.'); point != std::string::npos)
            text.replace(point, 1, separator);
    }
    return text;
}

std::string Whole(std::int64_t value)
{
    return std::to_string(value);
}

// The threshold as the user chose it: 0.001, not 0.001000.
std::string Shortest(double value, const Options& options)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return WithSeparator(std::string(buffer, end), options.decimalSeparator);
}

struct Builder {
    const Options& options;

    std::string F(double value, int digits = 4) const { return Figure(value, digits, options.decimalSeparator); }
    std::string F(const std::optional<double>& value, int digits = 4) const { return value ? F(*value, digits) : ""; }
    // Degrees of freedom and counts are whole in every test made here.
    std::string Count(double value) const
    {
        return value == std::round(value) && std::fabs(value) < 1e15 ? Whole(static_cast<std::int64_t>(value))
                                                                       : F(value);
    }
    std::string P(double p) const { return PValue(p, options.scientificP, options.decimalSeparator); }
    std::string P(const std::optional<double>& p) const { return p ? P(*p) : ""; }
};

// What the transformation is, first; the means brought back to the data's
// scale; the rank test under the assumption checks: table for table as
// model::FurtherTables has them, which the further-analyses window's copies
// rely on.
void TransformAndRankTables(const model::AccurateAnalysis& analysis, const Builder& b, std::vector<Table>& tables)
{
    using C = Column;
    if (analysis.transformation) {
        const model::Transformation& t = *analysis.transformation;
        Table note;
        note.title = model::TransformedDataNote(t);
        if (t.lambda)
            note.notes.push_back("Box-Cox lambda = " + b.F(*t.lambda) + " (95 % interval " + b.F(t.lambdaLower) +
                                 " to " + b.F(t.lambdaUpper) + "); the analysis uses this estimate.");
        tables.insert(tables.begin(), std::move(note));
        for (const model::FactorAnalysis& factor : analysis.factors) {
            for (Table& table : tables) {
                if (table.title != "Means of " + factor.name)
                    continue;
                table.headers.push_back("Back-transformed");
                table.columns.push_back(C::Number);
                for (std::size_t i = 0; i < table.rows.size() && i < factor.levels.size(); ++i)
                    table.rows[i].push_back(b.F(factor.levels[i].backTransformed));
            }
        }
    }
    if (!analysis.transformSuggestion.empty() && !tables.empty())
        tables.back().notes.push_back("Suggestion: " + analysis.transformSuggestion + ".");
    if (!analysis.rankTest)
        return;
    const model::RankTest& test = *analysis.rankTest;
    const bool kruskal = test.name == "kruskal_wallis";
    const std::string name = kruskal ? "Kruskal-Wallis" : "Friedman";
    Table& ranks = tables.emplace_back();
    for (const std::string& note : test.notes)
        ranks.notes.push_back("Note: " + note + ".");
    if (test.rankFigures.empty()) {
        ranks.title = name + " rank test of treatments";
        return;
    }
    ranks.title = name + " rank test of treatments: " + (kruskal ? "H = " : "chi-square = ") + b.F(test.statistic) +
                  ", " + b.Count(test.df) + " df, p = " + b.P(test.p) + " (ties corrected)";
    ranks.headers = {"Level", "n", kruskal ? "Mean rank" : "Rank sum", kruskal ? "Dunn" : "Conover"};
    ranks.columns = {C::Text, C::Number, C::Number, C::Text};
    const std::vector<model::LevelSummary>* levels = analysis.factors.empty() ? nullptr : &analysis.factors[0].levels;
    const auto label = [&](std::size_t i) {
        return levels != nullptr && i < levels->size() ? (*levels)[i].label : Whole(static_cast<std::int64_t>(i + 1));
    };
    for (std::size_t i = 0; i < test.rankFigures.size(); ++i)
        ranks.rows.push_back({label(i), Whole(test.counts[i]), b.F(test.rankFigures[i]),
                              i < test.letters.size() ? test.letters[i] : ""});
    if (test.pairs.empty())
        return;
    ranks.notes.push_back("Levels sharing a letter do not differ by " + std::string(kruskal ? "Dunn's" : "Conover's") +
                          " test, p adjusted by Holm's method, at alpha " + b.F(analysis.compareAlpha) + ".");
    if (test.pairs.size() > b.options.pairLimit && !b.options.allPairs) {
        ranks.notes.push_back("The " + Whole(static_cast<std::int64_t>(test.pairs.size())) +
                              " pairwise rank comparisons are left out of this document for their size; export "
                              "with all pairs (orvane-cli --export-pairs) to have them.");
        return;
    }
    Table& pairs = tables.emplace_back();
    pairs.title = kruskal ? "Dunn's pairwise test: z of mean rank(B) - mean rank(A)"
                          : "Conover's pairwise test: t of rank sum(B) - rank sum(A)";
    pairs.headers = {"A", "B", kruskal ? "z" : "t", "p (Holm)"};
    pairs.columns = {C::Text, C::Text, C::Number, C::Number};
    pairs.rows.reserve(test.pairs.size());
    for (const model::RankPair& pair : test.pairs)
        pairs.rows.push_back({label(static_cast<std::size_t>(pair.a) - 1), label(static_cast<std::size_t>(pair.b) - 1),
                              b.F(pair.statistic), b.P(pair.p)});
}

}  // namespace

std::string Figure(double value, int digits, std::string_view decimalSeparator)
{
    if (!std::isfinite(value))
        return "-";
    char buffer[400];
    const double magnitude = std::fabs(value);
    std::to_chars_result result{};
    if (value == 0) {
        return "0";
    } else if (magnitude >= 1e-4 && magnitude < 1e15) {
        // Significant digits in fixed form: 1234.6 shows as 1235, 0.012345 as 0.01235.
        const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        const int decimals = std::max(0, digits - 1 - exponent);
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    } else {
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
    }
    return WithSeparator(std::string(buffer, result.ptr), decimalSeparator);
}

std::string PValue(double p, bool scientific, std::string_view decimalSeparator)
{
    if (!std::isfinite(p))
        return "-";
    if (p < 0.0001 && scientific)
        return Figure(p, 3, decimalSeparator);
    if (p < 0.0001)
        return "< " + WithSeparator("0.0001", decimalSeparator);
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, p, std::chars_format::fixed, 4).ptr;
    return WithSeparator(std::string(buffer, end), decimalSeparator);
}

namespace {

// The level 1 - alpha of the comparisons' intervals: "95 %", "99.9 %".
std::string Percent(double alpha, const Options& options)
{
    return Shortest(std::round(1e6 * (1 - alpha)) / 1e4, options) + " %";
}

// The further methods' letters and Dunnett's comparisons with the control,
// and, unless left out for their size, every pair's p by each method.
void MethodTables(std::vector<Table>& tables, const model::AccurateAnalysis& analysis,
                  const model::FactorAnalysis& factor, const Builder& b, bool withPairs)
{
    using C = Column;
    static const std::vector<std::pair<std::string_view, std::string_view>> names{
        {"duncan", "Duncan"}, {"snk", "SNK"}, {"scheffe", "Scheffé"}, {"bonferroni", "Bonferroni"}, {"holm", "Holm"}};
    const auto name = [&](const std::string& key) {
        for (const auto& [k, shown] : names) {
            if (k == key)
                return std::string(shown);
        }
        return key;
    };
    const auto label = [&](std::int32_t level) {
        return level >= 1 && static_cast<std::size_t>(level) <= factor.levels.size()
                   ? factor.levels[static_cast<std::size_t>(level) - 1].label
                   : Whole(level);
    };
    if (!factor.tests.empty()) {
        Table& letters = tables.emplace_back();
        letters.title = "Letters of " + factor.name + " by further methods";
        letters.headers = {"Level", "Mean"};
        letters.columns = {C::Text, C::Number};
        for (const model::PairTest& test : factor.tests) {
            letters.headers.push_back(name(test.key));
            letters.columns.push_back(C::Text);
        }
        for (std::size_t i = 0; i < factor.levels.size(); ++i) {
            std::vector<std::string>& row = letters.rows.emplace_back();
            row = {factor.levels[i].label, b.F(factor.levels[i].mean)};
            for (const model::PairTest& test : factor.tests)
                row.push_back(i < test.letters.size() ? test.letters[i] : "");
        }
        letters.notes.push_back("Duncan and SNK (Student-Newman-Keuls) do not control the familywise error rate; "
                                "Scheffé, Bonferroni and Holm do.");
        if (withPairs) {
            Table& pairs = tables.emplace_back();
            pairs.title = "Pairwise comparisons of " + factor.name + " by further methods: p values";
            pairs.headers = {"A", "B", "Difference"};
            pairs.columns = {C::Text, C::Text, C::Number};
            for (const model::PairTest& test : factor.tests) {
                pairs.headers.push_back(name(test.key) + " p");
                pairs.columns.push_back(C::Number);
            }
            pairs.rows.reserve(factor.lsd.size());
            for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
                std::vector<std::string>& row = pairs.rows.emplace_back();
                row = {label(factor.lsd[i].a), label(factor.lsd[i].b), b.F(factor.lsd[i].diff)};
                for (const model::PairTest& test : factor.tests)
                    row.push_back(i < test.p.size() ? b.P(test.p[i]) : "");
            }
        }
    }
    Table& dunnett = tables.emplace_back();
    if (factor.dunnett.empty()) {
        // The window matches its tabs to these tables one for one, so the table stands with a note.
        dunnett.title = "Comparisons of " + factor.name + " with a control (Dunnett)";
        dunnett.notes.push_back("No comparisons with the control: level " + Whole(analysis.control) +
                                " is not among the " + Whole(static_cast<std::int64_t>(factor.levels.size())) +
                                " levels of " + factor.name + ".");
        return;
    }
    dunnett.title = "Comparisons of " + factor.name + " with the control " + label(factor.dunnett.front().a) +
                    " (Dunnett, two-sided, " + Percent(analysis.compareAlpha, b.options) + " simultaneous intervals)";
    dunnett.headers = {"Level", "Difference", "Lower", "Upper", "p"};
    dunnett.columns = {C::Text, C::Number, C::Number, C::Number, C::Number};
    for (const model::Comparison& pair : factor.dunnett)
        dunnett.rows.push_back({label(pair.b), b.F(pair.diff), b.F(pair.lower), b.F(pair.upper), b.P(pair.p)});
    dunnett.notes.push_back("Difference: mean(level) - mean(control). Controls the familywise error rate of the "
                            "comparisons with the control.");
}

}  // namespace

std::vector<Table> Tables(const model::AccurateAnalysis& analysis, const Options& options)
{
    const Builder b{options};
    using C = Column;
    std::vector<Table> tables;

    Table& anova = tables.emplace_back();
    anova.title = "Table of variance analysis";
    anova.headers = {"Source", "df", "SS", "MS", "F", "p", "Tested against"};
    anova.columns = {C::Text, C::Number, C::Number, C::Number, C::Number, C::Number, C::Text};
    for (const model::SourceLine& line : analysis.table)
        anova.rows.push_back({line.source, Whole(line.df), b.F(line.ss, 5), b.F(line.ms, 5), b.F(line.F), b.P(line.p),
                              line.error});
    anova.notes.push_back("Exact p values in double precision.");

    // Second, as model::FurtherTables has it, which the further view's copies rely on.
    if (!analysis.lost.empty()) {
        Table& lost = tables.emplace_back();
        lost.title = "Lost values and their least-squares estimates";
        lost.headers = {"Position", "Place", "Estimate"};
        lost.columns = {C::Number, C::Text, C::Number};
        for (const model::LostValue& value : analysis.lost) {
            std::string place;
            for (const auto& [factor, label] : value.place)
                place += (place.empty() ? "" : ", ") + factor + " " + label;
            lost.rows.push_back({Whole(value.position), std::move(place), b.F(value.estimate)});
        }
        lost.notes.push_back("Each lost value takes one degree of freedom from its error and the total.");
    }

    for (const model::FactorAnalysis& factor : analysis.factors) {
        Table& means = tables.emplace_back();
        means.title = "Means of " + factor.name;
        means.headers = {"Level", "Mean ± SE", "n", "LSD", "Tukey"};
        means.columns = {C::Text, C::Figures, C::Number, C::Text, C::Text};
        for (std::size_t i = 0; i < factor.levels.size(); ++i) {
            const model::LevelSummary& level = factor.levels[i];
            means.rows.push_back({level.label, b.F(level.mean) + " ± " + b.F(level.se), Whole(level.count),
                                  i < factor.lsdLetters.size() ? factor.lsdLetters[i] : "",
                                  i < factor.tukeyLetters.size() ? factor.tukeyLetters[i] : ""});
        }
        means.notes.push_back("Error " + factor.error + ": MS " + b.F(factor.errorMs, 5) + " with " +
                              Whole(factor.errorDf) + " df.");
        if (factor.lsd.empty()) {
            means.notes.push_back("No pairwise comparisons: they need two levels and an error mean square above 0.");
            continue;
        }
        means.notes.push_back("Levels sharing a letter do not differ significantly at alpha " +
                              Shortest(analysis.compareAlpha, options) +
                              " (LSD: Fisher's least significant difference; Tukey: Tukey's HSD).");
        if (factor.lsd.size() > options.pairLimit && !options.allPairs) {
            means.notes.push_back("The " + Whole(static_cast<std::int64_t>(factor.lsd.size())) +
                                  " pairwise comparisons of " + factor.name +
                                  " are left out of this document for their size; export with all pairs "
                                  "(orvane-cli --export-pairs) to have them.");
            MethodTables(tables, analysis, factor, b, false);
            continue;
        }
        Table& pairs = tables.emplace_back();
        pairs.title = "Pairwise comparisons of " + factor.name + ": mean(B) - mean(A), " +
                      Percent(analysis.compareAlpha, b.options) + " intervals";
        pairs.headers = {"A", "B", "Difference", "LSD lower", "LSD upper", "LSD p", "HSD lower", "HSD upper", "HSD p"};
        pairs.columns = {C::Text, C::Text, C::Number, C::Number, C::Number, C::Number, C::Number, C::Number, C::Number};
        pairs.rows.reserve(factor.lsd.size());
        const auto label = [&](std::int32_t level) {
            return level >= 1 && static_cast<std::size_t>(level) <= factor.levels.size()
                       ? factor.levels[static_cast<std::size_t>(level) - 1].label
                       : Whole(level);
        };
        for (std::size_t i = 0; i < factor.lsd.size(); ++i) {
            const model::Comparison& lsd = factor.lsd[i];
            const model::Comparison& hsd = factor.tukey[i];
            pairs.rows.push_back({label(lsd.a), label(lsd.b), b.F(lsd.diff), b.F(lsd.lower), b.F(lsd.upper),
                                  b.P(lsd.p), b.F(hsd.lower), b.F(hsd.upper), b.P(hsd.p)});
        }
        MethodTables(tables, analysis, factor, b, true);
    }

    if (analysis.interaction) {
        const model::CellMeans& cells = *analysis.interaction;
        Table& grid = tables.emplace_back();
        grid.title = "Cell means (rows: " + cells.rowFactor + ", columns: " + cells.columnFactor + ")";
        grid.headers = {cells.rowFactor + " \\ " + cells.columnFactor};
        grid.headers.insert(grid.headers.end(), cells.columnLabels.begin(), cells.columnLabels.end());
        grid.columns.assign(grid.headers.size(), C::Number);
        grid.columns[0] = C::Text;
        for (std::size_t i = 0; i < cells.mean.size(); ++i) {
            grid.rows.push_back({i < cells.rowLabels.size() ? cells.rowLabels[i] : Whole(std::int64_t(i) + 1)});
            for (const double mean : cells.mean[i])
                grid.rows.back().push_back(b.F(mean));
        }
    }

    const model::Assumptions& checks = analysis.assumptions;
    Table& assumptions = tables.emplace_back();
    assumptions.title = "Assumption checks";
    assumptions.headers = {"Test", "Statistic", "df", "p", "A small p means"};
    assumptions.columns = {C::Text, C::Text, C::Text, C::Number, C::Text};
    if (checks.levene)
        assumptions.rows.push_back({"Levene (Brown-Forsythe)", "F = " + b.F(checks.levene->statistic),
                                    b.Count(checks.levene->df1) + ", " + b.Count(checks.levene->df2), b.P(checks.levene->p),
                                    "the groups' variances differ: the F tests and comparisons may mislead"});
    if (checks.bartlett)
        assumptions.rows.push_back({"Bartlett", "K² = " + b.F(checks.bartlett->statistic), b.Count(checks.bartlett->df1),
                                    b.P(checks.bartlett->p),
                                    "the variances differ (or the data are not normal: it is sensitive to both)"});
    if (checks.shapiroWilk)
        assumptions.rows.push_back({"Shapiro-Wilk", "W = " + b.F(checks.shapiroWilk->statistic),
                                    "n = " + b.Count(checks.shapiroWilk->df1), b.P(checks.shapiroWilk->p),
                                    "the residuals are not normal: the p values are approximate"});
    for (const std::string& note : checks.notes)
        assumptions.notes.push_back("Note: " + note + ".");
    TransformAndRankTables(analysis, b, tables);
    return tables;
}

std::optional<Format> FormatOf(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "html" || extension == "htm")
        return Format::Html;
    if (extension == "odt")
        return Format::Odt;
    if (extension == "pdf")
        return Format::Pdf;
    if (extension == "tex")
        return Format::Latex;
    if (extension == "md")
        return Format::Markdown;
    return std::nullopt;
}

bool NeedsQt(Format format)
{
    return format == Format::Odt || format == Format::Pdf;
}

std::string ChartFile(std::string_view path, std::string_view chartName, std::string_view extension)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view stem = name.substr(0, name.rfind('.'));
    std::string file;
    for (const char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        file += byte < 0x80 && (std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-') ? c : '_';
    }
    // A file name holds at most 255 bytes (NAME_MAX): the stem gives way
    // first, then a long chart name, which keeps a hash of itself so that
    // two charts' files stay apart.
    constexpr std::size_t kMostBytes = 255, kShortestStem = 16;
    std::string chart(chartName);
    const std::size_t fixed = 2 + extension.size();
    if (file.size() + chart.size() + fixed > kMostBytes)
        file.resize(std::max(kShortestStem, kMostBytes - std::min(kMostBytes, chart.size() + fixed)));
    if (file.size() + chart.size() + fixed > kMostBytes) {
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char c : chartName)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        char tag[10];
        std::snprintf(tag, sizeof tag, "-%08x", static_cast<unsigned>(hash));
        chart.resize(kMostBytes - file.size() - fixed - 9);
        chart += tag;
    }
    return file + "-" + chart + "." + std::string(extension);
}

Document BuildDocument(const Source& source, const Options& options)
{
    Document document;
    document.paper = options.paper;
    document.title = "Analysis of variance: " + source.designTitle;
    document.subtitle.push_back("Design: " + source.designTitle);
    if (!source.dataName.empty())
        document.subtitle.push_back("Data: " + source.dataName);
    if (source.analysis != nullptr) {
        if (!source.analysis->response.empty())
            document.subtitle.push_back("Response: " + source.analysis->response);
        document.subtitle.push_back("Significance level: " + Shortest(source.analysis->alpha, options));
    }
    if (!source.date.empty())
        document.subtitle.push_back("Date: " + source.date);
    std::size_t bytes = 0;
    for (const std::string& line : source.reportLines)
        bytes += line.size() + 1;
    if (bytes <= options.reportLimit)
        document.reportLines = source.reportLines;
    else
        document.warnings.push_back("The report (" + Whole(static_cast<std::int64_t>(source.reportLines.size())) +
                                    " lines, " + Whole(static_cast<std::int64_t>(bytes / 1024)) +
                                    " KB) is left out of this document for its size: save it as text, or export "
                                    "as HTML, Markdown or LaTeX, which hold it whole.");
    for (const std::string& warning : source.warnings)
        document.warnings.push_back(warning.ends_with('.') ? warning : warning + ".");
    if (source.analysis != nullptr && source.analysis->residuals.empty() && !source.analysis->table.empty())
        document.warnings.push_back("The residual and Q-Q charts are left out: the model keeps no residuals "
                                    "for so many observations.");
    if (source.analysis != nullptr)
        document.tables = Tables(*source.analysis, options);
    else
        document.warnings.push_back("The further analyses could not be made: the document holds the report only.");
    return document;
}

}  // namespace orvane::exporting
