#include "stats/spreadsheet_field.h"

#include <charconv>
#include <system_error>

namespace orvane {

std::string SpreadsheetField(std::string_view field, std::string_view decimalSeparator)
{
    static constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    // A lone "-" is the tables' mark for no figure, and no formula.
    if (field.empty() || kFormulaStarts.find(field.front()) == std::string_view::npos || field == "-")
        return std::string(field);
    std::string number(field);
    if (decimalSeparator != ".") {
        if (const std::size_t point = number.find(decimalSeparator); point != std::string::npos)
            number.replace(point, decimalSeparator.size(), ".");
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc() && end == number.data() + number.size())
        return std::string(field);
    return "'" + std::string(field);
}


void CsvRecord(std::string& csv, const std::vector<std::string>& fields, char separator,
               std::string_view decimalSeparator)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            csv += separator;
        const std::string field = SpreadsheetField(fields[i], decimalSeparator);
        if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
            csv += field;
            continue;
        }
        csv += '"';
        for (const char c : field) {
            if (c == '"')
                csv += '"';
            csv += c;
        }
        csv += '"';
    }
    csv += "\r\n";
}

}  // namespace orvane
