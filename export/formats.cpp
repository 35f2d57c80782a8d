// The document as Markdown, LaTeX and HTML text: every label escaped for its
// format, after its control bytes are shown as escapes.
#include <algorithm>
#include <cstdio>
#include <string>

#include "export/document.h"
#include "stats/shown_text.h"

namespace orvane::exporting {
namespace {

// Control bytes (C0, DEL, C1), noncharacters and broken UTF-8 shown as
// escapes; any other text, backslashes included, as it is.
std::string Visible(std::string_view text)
{
    bool noncharacter = false;
    for (std::size_t i = 0; !noncharacter && i < text.size();) {
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(text.substr(i)));
        noncharacter = IsNoncharacter(text.substr(i, length));
        i += length;
    }
    return IsValidUtf8(text) && !HoldsControl(text) && !noncharacter ? std::string(text) : ShownText(text);
}

bool LongFence(const std::vector<std::string>& lines, std::size_t length)
{
    const std::string fence(length, '`');
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(fence) != std::string::npos;
    });
}

// A path beside the document as a link target: letters, digits and . _ - /
// as they are, every other byte percent-encoded.
std::string LinkPath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string link;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((std::isalnum(byte) != 0 && byte < 0x80) || c == '.' || c == '_' || c == '-' || c == '/') {
            link += c;
        } else {
            link += '%';
            link += kHex[byte >> 4];
            link += kHex[byte & 0xF];
        }
    }
    return link;
}

// The widest line, in characters, of lines whose trailing blanks do not count.
std::size_t WidestLine(const std::vector<std::string>& lines)
{
    std::size_t widest = 1;
    for (const std::string& line : lines) {
        const std::size_t end = line.find_last_not_of(" \r");
        std::size_t characters = 0;
        for (std::size_t i = 0; end != std::string::npos && i <= end; ++i)
            characters += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
        widest = std::max(widest, characters);
    }
    return widest;
}

// A report's line cut into pieces of at most `width` characters (UTF-8
// sequences kept whole), the pieces after the first indented by two blanks.
std::vector<std::string> WrappedLine(const std::string& line, std::size_t width)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        if (starts && characters == width) {
            pieces.push_back(piece);
            piece = "  ";
            characters = 2;
        }
        piece += line[i];
        characters += starts ? 1 : 0;
    }
    pieces.push_back(piece);
    return pieces;
}

// A table's widths in characters, column by column, over its header and
// cells, each cell measured by `measure`.
template <typename Measure>
std::vector<std::size_t> ColumnCharacters(const Table& table, Measure measure)
{
    std::vector<std::size_t> widths(table.headers.size(), 1);
    const auto take = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], measure(cells[c]));
    };
    take(table.headers);
    for (const auto& row : table.rows)
        take(row);
    return widths;
}


// ----- Markdown -----

void AppendMarkdownTable(std::string& out, const Table& table)
{
    out += "**" + EscapeMarkdown(Caption(table)) + "**\n\n";
    if (!table.rows.empty()) {
        out += '|';
        for (const std::string& header : table.headers)
            out += ' ' + (header.empty() ? std::string(" ") : EscapeMarkdown(header)) + " |";
        out += "\n|";
        for (std::size_t c = 0; c < table.headers.size(); ++c)
            out += c < table.columns.size() && table.columns[c] != Column::Text ? " ---: |" : " :--- |";
        out += '\n';
        for (const auto& row : table.rows) {
            out += '|';
            for (const std::string& cell : row)
                out += ' ' + EscapeMarkdown(cell) + " |";
            out += '\n';
        }
        out += '\n';
    }
    for (const std::string& note : table.notes)
        out += EscapeMarkdown(note) + "\n\n";
}

// ----- LaTeX -----

constexpr std::string_view kDecimalColumn = "D{.}{.}{-1}";

std::string LatexColumnLayout(const Table& table)
{
    std::string layout;
    for (std::size_t c = 0; c < table.headers.size(); ++c) {
        const Column column = c < table.columns.size() ? table.columns[c] : Column::Text;
        layout += column == Column::Number ? std::string(kDecimalColumn) : column == Column::Figures ? "r" : "l";
    }
    return layout;
}

// A figure in a decimal-aligned column is typeset as mathematics.
std::string LatexNumber(std::string_view text)
{
    if (text.empty())
        return {};
    if (text == "-")
        return "\\multicolumn{1}{c}{--}";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with("±")) {
            out += "\\pm";
            i += std::string_view("±").size() - 1;
        } else if (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || std::string_view(".-+e <").find(text[i]) != std::string_view::npos) {
            out += text[i];
        } else {
            // Not a figure after all: shown as text.
            return "\\multicolumn{1}{r}{" + EscapeLatex(text) + "}";
        }
    }
    return out;
}

std::string LatexRow(const Table& table, const std::vector<std::string>& cells, bool header)
{
    std::string row;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c > 0)
            row += " & ";
        const Column column = c < table.columns.size() ? table.columns[c] : Column::Text;
        if (header && column == Column::Number) {
            row += "\\multicolumn{1}{c}{" + EscapeLatex(cells[c]) + "}";
        } else if (header || column == Column::Text) {
            row += EscapeLatex(cells[c]);
        } else if (column == Column::Number) {
            row += LatexNumber(cells[c]);
        } else {
            const std::string figures = LatexNumber(cells[c]);
            row += figures.empty() || figures.starts_with("\\multicolumn") ? figures : "$" + figures + "$";
        }
    }
    return row + " \\\\\n";
}

void AppendLatexNotes(std::string& out, const Table& table)
{
    for (const std::string& note : table.notes)
        out += "{\\footnotesize " + EscapeLatex(note) + "}\\par\n";
}

// ----- HTML -----

// How a table prints: as it is, smaller ("small", 8 points) where its
// characters at about 0.55 of a 10-point size across, with the cells'
// padding, pass the portrait page's text, and on a landscape page ("wide")
// where they pass it even at 8 points.
const char* PrintedClass(const Table& table, double textWidth)
{
    double characters = 0, columns = 0;
    for (const std::size_t count : ColumnCharacters(table, [](const std::string& cell) { return WidestLine({cell}); })) {
        characters += static_cast<double>(count);
        ++columns;
    }
    const auto width = [&](double points) { return 0.55 * points * characters + 1.2 * points * columns; };
    return width(10) <= textWidth ? "" : width(8) <= textWidth ? " class=\"small\"" : " class=\"wide\"";
}

void AppendHtmlTable(std::string& out, const Table& table, double textWidth)
{
    out += std::string("<div class=\"scroll\">\n<table") + PrintedClass(table, textWidth) +
           ">\n<caption>" + EscapeHtml(Caption(table)) + "</caption>\n";
    if (!table.rows.empty()) {
        out += "<thead><tr>";
        for (const std::string& header : table.headers)
            out += "<th>" + EscapeHtml(header) + "</th>";
        out += "</tr></thead>\n<tbody>\n";
    }
    for (const auto& row : table.rows) {
        out += "<tr>";
        for (std::size_t c = 0; c < row.size(); ++c) {
            const bool number = c < table.columns.size() && table.columns[c] != Column::Text;
            out += number ? "<td class=\"n\">" : "<td>";
            out += EscapeHtml(row[c]) + "</td>";
        }
        out += "</tr>\n";
    }
    out += table.rows.empty() ? "</table>\n</div>\n" : "</tbody>\n</table>\n</div>\n";
    for (const std::string& note : table.notes)
        out += "<p class=\"note\">" + EscapeHtml(note) + "</p>\n";
}

void AppendHtmlReport(std::string& out, const Document& document)
{
    if (!document.reportNote.empty())
        out += "<p>" + EscapeHtml(document.reportNote) + "</p>\n";
    for (const std::string& line : document.reportKey)
        out += "<p>" + EscapeHtml(line) + "</p>\n";
    out += "<pre>";
    for (const std::string& line : document.reportLines)
        out += EscapeHtml(line) + "\n";
    out += "</pre>\n";
}

}  // namespace

std::string Caption(const Table& table)
{
    return table.number > 0 ? "Table " + std::to_string(table.number) + ". " + table.title : table.title;
}

std::string VisibleText(std::string_view text)
{
    return Visible(text);
}

PageGeometry Geometry(Paper paper)
{
    constexpr double kPointsPerMm = 72 / 25.4;
    return paper == Paper::Letter ? PageGeometry{612, 792, 20 * kPointsPerMm}
                                  : PageGeometry{210 * kPointsPerMm, 297 * kPointsPerMm, 20 * kPointsPerMm};
}

std::string EscapeHtml(std::string_view text)
{
    const std::string visible = Visible(text);
    std::string out;
    out.reserve(visible.size());
    for (const char c : visible) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// The code point of one valid UTF-8 sequence.
char32_t CodePoint(std::string_view sequence)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

// pdflatex reads UTF-8 only for the characters its fonts have (inputenc
// with T1: Latin-1 and Latin Extended-A): Greek letters and the signs a
// label may hold are written as the commands that draw them, anything else
// as its code (U+4E2D), so that every label compiles.
std::string LatexCharacter(char32_t code, std::string_view sequence)
{
    static constexpr std::string_view kGreekSmall[] = {
        "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu",
        "nu", "xi", "o", "pi", "rho", "varsigma", "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega"};
    // Capitals that look like Latin ones are those.
    static constexpr std::string_view kGreekCapital[] = {
        "A", "B", "\\Gamma", "\\Delta", "E", "Z", "H", "\\Theta", "I", "K", "\\Lambda", "M", "N", "\\Xi", "O",
        "\\Pi", "P", "", "\\Sigma", "T", "\\Upsilon", "\\Phi", "X", "\\Psi", "\\Omega"};
    static constexpr std::pair<char32_t, std::string_view> kSigns[] = {
        {0x2212, "\\ensuremath{-}"}, {0x2264, "\\ensuremath{\\leq}"}, {0x2265, "\\ensuremath{\\geq}"},
        {0x2260, "\\ensuremath{\\neq}"}, {0x2248, "\\ensuremath{\\approx}"}, {0x221A, "\\ensuremath{\\surd}"},
        {0x221E, "\\ensuremath{\\infty}"}, {0x2013, "--"}, {0x2014, "---"}, {0x2018, "`"}, {0x2019, "'"},
        {0x201C, "``"}, {0x201D, "''"}, {0x2026, "\\ldots{}"}, {0x2022, "\\textbullet{}"}, {0x20AC, "\\texteuro{}"},
        {0x2030, "\\textperthousand{}"}, {0x2032, "\\ensuremath{'}"}, {0x2192, "\\ensuremath{\\rightarrow}"},
        {0x2190, "\\ensuremath{\\leftarrow}"}, {0x2122, "\\texttrademark{}"}, {0x00B1, "\\ensuremath{\\pm}"},
        {0x00B2, "\\textsuperscript{2}"}, {0x00B3, "\\textsuperscript{3}"}, {0x00B5, "\\ensuremath{\\mu}"},
        {0x00D7, "\\ensuremath{\\times}"}, {0x00F7, "\\ensuremath{\\div}"}, {0x00B7, "\\ensuremath{\\cdot}"},
        {0x00AC, "\\ensuremath{\\neg}"}, {0x00A0, "~"}};
    for (const auto& [sign, command] : kSigns) {
        if (sign == code)
            return std::string(command);
    }
    if (code >= 0x3B1 && code <= 0x3C9)
        return "\\ensuremath{\\" + std::string(kGreekSmall[code - 0x3B1]) + "}";
    if (code >= 0x391 && code <= 0x3A9 && !kGreekCapital[code - 0x391].empty())
        return "\\ensuremath{" + std::string(kGreekCapital[code - 0x391]) + "}";
    // Latin Extended-A's few that T1 lacks: the Dutch ij's kin, the
    // apostrophe n and the long s.
    const bool latin = (code >= 0xA0 && code <= 0xFF) ||
                       (code >= 0x100 && code <= 0x17F && code != 0x138 && code != 0x149 && code != 0x17F);
    if (latin)
        return std::string(sequence);
    char shown[16];
    std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(code));
    return "\\textsf{" + std::string(shown) + "}\\allowbreak{}";
}

}  // namespace

std::string EscapeLatex(std::string_view text)
{
    const std::string visible = Visible(text);
    std::string out;
    out.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(std::string_view(visible).substr(i)));
        if (length > 1) {
            const std::string_view sequence = std::string_view(visible).substr(i, length);
            out += LatexCharacter(CodePoint(sequence), sequence);
            i += length - 1;
            continue;
        }
        switch (visible[i]) {
        case '\\': out += "\\textbackslash{}"; break;
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        case '$': out += "\\$"; break;
        case '&': out += "\\&"; break;
        case '#': out += "\\#"; break;
        case '_': out += "\\_"; break;
        case '%': out += "\\%"; break;
        case '~': out += "\\textasciitilde{}"; break;
        case '^': out += "\\textasciicircum{}"; break;
        case '<': out += "\\textless{}"; break;
        case '>': out += "\\textgreater{}"; break;
        case '|': out += "\\textbar{}"; break;
        // After a line break, "[2pt]" or "*" would be read as the break's
        // own argument: at the start of a text, in braces, they are text.
        case '[': out += i == 0 ? "{[}" : "["; break;
        case '*': out += i == 0 ? "{*}" : "*"; break;
        // "--" is a ligature (an en dash): a label's "--" keeps both hyphens.
        case '-': out += i + 1 < visible.size() && visible[i + 1] == '-' ? "-{}" : "-"; break;
        default: out += visible[i];
        }
    }
    return out;
}

std::string EscapeMarkdown(std::string_view text)
{
    static constexpr std::string_view kSpecial = "\\`*_[]<>|~&#^$!";
    const std::string visible = Visible(text);
    std::string out;
    out.reserve(visible.size());
    for (const char c : visible) {
        if (kSpecial.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string MarkdownTable(const Table& table)
{
    std::string out;
    AppendMarkdownTable(out, table);
    return out;
}

std::string LatexTable(const Table& table)
{
    std::string out = "% Needs \\usepackage{booktabs} and \\usepackage{dcolumn}.\n\\begin{table}[htbp]\n\\centering\n";
    out += "\\caption{" + EscapeLatex(table.title) + "}\n";
    out += "\\begin{tabular}{" + LatexColumnLayout(table) + "}\n\\toprule\n";
    out += LatexRow(table, table.headers, true) + "\\midrule\n";
    for (const auto& row : table.rows)
        out += LatexRow(table, row, false);
    out += "\\bottomrule\n\\end{tabular}\n";
    AppendLatexNotes(out, table);
    return out + "\\end{table}\n";
}

std::string Markdown(const Document& document, const std::vector<ChartPlace>& charts)
{
    std::string out = "# " + EscapeMarkdown(document.title) + "\n\n";
    for (const std::string& line : document.subtitle)
        out += "- " + EscapeMarkdown(line) + "\n";
    if (!document.warnings.empty()) {
        out += "\n> **Warnings**\n>\n";
        for (const std::string& warning : document.warnings)
            out += "> - " + EscapeMarkdown(warning) + "\n";
    }
    if (!document.methods.empty())
        out += "\n## Methods\n\n" + EscapeMarkdown(document.methods) + "\n";
    if (!document.tables.empty()) {
        out += "\n## Results\n\n";
        for (const Table& table : document.tables)
            AppendMarkdownTable(out, table);
    }
    if (!charts.empty()) {
        out += "## Charts\n\n";
        for (const ChartPlace& chart : charts)
            out += "![" + EscapeMarkdown(chart.title) + "](" + LinkPath(chart.file) + ")\n\n";
    }
    if (document.reportLines.empty())
        return out;
    out += "\n## Appendix: the program's report\n\n";
    if (!document.reportNote.empty())
        out += EscapeMarkdown(document.reportNote) + "\n\n";
    for (const std::string& line : document.reportKey)
        out += "- " + EscapeMarkdown(line) + "\n";
    if (!document.reportKey.empty())
        out += "\n";
    // A fence longer than any run of backquotes in the report.
    std::size_t fence = 3;
    while (LongFence(document.reportLines, fence))
        ++fence;
    out += std::string(fence, '`') + "text\n";
    for (const std::string& line : document.reportLines)
        out += Visible(line) + "\n";
    out += std::string(fence, '`') + "\n";
    return out;
}

namespace {

// How a table fits the text's width in LaTeX: its type size, whether it
// turns to a landscape page, and the widths (in points) of text columns that
// wrap; from its characters' widths in Latin Modern (a figure is half an em,
// a letter about as much) and the columns' separation.
struct LatexFit {
    std::string size;  // \\normalsize, \\small or \\footnotesize
    bool landscape = false;
    std::vector<double> wrapWidths;  // one a column, 0 where it does not wrap
};

// A cell's width in quarters of a lower-case letter as pdflatex sets it: a
// capital takes five, a character shown by its code about 36.
std::size_t LatexCharacters(const std::string& cell)
{
    const std::string visible = Visible(cell);
    std::size_t count = 0;
    for (std::size_t i = 0; i < visible.size();) {
        const std::size_t length = std::max<std::size_t>(1, Utf8SequenceLength(std::string_view(visible).substr(i)));
        const std::string_view sequence = std::string_view(visible).substr(i, length);
        const bool capital = length == 1 && ((sequence[0] >= 'A' && sequence[0] <= 'Z') || sequence[0] == 'm' ||
                                             sequence[0] == 'w');
        count += length > 1 && LatexCharacter(CodePoint(sequence), sequence).starts_with("\\textsf{U+") ? 36
                 : capital                                                                                 ? 5
                                                                                                           : 4;
        i += length;
    }
    return count;
}

// A table's columns' widths in quarters of a letter as pdflatex sets them.
std::vector<std::size_t> LatexColumnQuarters(const Table& table)
{
    std::vector<std::size_t> characters = ColumnCharacters(table, LatexCharacters);
    // A decimal-aligned column (D{.}{.}{-1}) is centred on the decimal point:
    // twice as wide as the longer of its widest whole part and its widest
    // decimals, which may be two different cells.
    for (std::size_t c = 0; c < characters.size() && c < table.columns.size(); ++c) {
        if (table.columns[c] != Column::Number)
            continue;
        std::size_t whole = 0, decimals = 0;
        for (const auto& row : table.rows) {
            if (c >= row.size())
                continue;
            const std::size_t point = std::min(row[c].find('.'), row[c].size());
            whole = std::max(whole, point);
            decimals = std::max(decimals, row[c].size() - point);
        }
        characters[c] = std::max(characters[c], 4 * 2 * std::max(whole, decimals));
    }
    return characters;
}

// A table too wide for a landscape page in small type, even with its text
// columns wrapped to 40 % of the width, as groups of its columns that fit,
// each after the first column and titled so; the notes go under the last.
std::vector<Table> LatexColumnGroups(const Table& table, double landscapeWidth)
{
    const std::vector<std::size_t> characters = LatexColumnQuarters(table);
    std::vector<double> widths;
    for (std::size_t c = 0; c < characters.size(); ++c) {
        const double width = 0.55 / 4 * 8 * static_cast<double>(characters[c]) + 8;
        const bool text = c >= table.columns.size() || table.columns[c] == Column::Text;
        widths.push_back(text ? std::min(width, 0.4 * landscapeWidth) : width);
    }
    double total = 0;
    for (const double width : widths)
        total += width;
    const double room = 0.95 * landscapeWidth;
    if (total <= room || widths.size() < 3)
        return {table};
    return ColumnGroupsOf(table, widths, room, true);
}

LatexFit FitLatexTable(const Table& table, double textWidth, double textHeight)
{
    const std::vector<std::size_t> characters = LatexColumnQuarters(table);
    const auto widthAt = [&](double points, double separation) {
        double width = 0;
        for (const std::size_t count : characters)
            width += 0.55 / 4 * points * static_cast<double>(count) + 2 * separation;
        return width;
    };
    LatexFit fit;
    fit.wrapWidths.assign(characters.size(), 0);
    for (const auto& [size, points] : {std::pair{"\\normalsize", 10.0}, {"\\small", 9.0}, {"\\footnotesize", 8.0}}) {
        fit.size = size;
        // The smaller sizes are set with \tabcolsep at 4 points (LatexLongtable).
        if (widthAt(points, points == 10.0 ? 6 : 4) <= 0.95 * textWidth)
            return fit;
    }
    if (widthAt(8, 4) <= 0.95 * textHeight) {
        fit.landscape = true;
        return fit;
    }
    // Still too wide on its side: the text columns share what the figures
    // leave, in proportion to their widths, and wrap within it.
    fit.landscape = characters.size() > 6;
    const double room = fit.landscape ? textHeight : textWidth;
    double figures = 0, text = 0;
    for (std::size_t c = 0; c < characters.size(); ++c) {
        const double width = 0.55 / 4 * 8 * static_cast<double>(characters[c]);
        (c < table.columns.size() && table.columns[c] != Column::Text ? figures : text) += width;
        figures += 12;
    }
    const double share = std::max(0.2, (0.85 * room - figures) / std::max(text, 1.0));
    for (std::size_t c = 0; c < characters.size(); ++c) {
        if (c >= table.columns.size() || table.columns[c] == Column::Text)
            fit.wrapWidths[c] = std::max(30.0, 0.55 / 4 * 8 * static_cast<double>(characters[c]) * share);
    }
    return fit;
}

std::string LatexLongtable(const Table& table, double textWidth, double textHeight)
{
    const LatexFit fit = FitLatexTable(table, textWidth, textHeight);
    std::string layout = LatexColumnLayout(table);
    if (std::any_of(fit.wrapWidths.begin(), fit.wrapWidths.end(), [](double w) { return w > 0; })) {
        layout.clear();
        for (std::size_t c = 0; c < table.headers.size(); ++c) {
            const Column column = c < table.columns.size() ? table.columns[c] : Column::Text;
            if (fit.wrapWidths[c] > 0)
                layout += ">{\\raggedright\\arraybackslash}p{" + std::to_string(static_cast<int>(fit.wrapWidths[c])) + "pt}";
            else
                layout += column == Column::Number ? std::string(kDecimalColumn) : column == Column::Figures ? "r" : "l";
        }
    }
    std::string out;
    if (fit.landscape)
        out += "\\begin{landscape}\n";
    // The header repeats on every page a table runs on; a row never breaks.
    out += "{" + fit.size + (fit.size == "\\normalsize" ? "" : "\\setlength{\\tabcolsep}{4pt}") + "\n";
    // Numbered as every format numbers it ("Table 2. ..."), not by LaTeX's
    // own count, which a table split by columns would put out of step.
    out += "\\begin{longtable}{" + layout + "}\n\\caption*{" + EscapeLatex(Caption(table)) + "}\\\\\n\\toprule\n" +
           LatexRow(table, table.headers, true) + "\\midrule\n\\endfirsthead\n";
    out += "\\caption*{" + EscapeLatex(Caption(table)) + " (continued)}\\\\\n\\toprule\n" +
           LatexRow(table, table.headers, true) + "\\midrule\n\\endhead\n";
    out += "\\bottomrule\n\\endlastfoot\n";
    for (const auto& row : table.rows)
        out += LatexRow(table, row, false);
    out += "\\end{longtable}\n}\n";
    if (!fit.landscape)
        return out;
    AppendLatexNotes(out, table);
    return out + "\\end{landscape}\n";
}

}  // namespace

std::string Latex(const Document& document, const std::vector<ChartPlace>& charts)
{
    const PageGeometry page = Geometry(document.paper);
    const double textWidth = page.width - 2 * page.margin, textHeight = page.height - 2 * page.margin;
    std::string out =
        "% Written by Orvane, for pdflatex. Needs the packages geometry, lmodern, booktabs, dcolumn, longtable,\n"
        "% array, pdflscape and graphicx (loaded below); the charts are the PDF files beside this one.\n"
        "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage[utf8]{inputenc}\n\\usepackage{lmodern}\n";
    out += std::string("\\usepackage[") + (document.paper == Paper::Letter ? "letterpaper" : "a4paper") +
           ",margin=2cm]{geometry}\n";
    out += "\\usepackage{booktabs,dcolumn,longtable,array,pdflscape,graphicx}\n"
           "\\setlength{\\LTcapwidth}{\\dimexpr\\linewidth-2\\tabcolsep\\relax}\n\\begin{document}\n";
    out += "\\section*{" + EscapeLatex(document.title) + "}\n";
    for (std::size_t i = 0; i < document.subtitle.size(); ++i)
        out += EscapeLatex(document.subtitle[i]) + (i + 1 < document.subtitle.size() ? "\\\\\n" : "\n\n");
    if (!document.warnings.empty()) {
        out += "\\subsection*{Warnings}\n\\noindent\\fbox{\\parbox{\\dimexpr\\linewidth-2\\fboxsep-2\\fboxrule}{\n";
        for (const std::string& warning : document.warnings)
            out += EscapeLatex(warning) + "\\par\n";
        out += "}}\n";
    }
    if (!document.methods.empty())
        out += "\\subsection*{Methods}\n" + EscapeLatex(document.methods) + "\n\n";
    if (!document.tables.empty())
        out += "\\subsection*{Results}\n";
    for (const Table& table : document.tables) {
        // A longtable keeps its caption and header with its first row, and a
        // paragraph's title stays with its text: no title ends a page.
        if (table.rows.empty()) {
            out += "\\paragraph{" + EscapeLatex(table.title) + "}\n";
            AppendLatexNotes(out, table);
        } else {
            for (const Table& part : LatexColumnGroups(table, textHeight)) {
                const std::string longtable = LatexLongtable(part, textWidth, textHeight);
                out += longtable;
                if (!longtable.ends_with("\\end{landscape}\n"))
                    AppendLatexNotes(out, part);
            }
        }
        out += "\n";
    }
    if (!charts.empty())
        out += "\\subsection*{Charts}\n";
    for (const ChartPlace& chart : charts)
        out += "\\begin{figure}[htbp]\n\\centering\n\\includegraphics[width=\\linewidth]{" + LinkPath(chart.file) +
               "}\n\\caption{" + EscapeLatex(chart.title) + "}\n\\end{figure}\n";
    if (!document.reportLines.empty()) {
        out += "\\clearpage\n\\subsection*{Appendix: the program's report}\n";
        if (!document.reportNote.empty())
            out += EscapeLatex(document.reportNote) + "\\par\n";
        for (const std::string& line : document.reportKey)
            out += "\\noindent " + EscapeLatex(line) + "\\par\n";
        // Latin Modern's typewriter letters are 0.525 em across (a little
        // more at small sizes): the type is set small enough for the widest
        // line, down to 5 points, and lines wider still wrap.
        constexpr double kAdvance = 0.54;
        const double points =
            std::clamp(textWidth / (kAdvance * static_cast<double>(WidestLine(document.reportLines))), 5.0, 9.0);
        const auto width = static_cast<std::size_t>(textWidth / (kAdvance * points));
        char size[64];
        std::snprintf(size, sizeof size, "{\\fontsize{%.1f}{%.1f}\\selectfont\n", points, points * 1.2);
        out += std::string(size) + "\\begin{verbatim}\n";
        for (const std::string& line : document.reportLines) {
            for (std::string shown : WrappedLine(Visible(line), width)) {
                // The one text that would end the block early.
                for (std::size_t at = shown.find("\\end{verbatim}"); at != std::string::npos;
                     at = shown.find("\\end{verbatim}", at + 1))
                    shown.insert(at + 4, " ");
                out += shown + "\n";
            }
        }
        out += "\\end{verbatim}\n}\n";
    }
    return out + "\\end{document}\n";
}

std::string Html(const Document& document, const std::vector<ChartPlace>& charts)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
                      EscapeHtml(document.title) + "</title>\n";
    const PageGeometry page = Geometry(document.paper);
    const double textWidth = page.width - 2 * page.margin;
    // Printed, the report's block is set for its widest line (a monospaced
    // letter is about 0.6 of its size across), down to 5 points, and wraps beyond.
    const double reportPoints =
        std::clamp(textWidth / (0.6 * static_cast<double>(WidestLine(document.reportLines))), 5.0, 9.0);
    const char* paper = document.paper == Paper::Letter ? "letter" : "A4";
    char print[1200];
    std::snprintf(print, sizeof print,
                  "@page { size: %s; margin: 2cm; }\n"
                  "@page wide { size: %s landscape; margin: 2cm; }\n"
                  "@media print {\n"
                  "body { max-width: none; margin: 0; padding: 0; font-size: 10pt; }\n"
                  "pre { font-size: %.1fpt; white-space: pre-wrap; overflow-wrap: anywhere; overflow: visible; }\n"
                  ".scroll { overflow: visible; }\n"
                  "table.small, table.wide { font-size: 8pt; }\n"
                  "table.wide { page: wide; }\n"
                  "thead { display: table-header-group; }\n"
                  "tr, figure, svg { break-inside: avoid; }\n"
                  "h1, h2, caption, figure svg { break-after: avoid; }\n"
                  "figure svg { width: 100%%; }\n"
                  "}\n",
                  paper, paper, reportPoints);
    out += "<style>\n"
           "body { font-family: 'DejaVu Sans', Arial, Helvetica, sans-serif; max-width: 60em; margin: 2em auto; "
           "padding: 0 1em; }\n"
           "pre { font-size: 0.8em; overflow-x: auto; background: #f6f6f6; padding: 0.5em; }\n"
           ".scroll { overflow-x: auto; }\n"
           "table { border-collapse: collapse; margin: 1em 0 0.3em; }\n"
           "caption { font-weight: bold; text-align: left; padding-bottom: 0.3em; }\n"
           "th, td { padding: 0.2em 0.6em; border-top: 1px solid #999; border-bottom: 1px solid #999; }\n"
           "td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }\n"
           ".note { font-size: 0.9em; margin: 0.2em 0; }\n"
           ".warnings { border: 2px solid #c90; background: #fff8e0; padding: 0.5em 1em; margin: 1em 0; }\n"
           "figure { margin: 1em 0; } figure svg { max-width: 100%; height: auto; }\n";
    out += print;
    out += "</style>\n</head>\n<body>\n";
    out += "<h1>" + EscapeHtml(document.title) + "</h1>\n<p>";
    for (std::size_t i = 0; i < document.subtitle.size(); ++i)
        out += (i > 0 ? "<br/>" : "") + EscapeHtml(document.subtitle[i]);
    out += "</p>\n";
    if (!document.warnings.empty()) {
        out += "<div class=\"warnings\">\n<h2>Warnings</h2>\n<ul>\n";
        for (const std::string& warning : document.warnings)
            out += "<li>" + EscapeHtml(warning) + "</li>\n";
        out += "</ul>\n</div>\n";
    }
    if (!document.methods.empty())
        out += "<h2>Methods</h2>\n<p>" + EscapeHtml(document.methods) + "</p>\n";
    if (!document.tables.empty())
        out += "<h2>Results</h2>\n";
    for (const Table& table : document.tables)
        AppendHtmlTable(out, table, textWidth);
    if (!charts.empty())
        out += "<h2>Charts</h2>\n";
    for (const ChartPlace& chart : charts)
        out += "<figure>\n" + chart.svg + "\n<figcaption>" + EscapeHtml(chart.title) + "</figcaption>\n</figure>\n";
    if (!document.reportLines.empty()) {
        out += "<h2>Appendix: the program's report</h2>\n";
        AppendHtmlReport(out, document);
    }
    return out + "</body>\n</html>\n";
}

}  // namespace orvane::exporting
