// The cells of the result tables and their rounding: what a figure is
// (Kind), how each output rounds it (Digits) and a table being built
// (Draft). Shared by the tables of model/outputs/result_tables.cpp and those that
// designs and analyses of their own add. Standard C++ only.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/outputs/result_tables.h"

namespace orvane::model::detail {

inline constexpr double kLeastP = 1e-300;

// What a figure is, which decides how it is rounded.
enum class Kind {
    Text,
    Whole,   // counts, df, positions
    Mean,    // on the analysed scale: means, differences, intervals
    Spread,  // SE, SED, LSD: a decimal more than the means
    Back,    // a mean brought back to the data's scale
    Square,  // sums of squares and mean squares: decimals by the column's magnitude
    Ratio,   // F and other test statistics
    Df,      // degrees of freedom that may be fractional (Satterthwaite)
    P,
};

struct Cell {
    std::string text;
    double value = 0;
    Kind kind = Kind::Text;
};

inline Cell T(std::string text)
{
    return {std::move(text), 0, Kind::Text};
}
inline Cell N(Kind kind, double value)
{
    return {{}, value, kind};
}
inline Cell N(Kind kind, const std::optional<double>& value)
{
    return value ? N(kind, *value) : T("");
}
inline Cell W(std::int64_t value)
{
    return {{}, static_cast<double>(value), Kind::Whole};
}

class Digits {
public:
    Digits(const AccurateAnalysis& analysis, const TableOptions& options) : options_(options)
    {
        const int data = DataDecimals(analysis);
        // Means one decimal more than the data; transformed means, whose
        // data's decimals say nothing of their scale, to three.
        meanDecimals_ = analysis.transformation ? 3 : data >= 0 ? data + 1 : 2;
        backDecimals_ = data >= 0 ? data + 1 : 2;
    }

    // `decimals` is the column's for a Square; below 0, the figure's own.
    std::string operator()(Kind kind, double value, int decimals = -1) const
    {
        if (kind == Kind::Whole)
            return std::to_string(static_cast<std::int64_t>(value));
        if (kind == Kind::P)
            return P(value);
        if (!std::isfinite(value))
            return "-";
        if (options_.digits == TableDigits::Full)
            return kind == Kind::Df && value == std::round(value) ? Fixed(value, 0) : Significant(value, 6);
        switch (kind) {
        case Kind::Mean: return Fixed(value, meanDecimals_);
        case Kind::Spread: return Fixed(value, meanDecimals_ + 1);
        case Kind::Back: return Fixed(value, backDecimals_);
        case Kind::Square: return Fixed(value, decimals >= 0 ? decimals : SquareDecimals({&value, 1}));
        case Kind::Df: return Fixed(value, value == std::round(value) ? 0 : 1);
        default: return Fixed(value, 2);
        }
    }
    std::string operator()(Kind kind, const std::optional<double>& value) const
    {
        return value ? (*this)(kind, *value) : "";
    }

    std::string P(double p) const
    {
        if (!std::isfinite(p))
            return "-";
        if (options_.digits == TableDigits::Full)
            return p < kLeastP ? "< " + Significant(kLeastP, 6) : Significant(p, 4);
        if (p < 0.0001)
            return options_.scientificP ? Scientific(p, 2) : "< " + Fixed(0.0001, 4);
        return Fixed(p, 4);
    }

    // Three significant digits for the column's smallest figure above 0.
    static int SquareDecimals(std::span<const double> values)
    {
        double least = std::numeric_limits<double>::infinity();
        for (const double value : values) {
            if (std::isfinite(value) && value != 0)
                least = std::min(least, std::fabs(value));
        }
        if (!std::isfinite(least))
            return 0;
        return std::clamp(2 - static_cast<int>(std::floor(std::log10(least))), 0, 6);
    }

    // What the tables are rounded for, which the notes' sentences follow too.
    const TableOptions& Options() const { return options_; }

private:
    std::string Fixed(double value, int decimals) const
    {
        char buffer[400];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
        std::string text(buffer, end);
        // A figure that rounds to 0 has no sign.
        if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
            text.erase(0, 1);
        return WithDecimalSeparator(std::move(text), options_.decimalSeparator);
    }
    std::string Significant(double value, int digits) const
    {
        // As printf's %g has it, in a fraction of its time: a table of pairs
        // may hold millions of figures.
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits).ptr;
        return WithDecimalSeparator(std::string(buffer, end), options_.decimalSeparator);
    }
    std::string Scientific(double value, int decimals) const
    {
        char buffer[64];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals).ptr;
        return WithDecimalSeparator(std::string(buffer, end), options_.decimalSeparator);
    }

    const TableOptions& options_;
    int meanDecimals_ = 2;
    int backDecimals_ = 2;
};

// A table being built. A row is set as text when it is added, so that a
// table of a million pairs is never held twice; rows with sums of squares
// wait for their columns' decimals, which the column's smallest decides.
class Draft {
public:
    explicit Draft(const Digits& digits) : digits_(digits) {}

    ResultTable table;

    void Add(std::vector<Cell> row)
    {
        figures_.resize(std::max(figures_.size(), row.size()), false);
        bool squares = !pending_.empty();
        for (std::size_t c = 0; c < row.size(); ++c) {
            figures_[c] = figures_[c] || row[c].kind != Kind::Text;
            squares = squares || row[c].kind == Kind::Square;
        }
        if (squares) {
            pending_.push_back(std::move(row));
            return;
        }
        std::vector<std::string>& shown = table.rows.emplace_back();
        shown.reserve(row.size());
        for (Cell& cell : row)
            shown.push_back(cell.kind == Kind::Text ? std::move(cell.text) : digits_(cell.kind, cell.value));
    }
    void Reserve(std::size_t rows) { table.rows.reserve(rows); }

    ResultTable Finish() &&
    {
        const std::size_t columns = table.headers.size();
        table.columns.assign(columns, Column::Text);
        for (std::size_t c = 0; c < columns && c < figures_.size(); ++c) {
            if (figures_[c])
                table.columns[c] = Column::Number;
        }
        std::vector<int> decimals(columns, -1);
        std::vector<double> squares;
        for (std::size_t c = 0; c < columns; ++c) {
            squares.clear();
            for (const auto& row : pending_) {
                if (c < row.size() && row[c].kind == Kind::Square)
                    squares.push_back(row[c].value);
            }
            if (!squares.empty())
                decimals[c] = Digits::SquareDecimals(squares);
        }
        for (auto& row : pending_) {
            std::vector<std::string>& shown = table.rows.emplace_back();
            for (std::size_t c = 0; c < row.size(); ++c)
                shown.push_back(row[c].kind == Kind::Text ? std::move(row[c].text)
                                                          : digits_(row[c].kind, row[c].value, decimals[c]));
        }
        return std::move(table);
    }

private:
    const Digits& digits_;
    std::vector<bool> figures_;
    std::vector<std::vector<Cell>> pending_;
};

}  // namespace orvane::model::detail
