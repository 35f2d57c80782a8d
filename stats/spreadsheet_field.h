// Text bound for a spreadsheet, which runs some of it, and CSV records of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A field of a table for a spreadsheet (CSV, a copied table): text that
// begins with =, +, -, @, a tab or a carriage return would open as a
// formula, so it gets a leading apostrophe, as OWASP advises; a number,
// negative ones included, stays a number.
std::string SpreadsheetField(std::string_view field, std::string_view decimalSeparator = ".");

// One CSV record appended to `csv`: a field is quoted where it holds the
// separator, a quote or a line break, its quotes doubled; each made safe by
// SpreadsheetField; the line ended by CR LF.
void CsvRecord(std::string& csv, const std::vector<std::string>& fields, char separator,
               std::string_view decimalSeparator = ".");

}  // namespace orvane
