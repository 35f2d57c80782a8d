// The one set of result tables of an analysis: the variance analysis, the
// means with their standard errors and letters, the pairwise comparisons,
// the assumption checks and the rank tests. The further analyses' text, the
// window's tabs, the CSV and the copies, and the exported document all take
// these tables, in this order; only how their figures are rounded differs.
// Standard C++ only.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"

namespace orvane::model {

// How a column is set: Text left; Number one figure a cell, aligned on its
// decimal point; Figures a short formula of figures, set right.
enum class Column { Text, Number, Figures };

// One table; its cells are plain text, escaped only where an output needs it.
struct ResultTable {
    std::string name;   // short, for a tab: "Means: treatments"
    std::string title;  // what the table shows: the text's line above it, the document's caption
    std::vector<std::string> headers;
    std::vector<Column> columns;  // one a header
    std::vector<std::vector<std::string>> rows;
    // What the text tells in sentences in place of the columns (one a row);
    // empty where the text shows the columns (or, without rows, nothing).
    std::vector<std::string> sentences;
    std::vector<std::string> notes;  // lines beneath the table
    int number = 0;                  // the document's "Table N"; 0 where unnumbered
};

// Full: six significant digits and p to four, for reading the figures off
// (the text, the window, CSV). Journal: one number of decimals a column,
// from the data's own precision, p as 0.0123 or "< 0.0001" (the document,
// the copies as LaTeX and Markdown).
enum class TableDigits { Full, Journal };

struct TableOptions {
    std::string decimalSeparator = ".";
    TableDigits digits = TableDigits::Full;
    // Journal: p below 0.0001 in scientific form rather than "< 0.0001".
    bool scientificP = false;
    // Means listed from the largest down; in level order otherwise.
    bool byMean = false;
    // A factor of more levels than this keeps its means and letters, and
    // its pairwise tables are left out with a note.
    std::size_t pairLevels = std::numeric_limits<std::size_t>::max();
};

// The pairwise tables a document keeps by default: 20 levels are 190 pairs.
inline constexpr std::size_t kDocumentPairLevels = 20;

std::vector<ResultTable> ResultTables(const AccurateAnalysis& analysis, const TableOptions& options = {});

// A figure's text with its decimal point as `separator`: the one place the
// outputs swap it.
std::string WithDecimalSeparator(std::string text, std::string_view separator);

// A threshold as the user chose it: 0.05, not 0.050000.
std::string Shortest(double value, std::string_view decimalSeparator = ".");

// The mean of the observations, which the coefficients of variation divide by.
double GrandMean(const AccurateAnalysis& analysis);

// The decimals the observations are written with (0 to 4), judged from
// their values; -1 where there are none to judge (too many kept no residuals).
int DataDecimals(const AccurateAnalysis& analysis);

// The report numbers its levels x1, x2, ...: one line a labelled factor,
// "treatments: x1 = Tugela Dn, x2 = ...". Empty without labels.
std::vector<std::string> LevelKey(const AccurateAnalysis& analysis);

// What the analysis is of: the response ("yield", or "the data"), or its
// transformation ("ln(lesions)").
std::string AnalysedResponse(const AccurateAnalysis& analysis);

// Readable text lines of the further analyses, title line first, the key of
// the report's levels last.
std::vector<std::string> FurtherText(const AccurateAnalysis& analysis, const TableOptions& options = {});

// The tables one after the other, each under its title with its notes
// beneath, a blank line between them, the warnings last; fields quoted as
// RFC 4180 has it (each made safe by SpreadsheetField), lines ended by CR LF.
std::string FurtherCsv(const AccurateAnalysis& analysis, char separator, std::string_view decimalSeparator = ".");

}  // namespace orvane::model
