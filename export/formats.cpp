// The document as Markdown, LaTeX and HTML text: every label escaped for its
// format, after its control bytes are shown as escapes.
#include <algorithm>
#include <string>

#include "export/document.h"
#include "stats/shown_text.h"

namespace orvane::exporting {
namespace {

// Control bytes (C0, DEL, C1) and broken UTF-8 shown as escapes; any other
// text, backslashes included, as it is.
std::string Visible(std::string_view text)
{
    return IsValidUtf8(text) && !HoldsControl(text) ? std::string(text) : ShownText(text);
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

// The caption as the document numbers it: "Table 2. Means of ...".
std::string Caption(const Table& table)
{
    return table.number > 0 ? "Table " + std::to_string(table.number) + ". " + table.title : table.title;
}

// The report's lines cut to `width` characters, each piece a line of its
// own: a block that cannot wrap (LaTeX's verbatim) then fits its page.
std::vector<std::string> Wrapped(const std::vector<std::string>& lines, std::size_t width)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::string shown = Visible(line);
        if (shown.size() <= width) {
            out.push_back(shown);
            continue;
        }
        for (std::size_t at = 0; at < shown.size(); at += width)
            out.push_back(shown.substr(at, width));
    }
    return out;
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

void AppendHtmlTable(std::string& out, const Table& table, bool forQt)
{
    if (forQt) {
        out += "<p><b>" + EscapeHtml(Caption(table)) + "</b></p>\n";
        if (!table.rows.empty()) {
            out += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse: collapse\">\n<tr>";
            for (const std::string& header : table.headers)
                out += "<th>" + EscapeHtml(header) + "</th>";
            out += "</tr>\n";
        }
    } else {
        out += "<table>\n<caption>" + EscapeHtml(Caption(table)) + "</caption>\n";
        if (!table.rows.empty()) {
            out += "<thead><tr>";
            for (const std::string& header : table.headers)
                out += "<th>" + EscapeHtml(header) + "</th>";
            out += "</tr></thead>\n<tbody>\n";
        }
    }
    for (const auto& row : table.rows) {
        out += "<tr>";
        for (std::size_t c = 0; c < row.size(); ++c) {
            const bool number = c < table.columns.size() && table.columns[c] != Column::Text;
            out += number ? (forQt ? "<td align=\"right\">" : "<td class=\"n\">") : "<td>";
            out += EscapeHtml(row[c]) + "</td>";
        }
        out += "</tr>\n";
    }
    if (forQt)
        out += table.rows.empty() ? "" : "</table>\n";
    else
        out += table.rows.empty() ? "</table>\n" : "</tbody>\n</table>\n";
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

std::string EscapeLatex(std::string_view text)
{
    const std::string visible = Visible(text);
    std::string out;
    out.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const std::string_view rest = std::string_view(visible).substr(i);
        if (rest.starts_with("±")) {
            out += "\\ensuremath{\\pm}";
            i += std::string_view("±").size() - 1;
            continue;
        }
        if (rest.starts_with("²")) {
            out += "\\textsuperscript{2}";
            i += std::string_view("²").size() - 1;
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

std::string Latex(const Document& document, const std::vector<ChartPlace>& charts)
{
    std::string out =
        "% Written by Orvane. Needs the packages booktabs, dcolumn, longtable and graphicx (loaded below);\n"
        "% the charts are the PDF files beside this one.\n"
        "\\documentclass{article}\n\\usepackage[T1]{fontenc}\n\\usepackage[utf8]{inputenc}\n"
        "\\usepackage{lmodern}\n\\usepackage[margin=2cm]{geometry}\n\\usepackage{booktabs,dcolumn,longtable,graphicx}\n"
        "\\begin{document}\n";
    out += "\\section*{" + EscapeLatex(document.title) + "}\n";
    for (const std::string& line : document.subtitle)
        out += EscapeLatex(line) + "\\\\\n";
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
        if (table.rows.empty()) {
            out += "\\paragraph{" + EscapeLatex(table.title) + "}\n";
        } else {
            out += "\\begin{longtable}{" + LatexColumnLayout(table) + "}\n\\caption{" + EscapeLatex(table.title) +
                   "}\\\\\n\\toprule\n" + LatexRow(table, table.headers, true) + "\\midrule\n\\endhead\n";
            for (const auto& row : table.rows)
                out += LatexRow(table, row, false);
            out += "\\bottomrule\n\\end{longtable}\n";
        }
        AppendLatexNotes(out, table);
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
        // Type small enough for the widest line across the text (17 cm, 483 pt,
        // on A4 within the 2 cm margins); lines wider still are cut over lines.
        constexpr double kTextWidth = 483;
        const double points = ReportPoints(document.reportLines, kTextWidth);
        const auto width = static_cast<std::size_t>(kTextWidth / (0.61 * points));
        out += "{\\fontsize{" + std::to_string(points) + "}{" + std::to_string(1.15 * points) +
               "}\\selectfont\n\\begin{verbatim}\n";
        for (std::string shown : Wrapped(document.reportLines, width)) {
            // The one text that would end the block early.
            for (std::size_t at = shown.find("\\end{verbatim}"); at != std::string::npos;
                 at = shown.find("\\end{verbatim}", at + 1))
                shown.insert(at + 4, " ");
            out += shown + "\n";
        }
        out += "\\end{verbatim}\n}\n";
    }
    return out + "\\end{document}\n";
}

std::string Html(const Document& document, const std::vector<ChartPlace>& charts)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
                      EscapeHtml(document.title) + "</title>\n";
    out += "<style>\n"
           "body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; }\n"
           "pre { font-size: 0.7em; white-space: pre-wrap; overflow-wrap: anywhere; background: #f6f6f6; "
           "padding: 0.5em; }\n"
           "table { border-collapse: collapse; margin: 1em 0 0.3em; }\n"
           "caption { font-weight: bold; text-align: left; padding-bottom: 0.3em; }\n"
           "th, td { padding: 0.2em 0.6em; border-top: 1px solid #999; border-bottom: 1px solid #999; }\n"
           "td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }\n"
           ".note { font-size: 0.9em; margin: 0.2em 0; }\n"
           ".warnings { border: 2px solid #c90; background: #fff8e0; padding: 0.5em 1em; margin: 1em 0; }\n"
           "figure { margin: 1em 0; } figure svg { max-width: 100%; height: auto; }\n"
           "</style>\n</head>\n<body>\n";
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
        AppendHtmlTable(out, table, false);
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

double ReportPoints(const std::vector<std::string>& lines, double widthPoints)
{
    // A monospaced character is about 0.61 of its font's size across.
    constexpr double kAdvance = 0.61;
    std::size_t widest = 1;
    for (const std::string& line : lines) {
        const std::size_t end = line.find_last_not_of(" \r");
        widest = std::max(widest, end == std::string::npos ? 0 : end + 1);
    }
    // Below 4 points nobody reads it: longer lines wrap.
    return std::clamp(widthPoints / (kAdvance * static_cast<double>(widest)), 4.0, 9.0);
}

std::string QtHtml(const Document& document, std::size_t charts, const std::vector<std::string>& chartTitles,
                   int chartWidth, int chartHeight, double reportPoints)
{
    std::string out = "<html><body>\n<h1>" + EscapeHtml(document.title) + "</h1>\n<p>";
    for (std::size_t i = 0; i < document.subtitle.size(); ++i)
        out += (i > 0 ? "<br/>" : "") + EscapeHtml(document.subtitle[i]);
    out += "</p>\n";
    if (!document.warnings.empty()) {
        out += "<table border=\"1\" cellpadding=\"6\" cellspacing=\"0\" width=\"100%\" bgcolor=\"#fff8e0\"><tr><td>"
               "<p><b>Warnings</b></p>";
        for (const std::string& warning : document.warnings)
            out += "<p>" + EscapeHtml(warning) + "</p>";
        out += "</td></tr></table>\n";
    }
    if (!document.methods.empty())
        out += "<h2>Methods</h2>\n<p>" + EscapeHtml(document.methods) + "</p>\n";
    if (!document.tables.empty())
        out += "<h2>Results</h2>\n";
    for (const Table& table : document.tables)
        AppendHtmlTable(out, table, true);
    if (charts > 0)
        out += "<h2>Charts</h2>\n";
    for (std::size_t i = 0; i < charts; ++i) {
        out += "<p><img src=\"chart:" + std::to_string(i) + "\" width=\"" + std::to_string(chartWidth) + "\" height=\"" +
               std::to_string(chartHeight) + "\"/></p>\n";
        if (i < chartTitles.size())
            out += "<p><i>" + EscapeHtml(chartTitles[i]) + "</i></p>\n";
    }
    // A report left out for its size is told among the warnings.
    if (!document.reportLines.empty()) {
        out += "<h2>Appendix: the program's report</h2>\n";
        if (!document.reportNote.empty())
            out += "<p>" + EscapeHtml(document.reportNote) + "</p>\n";
        for (const std::string& line : document.reportKey)
            out += "<p>" + EscapeHtml(line) + "</p>\n";
        out += "<pre style=\"font-size: " + std::to_string(reportPoints) + "pt; white-space: pre-wrap\">";
        for (const std::string& line : document.reportLines)
            out += EscapeHtml(line) + "\n";
        out += "</pre>\n";
    }
    return out + "</body></html>\n";
}

}  // namespace orvane::exporting
