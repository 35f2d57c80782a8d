/*
 * Turns a finished analysis into the format-neutral Document that the writers print. BuildDocument
 * drives it: it fills the title and subtitle lines, gathers warnings, has Methods compose the
 * prose paragraph and Tables fetch the result tables, numbers those tables, and finally decides
 * whether the program's report goes along. A missing analysis is allowed and leaves a document
 * built around the report alone. The other functions serve the export around that: choosing a
 * format from a path, naming chart files beside the document, and splitting a table too wide for
 * its page into groups of columns.
 */
#include "export/document.h"

#include <algorithm>
#include <charconv>
#include <cctype>

#include "export/version.h"
#include <cmath>
#include <cstdio>

#include "model/doses/results.h"
#include "stats/shown_text.h"

#include "export/document.h"

#include <algorithm>
#include <cctype>

namespace orvane::exporting {
namespace {

std::string Whole(std::int64_t value)
{
    return std::to_string(value);
}

// The sources tested and what each is tested against, as a sentence.
std::string ModelTerms(const model::AccurateAnalysis& analysis)
{
    // Rows with an empty error are the ones nothing was tested against, such as an error line
    // itself, so they are skipped here and again in the second loop. The errors are collected once
    // each, in table order, because their number picks the wording below.
    std::string terms;
    std::vector<std::string> errors;
    for (const model::SourceLine& line : analysis.table) {
        if (line.error.empty())
            continue;
        terms += (terms.empty() ? "" : ", ") + line.source;
        if (std::find(errors.begin(), errors.end(), line.error) == errors.end())
            errors.push_back(line.error);
    }
    // With one shared error the sentence ends "A, B, each against E"; with several, each source is
    // paired with its own, as in "(A against E1, B against E2)".
    std::string text = "The model's sources tested were " + terms;
    if (errors.size() == 1)
        return text + ", each against " + errors[0];
    text += "; each was tested against the error of its stratum (";
    // The ends_with test stands in for a first-item flag: while the text still ends in the opening
    // bracket nothing has been listed, so no comma is put before the source.
    for (const model::SourceLine& line : analysis.table) {
        if (!line.error.empty())
            text += (text.ends_with('(') ? "" : ", ") + line.source + " against " + line.error;
    }
    return text + ")";
}

// A paragraph for a paper's methods: design, model and errors, the
// comparisons and their level, the transformation, the checks, the program.
std::string Methods(const Source& source, const model::AccurateAnalysis& analysis, const Options& options)
{
    // The article follows the first letter of the title, not its sound. The emptiness test must
    // come first, since front() on an empty view is undefined.
    const bool vowel = !source.designTitle.empty() &&
                       std::string_view("AEIOUaeiou").find(source.designTitle.front()) != std::string_view::npos;
    std::string text = (analysis.response.empty() ? std::string("The data") : "The data (" + analysis.response + ")") +
                       " were analysed as " + (vowel ? "an " : "a ") + source.designTitle +
                       " by analysis of variance. " + ModelTerms(analysis) + ".";
    if (!analysis.lost.empty())
        text += " The " + Whole(static_cast<std::int64_t>(analysis.lost.size())) +
                " lost values were estimated by least squares, each taking one degree of freedom from its error; "
                "the means are least-squares means.";
    text += model::doses::MethodsText(analysis);
    if (analysis.transformation)
        text += " The analysis is of the transformed values, " + model::AnalysedResponse(analysis) +
                ", and the means are also given brought back to the data's scale.";
    // The sentence on LSD, HSD and letters is written only if at least one factor has LSD results,
    // so that the paragraph claims no comparison that was not made.
    const bool compared = std::any_of(analysis.factors.begin(), analysis.factors.end(),
                                      [](const model::FactorAnalysis& factor) { return !factor.lsd.empty(); });
    if (compared)
        text += " Means were compared by Fisher's least significant difference (LSD) and Tukey's honestly "
                "significant difference (HSD) at a significance level of " +
                model::Shortest(analysis.compareAlpha, options.decimalSeparator) +
                "; means sharing a letter do not differ significantly. The standard error of a mean is that of "
                "the error mean square of its stratum.";
    const model::Assumptions& checks = analysis.assumptions;
    // Only the checks that hold a result are named, so the joining below has to work for one, two
    // or three of them.
    std::vector<std::string> made;
    if (checks.levene)
        made.emplace_back("Levene's test (Brown-Forsythe, median-centred) of equal variances");
    if (checks.bartlett)
        made.emplace_back("Bartlett's test");
    if (checks.shapiroWilk)
        made.emplace_back("the Shapiro-Wilk test of the residuals' normality");
    if (!made.empty()) {
        text += " The assumptions were checked by ";
        // Three checks read "X, Y and Z", two read "X and Y": the last one takes " and ", a first
        // one takes nothing, even when it is also the last.
        for (std::size_t i = 0; i < made.size(); ++i)
            text += (i == 0 ? "" : i + 1 == made.size() ? " and " : ", ") + made[i];
        text += ".";
    }
    // Every name other than "kruskal_wallis" is described as Friedman with Conover's comparisons,
    // so a further kind of rank test needs its own wording here.
    if (analysis.rankTest)
        text += std::string(" A rank test (") +
                (analysis.rankTest->name == "kruskal_wallis" ? "Kruskal-Wallis with Dunn's"
                                                             : "Friedman with Conover's") +
                " pairwise comparisons, Holm-adjusted) is given beside.";
    // The version macro must expand to a string literal, because it is joined to its neighbours by
    // literal concatenation.
    return text + " Computed with Orvane " ORVANE_DOCUMENT_VERSION " in double precision, with exact p values.";
}

}  // namespace

std::vector<Table> Tables(const model::AccurateAnalysis& analysis, const Options& options)
{
    // Asking for all pairs lifts the level limit to the largest size_t, which no factor's level
    // count exceeds; otherwise the pairwise tables are held to kDocumentPairLevels.
    return model::ResultTables(analysis, {.decimalSeparator = options.decimalSeparator,
                                          .digits = model::TableDigits::Journal,
                                          .scientificP = options.scientificP,
                                          .byMean = options.byMean,
                                          .pairLevels = options.allPairs ? std::numeric_limits<std::size_t>::max()
                                                                         : model::kDocumentPairLevels});
}

std::optional<Format> FormatOf(std::string_view path)
{
    // A dot counts only in the last path component: in "runs.v2/report" a slash follows the last
    // dot, so the file has no extension and no format.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(path.substr(dot + 1));
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which bytes above 127 give where char is signed.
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
    // Without a dot rfind gives npos, and substr then keeps the whole name as the stem.
    const std::string_view stem = name.substr(0, name.rfind('.'));
    std::string file;
    for (const char c : stem) {
        const auto byte = static_cast<unsigned char>(c);
        // The replacement works byte by byte, so a letter of two UTF-8 bytes becomes two
        // underscores. The test for ASCII keeps the outcome independent of the locale.
        file += byte < 0x80 && (std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-') ? c : '_';
    }
    // A file name holds at most 255 bytes (NAME_MAX): the stem gives way
    // first, then a long chart name, which keeps a hash of itself so that
    // two charts' files stay apart.
    constexpr std::size_t kMostBytes = 255, kShortestStem = 16;
    std::string chart(chartName);
    // The 2 stands for the hyphen before the chart's name and the dot before the extension.
    const std::size_t fixed = 2 + extension.size();
    if (file.size() + chart.size() + fixed > kMostBytes)
        file.resize(std::max(kShortestStem, kMostBytes - std::min(kMostBytes, chart.size() + fixed)));
    if (file.size() + chart.size() + fixed > kMostBytes) {
        // The hash runs over the full chart name, not the shortened one, so names that differ only
        // in the part cut off still get different tags, barring a collision.
        std::uint32_t hash = 2166136261u;  // FNV-1a
        for (const char c : chartName)
            hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        // Holds the hyphen, eight hexadecimal digits and the terminating null.
        char tag[10];
        std::snprintf(tag, sizeof tag, "-%08x", static_cast<unsigned>(hash));
        // The 9 is the tag's length without its null. With a stem of 16 bytes and the extension
        // "svg", fixed is 5, the name is cut to 255 - 16 - 5 - 9 = 225 bytes, and the finished
        // file name is exactly 255.
        chart.resize(kMostBytes - file.size() - fixed - 9);
        chart += tag;
    }
    return file + "-" + chart + "." + std::string(extension);
}

Document BuildDocument(const Source& source, const Options& options)
{
    Document document;
    document.paper = options.paper;
    const model::AccurateAnalysis* analysis = source.analysis;
    document.title = analysis != nullptr && analysis->transformation
                         ? "Analysis of " + model::AnalysedResponse(*analysis) + ": " + source.designTitle
                         : "Analysis of variance: " + source.designTitle;
    document.subtitle.push_back("Design: " + source.designTitle);
    if (!source.dataName.empty())
        document.subtitle.push_back("Data: " + source.dataName);
    if (analysis != nullptr) {
        if (!analysis->response.empty())
            document.subtitle.push_back("Response: " + analysis->response);
        document.subtitle.push_back("Significance level of the comparisons (letters and intervals): " +
                                    model::Shortest(analysis->compareAlpha, options.decimalSeparator));
    }
    if (!source.date.empty())
        document.subtitle.push_back("Date: " + source.date);
    for (const std::string& warning : source.warnings)
        document.warnings.push_back(warning.ends_with('.') ? warning : warning + ".");
    // The table must have lines as well, so that the notice appears for a fitted model without
    // residuals and not for an empty analysis.
    if (analysis != nullptr && analysis->residuals.empty() && !analysis->table.empty())
        document.warnings.push_back("The residual and Q-Q charts are left out: the model keeps no residuals "
                                    "for so many observations.");
    if (analysis != nullptr) {
        document.methods = Methods(source, *analysis, options);
        document.tables = Tables(*analysis, options);
        // Numbers run only over tables with rows, so a table holding just notes leaves no gap:
        // rows, no rows, rows gives Table 1, an unnumbered title and Table 2.
        int number = 0;
        for (Table& table : document.tables) {
            if (!table.rows.empty())
                table.number = ++number;
        }
    } else {
        document.warnings.push_back("The analysis could not be made: the document holds the report only.");
    }
    // Without the analysis the report is all there is to show.
    if (!options.withReport && analysis != nullptr)
        return document;
    // Each line counts one byte more for its line break. A report exactly at the limit is kept,
    // and the default limit is the largest size_t, so only callers that set one drop the report.
    std::size_t bytes = 0;
    for (const std::string& line : source.reportLines)
        bytes += line.size() + 1;
    if (bytes > options.reportLimit) {
        document.warnings.push_back("The report (" + Whole(static_cast<std::int64_t>(source.reportLines.size())) +
                                    " lines, " + Whole(static_cast<std::int64_t>(bytes / 1024)) +
                                    " KB) is left out of this document for its size: save it as text, or export "
                                    "as HTML, Markdown or LaTeX, which hold it whole.");
        return document;
    }
    document.reportLines = source.reportLines;
    // The key and the note refer to the analysis, so a report shown without one goes without them.
    // The note gives analysis->alpha, the report's own level, whereas the subtitle and the methods
    // give compareAlpha.
    if (analysis != nullptr) {
        document.reportKey = model::LevelKey(*analysis);
        document.reportNote = "The program's report in single precision, as specified for it, with its own "
                              "significance marks at " +
                              model::Shortest(analysis->alpha, options.decimalSeparator) +
                              "; the tables above are the accurate analysis.";
    }
    return document;
}

// Splits greedily from left to right. The widths must be in the order of the table's headers and
// no more numerous, since they index them. Even a table that fits comes back titled "(columns 1 of
// 1)", so callers should test the total width first, as LatexColumnGroups does.
std::vector<Table> ColumnGroupsOf(const Table& table, const std::vector<double>& widths, double room,
                                  bool notesUnderLast)
{
    std::vector<std::vector<std::size_t>> groups{{0}};
    double used = widths.empty() ? 0 : widths[0];
    for (std::size_t c = 1; c < widths.size(); ++c) {
        // With widths 50, 30, 30, 30 and room 115, the first group takes 110, and the last column
        // opens a second group of 50 + 30 = 80. Requiring more than one column in the group keeps
        // a column too wide for the room beside the first column, overflowing, instead of leaving
        // a group that holds the first column alone.
        if (used + widths[c] > room && groups.back().size() > 1) {
            groups.push_back({0});
            used = widths[0];
        }
        groups.back().push_back(c);
        used += widths[c];
    }
    std::vector<Table> parts;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Copying the whole table carries over its number, so every part is captioned with the
        // same one, and its notes, which are then cleared except where they belong under the last
        // part.
        Table part = table;
        part.title = table.title + " (columns " + std::to_string(g + 1) + " of " + std::to_string(groups.size()) + ")";
        part.headers.clear();
        part.columns.clear();
        part.rows.clear();
        if (!notesUnderLast || g + 1 < groups.size())
            part.notes.clear();
        for (const std::size_t c : groups[g]) {
            part.headers.push_back(table.headers[c]);
            part.columns.push_back(c < table.columns.size() ? table.columns[c] : Column::Text);
        }
        // Rows shorter than the header are filled with empty cells, so that every part keeps its
        // cells under the right headers.
        for (const auto& row : table.rows) {
            part.rows.emplace_back();
            for (const std::size_t c : groups[g])
                part.rows.back().push_back(c < row.size() ? row[c] : std::string());
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace orvane::exporting
