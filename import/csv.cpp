#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "designs/catalogue.h"
#include "import/table.h"
#include "stats/shown_text.h"

namespace orvane::import {
namespace {

std::string SeparatorName(char separator)
{
    return separator == '\t' ? "tab" : std::string("'") + separator + "'";
}

// The separator the header uses most, outside quotes; a header of one
// column has none and is left to the role check.
char DetectSeparator(std::string_view text, bool decimalComma)
{
    std::array<std::size_t, 3> counts{};
    constexpr std::array<char, 3> kCandidates{'\t', ';', ','};
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        for (std::size_t i = 0; i < kCandidates.size(); ++i)
            counts[i] += !quoted && c == kCandidates[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCandidates.size(); ++i) {
        if (kCandidates[i] == ',' && decimalComma)
            continue;
        if (counts[i] > counts[best])
            best = i;
    }
    return counts[best] > 0 ? kCandidates[best] : decimalComma ? ';' : ',';
}

}  // namespace

void TextTable::AddSpan(std::uint32_t begin, std::size_t length)
{
    if (static_cast<std::int64_t>(cells_.size()) >= kMaxTableCells)
        throw ImportError(source + " holds more than " + std::to_string(kMaxTableCells) +
                          " cells, more than a table may");
    // Repeated cells of a spreadsheet may multiply its text far beyond the file.
    if (built_.size() > kMaxBuiltBytes)
        throw ImportError(source + " holds more than " + std::to_string(kMaxBuiltBytes >> 20) +
                          " MB of text in its cells, more than a table may");
    cells_.push_back({begin, static_cast<std::uint32_t>(length)});
}

void TextTable::AddSlice(std::size_t begin, std::size_t length)
{
    AddSpan(static_cast<std::uint32_t>(begin), length);
}

void TextTable::EndCell()
{
    AddSpan(static_cast<std::uint32_t>(builtStart_) | kBuilt, built_.size() - builtStart_);
    builtStart_ = built_.size();
}

bool TextTable::BlankFrom(std::size_t first) const
{
    for (std::size_t cell = first; cell < cells_.size(); ++cell) {
        const Span span = cells_[cell];
        const std::pmr::string& text = (span.begin & kBuilt) != 0 ? built_ : text_;
        if (!Trim(std::string_view(text).substr(span.begin & ~kBuilt, span.length)).empty())
            return false;
    }
    return true;
}

void TextTable::Reserve(std::size_t cells, std::size_t rows)
{
    cells_.reserve(std::min<std::size_t>(cells, kMaxTableCells));
    rowNumbers_.reserve(std::min<std::size_t>(rows, kMaxValuesRead));
}

namespace {

TextTable ParseCsv(std::pmr::string owned, const std::string& source, const CsvOptions& options)
{
    if (options.decimalComma && options.separator == ',')
        throw ImportError("a decimal comma needs another separator than ','");
    if (owned.size() > kMaxTextBytes)
        throw ImportError(ShownText(source) + " is larger than " + std::to_string(kMaxTextBytes >> 20) +
                          " MB, more than a table may take");
    TextTable table;
    table.source = ShownText(source);
    table.SetText(std::move(owned));
    const std::pmr::string& whole = table.Text();
    std::string_view text = whole;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const char separator = options.separator != 0 ? options.separator : DetectSeparator(text, options.decimalComma);
    table.decimalComma = separator != ',';
    table.pointRefused = options.decimalComma;
    {
        // Room for every cell at once: its rows are about its line breaks,
        // each with the header's fields; no more cells than characters.
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        const std::string_view first = text.substr(0, text.find('\n'));
        const auto columns = static_cast<std::size_t>(std::count(first.begin(), first.end(), separator)) + 1;
        table.Reserve(std::min(lines * columns, text.size() + 1), lines);
    }

    const char* const base = whole.data();
    const char* p = text.data();
    const char* const end = p + text.size();
    std::int64_t line = 1;
    bool haveHeader = false;
    std::size_t columns = 0;
    while (p < end) {
        const std::int64_t recordLine = line;
        const std::size_t firstCell = table.CellsSoFar();
        std::size_t fields = 0;
        bool blank = true;
        for (;;) {
            if (p < end && *p == '"') {
                blank = false;
                ++p;
                const char* const start = p;
                bool doubled = false;
                for (;;) {
                    const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                    if (quote == nullptr)
                        throw ImportError(table.source + ": the quoted field that starts in line " +
                                          std::to_string(line) + " is not closed");
                    line += std::count(p, quote, '\n');
                    p = quote + 1;
                    if (p < end && *p == '"') {
                        doubled = true;
                        ++p;
                        continue;
                    }
                    break;
                }
                if (!doubled) {
                    table.AddSlice(static_cast<std::size_t>(start - base), static_cast<std::size_t>(p - 1 - start));
                } else {
                    // Doubled quotes stand for one: this cell is built.
                    for (const char* q = start; q < p - 1; ++q) {
                        table.Append(*q);
                        q += *q == '"';
                    }
                    table.EndCell();
                }
                if (p < end && *p != separator && *p != '\n' && *p != '\r')
                    throw ImportError(table.source + ", line " + std::to_string(line) +
                                      ": text after the closing quote of a field");
            } else {
                const char* start = p;
                while (p < end && *p != separator && *p != '\n' && *p != '\r')
                    ++p;
                blank = blank && p == start;
                table.AddSlice(static_cast<std::size_t>(start - base), static_cast<std::size_t>(p - start));
            }
            ++fields;
            if (p < end && *p == separator) {
                blank = false;
                ++p;
                continue;
            }
            break;
        }
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
        ++line;
        if (blank || table.BlankFrom(firstCell)) {
            table.DropCells(firstCell);
            continue;
        }
        if (!haveHeader) {
            for (std::size_t i = 0; i < fields; ++i)
                table.header.emplace_back(table.Cell(0, i));
            table.DropCells(0);
            columns = fields;
            table.headerNumber = recordLine;
            haveHeader = true;
            continue;
        }
        if (fields != columns)
            throw ImportError(table.source + ", line " + std::to_string(recordLine) + ": " + std::to_string(fields) +
                              (fields == 1 ? " field" : " fields") + " where the header has " +
                              std::to_string(columns) + " (the separator is " + SeparatorName(separator) + ")");
        if (static_cast<std::int64_t>(table.Rows()) >= kMaxValuesRead)
            throw ImportError(table.source + " has more than " + std::to_string(kMaxValuesRead) +
                              " rows, more than one run reads");
        table.EndRow(recordLine);
    }
    if (!haveHeader)
        throw ImportError(table.source + " is empty: a table needs a header and rows");
    return table;
}

TextTable ReadCsvWhole(const std::string& path, const CsvOptions& options)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (file == nullptr)
        throw ImportError("cannot open " + ShownText(path) + ": " + std::strerror(errno));
    // Read straight into the text, whose size the file's gives (a pipe
    // has none and grows it block by block).
    std::pmr::string text;
    std::size_t size = 0;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long end = std::ftell(file.get());
        if (end > static_cast<long>(kMaxTextBytes))
            throw ImportError(ShownText(path) + " is larger than " + std::to_string(kMaxTextBytes >> 20) +
                              " MB, more than a table may take");
        size = end > 0 ? static_cast<std::size_t>(end) : 0;
        std::rewind(file.get());
    }
    for (std::size_t have = 0;;) {
        text.resize(std::max(have + (1 << 16), size + 1));
        const std::size_t count = std::fread(text.data() + have, 1, text.size() - have, file.get());
        have += count;
        text.resize(have);
        if (count == 0 || std::feof(file.get()) || std::ferror(file.get()))
            break;
        if (have > kMaxTextBytes)
            throw ImportError(ShownText(path) + " is larger than " + std::to_string(kMaxTextBytes >> 20) +
                              " MB, more than a table may take");
    }
    if (std::ferror(file.get()))
        throw ImportError("cannot read " + ShownText(path));
    return ParseCsv(std::move(text), path, options);
}

}  // namespace

TextTable ReadCsv(std::string_view text, const std::string& source, const CsvOptions& options)
{
    return WithinMemory(ShownText(source), [&] { return ParseCsv(std::pmr::string(text), source, options); });
}

TextTable ReadCsvFile(const std::string& path, const CsvOptions& options)
{
    return WithinMemory(ShownText(path), [&] { return ReadCsvWhole(path, options); });
}

bool EndsWithNoCase(const std::string& path, std::string_view suffix)
{
    if (path.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool IsSpreadsheet(const std::string& path)
{
    return EndsWithNoCase(path, ".xlsx") || EndsWithNoCase(path, ".ods");
}

}  // namespace orvane::import
