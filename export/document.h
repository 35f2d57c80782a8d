// The whole analysis as one document: its title, the report's lines, the
// further analyses as tables, the warnings and the charts' places, then
// written as Markdown, LaTeX or HTML text. Standard C++ only; drawing the
// charts and the formats that need Qt (ODT, PDF) are in export/qt_export.h.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/outputs/result_tables.h"

namespace orvane::exporting {

// The document's tables are the analysis's one set of result tables.
using Column = model::Column;
using Table = model::ResultTable;

// The paper the paged formats (PDF, ODT, LaTeX, HTML printed) are laid out for.
enum class Paper { A4, Letter };

// A sheet's size and the text's margin about it, in points.
struct PageGeometry {
    double width, height, margin;
};
PageGeometry Geometry(Paper paper);

struct Options {
    Paper paper = Paper::A4;
    std::string decimalSeparator = ".";
    // p values in scientific form rather than "< 0.0001" below it.
    bool scientificP = false;
    // The pairwise tables of factors of more levels than
    // model::kDocumentPairLevels go to the document only when asked for.
    bool allPairs = false;
    // Means from the largest down rather than in level order.
    bool byMean = false;
    // The program's own report, as an appendix.
    bool withReport = false;
    // A report of more bytes is left out (the paged formats: a report of
    // 1000 treatments is 20 MB of lines thousands of characters wide).
    std::size_t reportLimit = std::numeric_limits<std::size_t>::max();
};

// The report limit of the paged formats (ODT, PDF): about 40 pages.
inline constexpr std::size_t kPagedReportLimit = 256 * 1024;

struct Source {
    std::string designTitle;  // as the catalogue has it
    std::string dataName;     // the data file or the table
    std::string date;         // as it is to be shown
    std::vector<std::string> reportLines;
    std::vector<std::string> warnings;  // the run's: lost digits, short data, ...
    const model::AccurateAnalysis* analysis = nullptr;  // none when the model could not be made
};

struct Document {
    Paper paper = Paper::A4;
    std::string title;
    std::vector<std::string> subtitle;  // design, data, response, comparisons' level, date: one a line
    std::vector<std::string> warnings;
    // A paragraph the user can paste into a paper's methods.
    std::string methods;
    std::vector<Table> tables;  // numbered where they have rows
    // The appendix, only when asked for: the report's lines, the key of its
    // level numbers above them and what its own thresholds are.
    std::vector<std::string> reportLines;
    std::vector<std::string> reportKey;
    std::string reportNote;
};

// The accurate analysis as a document, labels from the table where it gave
// them; the report only as an appendix (Options::withReport).
Document BuildDocument(const Source& source, const Options& options = {});

// The tables alone, rounded as a journal prints them, as the further-analyses
// window copies them.
std::vector<Table> Tables(const model::AccurateAnalysis& analysis, const Options& options = {});

// The table as groups of its columns that fit in `room` at the given
// widths, each group after the first column and titled "(columns g of n)";
// its notes under the last group, or under none where `notesUnderLast` is
// false (a format that writes them once elsewhere).
std::vector<Table> ColumnGroupsOf(const Table& table, const std::vector<double>& widths, double room,
                                  bool notesUnderLast);

enum class Format { Html, Odt, Pdf, Latex, Markdown };

// By the file's extension (.html or .htm, .odt, .pdf, .tex, .md), whatever
// its case; nothing for another.
std::optional<Format> FormatOf(std::string_view path);
// Whether writing the format needs Qt, beyond drawing the charts.
bool NeedsQt(Format format);
// The chart's file beside the document `path`: its stem (other bytes than
// letters, digits, '.', '_' and '-' as '_'), a hyphen, the chart's name.
std::string ChartFile(std::string_view path, std::string_view chartName, std::string_view extension);

// A chart as it is placed in a text document: its title and the file beside
// the document (Markdown, LaTeX) or its inline SVG (HTML).
struct ChartPlace {
    std::string title;
    std::string file;  // relative to the document
    std::string svg;   // HTML only: the <svg> element itself
};

// A table as a Markdown pipe table (with its title as a bold line above).
std::string MarkdownTable(const Table& table);
// A table as a LaTeX table float holding a tabular with booktabs rules and
// dcolumn's decimal-aligned columns, under a comment naming the packages.
std::string LatexTable(const Table& table);

std::string Markdown(const Document& document, const std::vector<ChartPlace>& charts);
// A complete LaTeX document (article); the long tables as longtable.
std::string Latex(const Document& document, const std::vector<ChartPlace>& charts);
// One self-contained HTML file: styles inline, charts inline SVG.
std::string Html(const Document& document, const std::vector<ChartPlace>& charts);
// The caption as the document numbers it: "Table 2. Means of ...".
std::string Caption(const Table& table);

// The text with control bytes, noncharacters and broken UTF-8 shown as
// escapes (\n, \xNN), any other text as it is: what every format shows.
std::string VisibleText(std::string_view text);

// Escapes for each format; control bytes first shown as escapes (\n, \xNN).
std::string EscapeHtml(std::string_view text);
std::string EscapeLatex(std::string_view text);
std::string EscapeMarkdown(std::string_view text);

}  // namespace orvane::exporting
