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

namespace orvane::exporting {

// Number: one figure a cell, aligned on its decimal point in LaTeX;
// Figures: a short formula of figures ("12.75 ± 1.109"), set right.
enum class Column { Text, Number, Figures };

// One table of the document; its cells are plain text, escaped only when
// written in a format.
struct Table {
    std::string title;
    std::vector<std::string> headers;
    std::vector<Column> columns;  // one a header
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;  // lines beneath the table
};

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
    // The pairwise tables of factors with more pairs than this (20 levels)
    // go to the document only when asked for (allPairs): beyond, the means
    // with their letters say what a reader can take in, and 100 levels make
    // 4950 rows (a hundred pages).
    std::size_t pairLimit = 190;
    bool allPairs = false;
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
    std::vector<std::string> subtitle;  // design, data, response, date: one a line
    std::vector<std::string> reportLines;
    std::vector<std::string> warnings;
    std::vector<Table> tables;
};

// The figures of the analysis as tables, labels from the table where it
// gave them.
Document BuildDocument(const Source& source, const Options& options = {});

// The tables alone, as the further-analyses window copies them.
std::vector<Table> Tables(const model::AccurateAnalysis& analysis, const Options& options = {});

// A figure with `digits` significant digits, in fixed form between 1e-4 and
// 1e15 (whole digits all kept), scientific otherwise; "-" for no number.
std::string Figure(double value, int digits, std::string_view decimalSeparator = ".");
// A p value: four decimals, "< 0.0001" below that (or scientific form).
std::string PValue(double p, bool scientific, std::string_view decimalSeparator = ".");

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
// The text with control bytes, noncharacters and broken UTF-8 shown as
// escapes (\n, \xNN), any other text as it is: what every format shows.
std::string VisibleText(std::string_view text);

// Escapes for each format; control bytes first shown as escapes (\n, \xNN).
std::string EscapeHtml(std::string_view text);
std::string EscapeLatex(std::string_view text);
std::string EscapeMarkdown(std::string_view text);

}  // namespace orvane::exporting
