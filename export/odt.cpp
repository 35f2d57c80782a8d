// The document as OpenDocument text, its XML written here: Qt's writer gives
// a table neither header rows that repeat nor column widths from its
// contents (LibreOffice broke "TREATMENTS" inside), keeps no heading with
// what follows, and took 30 s and 3.5 GB over 1000 treatments.
#include "export/odt.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "stats/checked.h"

namespace orvane::exporting {
namespace {

// FitTable walks from kBodyPoints down to kSmallestTablePoints in half points, so both should stay
// multiples of 0.5.
constexpr double kBodyPoints = 10, kSmallestTablePoints = 6.5;
// This figure has to agree with the 4pt left and right padding written into the Cell and HeadCell
// styles in Content::Write. If one changes without the other, the columns come out too narrow or
// too wide for their text.
constexpr double kCellPaddingPoints = 4;
// A text column takes at most this share of the width, its longer labels
// wrapped within it.
constexpr double kWidestText = 0.4;

// The text goes through VisibleText first and is escaped afterwards. An apostrophe is left as it
// is, so the result suits element text and attributes in double quotes, but not attributes in
// single quotes.
std::string Xml(std::string_view text)
{
    const std::string visible = VisibleText(text);
    std::string out;
    out.reserve(visible.size());
    for (const char c : visible) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Text in a paragraph: runs of blanks kept (XML readers fold them).
std::string Spaced(std::string_view text)
{
    // Escaping comes before the blanks are handled, because the elements added below contain angle
    // brackets and quotes that must reach the file unescaped. The entities hold no blanks, so the
    // runs counted here are those of the visible text.
    const std::string escaped = Xml(text);
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size();) {
        if (escaped[i] != ' ') {
            out += escaped[i++];
            continue;
        }
        std::size_t run = 0;
        while (i + run < escaped.size() && escaped[i + run] == ' ')
            ++run;
        // One blank between two other characters stays a plain blank, where a line may break. A
        // longer run, or a blank at either end of the text, becomes an element with its count.
        // Thus "a b" is unchanged, while two blanks before "a" become one element with a count of
        // 2.
        if (run == 1 && i > 0 && i + 1 < escaped.size())
            out += ' ';
        else
            out += "<text:s text:c=\"" + std::to_string(run) + "\"/>";
        i += run;
    }
    return out;
}

// Gives a length as an OpenDocument attribute value with two decimals, so 6.5 becomes "6.50pt".
std::string Points(double points)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fpt", points);
    return text;
}

// The font used for measuring names DejaVu Sans first, the same face that kFontFaces and the
// default paragraph style declare. Column widths fit the written text only as long as the two
// agree.
QFont Font(double points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The widths in points of a table's columns at `points`, header in bold.
std::vector<double> ColumnPoints(const Table& table, double points)
{
    const QFontMetricsF metrics(Font(points));
    const QFontMetricsF bold(Font(points, true));
    // Metrics are in pixels of the default screen (96 a inch).
    const double scale = 72.0 / 96.0;
    // The headers decide how many columns a table has. Cells of a row beyond the last header are
    // not measured here, and TableXml does not write them either.
    std::vector<double> widths(table.headers.size(), 0);
    for (std::size_t c = 0; c < widths.size(); ++c)
        widths[c] = bold.horizontalAdvance(QString::fromStdString(VisibleText(table.headers[c])));
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], metrics.horizontalAdvance(QString::fromStdString(VisibleText(row[c]))));
    }
    // Pixels become points, with 5 percent of slack, the padding of both sides and one more point.
    // A text 100 pixels wide gives 100 * 0.75 * 1.05 + 8 + 1 = 87.75 points.
    for (double& width : widths)
        width = width * scale * 1.05 + 2 * kCellPaddingPoints + 1;
    return widths;
}

// The outcome of FitTable: the font size of the cells, the kind of page, and one width in points
// for each header, padding included. The widths may still add up to more than the page when the
// figures alone are too wide, which is what ColumnGroups tests for.
struct TableFit {
    double points;
    bool landscape;
    std::vector<double> widths;
};

// Tries the portrait page at 10, 9.5 and so on down to 6.5 points, then the landscape page from 10
// points again, and takes the first size at which the columns fit. A table that fits portrait at
// 6.5 therefore stays portrait, even if it could be set at 10 on a landscape page.
TableFit FitTable(const Table& table, double portraitWidth, double landscapeWidth)
{
    // A column with no entry in table.columns counts as text, so it may be capped and shrunk
    // below. CellStyle's callers and TableXml use the same test, and alignment would part from
    // width if they differed.
    const auto numeric = [&](std::size_t c) { return c < table.columns.size() && table.columns[c] != Column::Text; };
    // Measuring visits every cell, so it is done once at 10 points and the other sizes are scaled
    // from it.
    const std::vector<double> measured = ColumnPoints(table, kBodyPoints);
    const auto at = [&](double points, double width) {
        std::vector<double> widths = measured;
        for (std::size_t c = 0; c < widths.size(); ++c) {
            // The padding does not shrink with the font, so it is taken off before scaling and put
            // back after. A column of 87.75 points at size 10 becomes 79.75 * 0.65 + 8 = 59.84
            // points at size 6.5.
            widths[c] = (widths[c] - 2 * kCellPaddingPoints) * points / kBodyPoints + 2 * kCellPaddingPoints;
            // On a width of 500 points a text column gets at most 200, and its longer labels wrap.
            // Columns of figures keep their full width, so a number is not broken over two lines.
            if (!numeric(c))
                widths[c] = std::min(widths[c], kWidestText * width);
        }
        return widths;
    };
    const auto total = [](const std::vector<double>& widths) {
        double sum = 0;
        for (const double width : widths)
            sum += width;
        return sum;
    };
    for (const bool landscape : {false, true}) {
        const double width = landscape ? landscapeWidth : portraitWidth;
        // Halves are exact in binary, so the loop does reach 6.5 and tries eight sizes in all.
        for (double points = kBodyPoints; points >= kSmallestTablePoints; points -= 0.5) {
            if (total(at(points, width)) <= width)
                return {points, landscape, at(points, width)};
        }
    }
    // Wider still: the text columns share what the figures leave.
    std::vector<double> widths = at(kSmallestTablePoints, landscapeWidth);
    double figures = 0, text = 0;
    for (std::size_t c = 0; c < widths.size(); ++c)
        (numeric(c) ? figures : text) += widths[c];
    // With 700 points of page, 500 of figures and 400 of text, the share is 0.5 and each text
    // column is halved. When the figures alone fill the page the quotient is zero or negative, and
    // the lower bound keeps a tenth of each text column; the total then exceeds the page. The 1.0
    // avoids a division by zero when there is no text column.
    const double share = std::clamp((landscapeWidth - figures) / std::max(text, 1.0), 0.1, 1.0);
    for (std::size_t c = 0; c < widths.size(); ++c) {
        if (!numeric(c))
            widths[c] *= share;
    }
    return {kSmallestTablePoints, true, widths};
}

// A table too wide even for a landscape page at the smallest size as groups
// of its columns that fit, each after the first column and titled so; none
// for a table that fits.
std::vector<Table> ColumnGroups(const Table& table, double landscapeWidth)
{
    // The landscape width is passed for both pages, so the landscape flag of this fit means
    // nothing; just its widths are used.
    const TableFit fit = FitTable(table, landscapeWidth, landscapeWidth);
    double total = 0;
    for (const double width : fit.widths)
        total += width;
    // The half point absorbs rounding, since shrunk text columns add up to the page width almost
    // exactly. Below three columns a split gains nothing: the first column is repeated in each
    // group, so two columns would make one group equal to the table.
    if (total <= landscapeWidth + 0.5 || fit.widths.size() < 3)
        return {};
    return ColumnGroupsOf(table, fit.widths, landscapeWidth, false);
}

// Attributes for the root element of both styles.xml and content.xml, the format's version among
// them. The leading blank matters, as the string is appended straight after the element's name.
const char* const kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.3\"";

// Written into both XML parts, since a style's font name refers to a face declared in its own
// part.
const char* const kFontFaces =
    "<office:font-face-decls>"
    "<style:font-face style:name=\"DejaVu Sans\" svg:font-family=\"'DejaVu Sans'\" "
    "style:font-family-generic=\"swiss\"/>"
    "<style:font-face style:name=\"DejaVu Sans Mono\" svg:font-family=\"'DejaVu Sans Mono'\" "
    "style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/>"
    "</office:font-face-decls>";

// Builds styles.xml. Content refers to these paragraph styles and master pages by name, so a name
// changed here has to be changed there too. The report's font size is the one style value that
// depends on the document's text.
std::string Styles(const PageGeometry& page, double reportPoints)
{
    // Landscape swaps the width and height and keeps the same margin on all four sides. Content
    // relies on this when it takes the page's height less two margins as the landscape text width.
    const auto layout = [&](const char* name, bool landscape) {
        const double width = landscape ? page.height : page.width, height = landscape ? page.width : page.height;
        return std::string("<style:page-layout style:name=\"") + name +
               "\"><style:page-layout-properties fo:page-width=\"" + Points(width) + "\" fo:page-height=\"" +
               Points(height) + "\" style:print-orientation=\"" + (landscape ? "landscape" : "portrait") +
               "\" fo:margin-top=\"" + Points(page.margin) + "\" fo:margin-bottom=\"" + Points(page.margin) +
               "\" fo:margin-left=\"" + Points(page.margin) + "\" fo:margin-right=\"" + Points(page.margin) +
               "\"/></style:page-layout>";
    };
    // Both property strings go in as ready attribute text, without escaping; an empty one leaves
    // an element with no attributes, and the default style then applies.
    const auto paragraph = [](const char* name, const std::string& paragraphProperties,
                              const std::string& textProperties) {
        return std::string("<style:style style:name=\"") + name + "\" style:family=\"paragraph\">" +
               "<style:paragraph-properties " + paragraphProperties + "/><style:text-properties " + textProperties +
               "/></style:style>";
    };
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
    out += kNamespaces;
    out += ">";
    out += kFontFaces;
    out +=
        "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
        "style:font-name=\"DejaVu Sans\" fo:font-size=\"10pt\" fo:language=\"en\"/></style:default-style>";
    out += paragraph("Standard", "fo:margin-bottom=\"3pt\"", "");
    out += paragraph("Title", "fo:keep-with-next=\"always\" fo:margin-bottom=\"8pt\"",
                     "fo:font-size=\"16pt\" fo:font-weight=\"bold\"");
    out += paragraph("Heading", "fo:keep-with-next=\"always\" fo:margin-top=\"12pt\" fo:margin-bottom=\"4pt\"",
                     "fo:font-size=\"12pt\" fo:font-weight=\"bold\"");
    // The appendix begins a page of its own.
    out += paragraph("Appendix", "fo:break-before=\"page\" fo:keep-with-next=\"always\" fo:margin-bottom=\"4pt\"",
                     "fo:font-size=\"12pt\" fo:font-weight=\"bold\"");
    // ToLandscape and ToPortrait in content.xml inherit from this style, so a title that turns the
    // page also stays with its table.
    out += paragraph("TableTitle", "fo:keep-with-next=\"always\" fo:margin-top=\"8pt\" fo:margin-bottom=\"3pt\"",
                     "fo:font-weight=\"bold\"");
    out += paragraph("Note", "fo:margin-bottom=\"2pt\"", "fo:font-size=\"8.5pt\"");
    out += paragraph("Report", "fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\"",
                     "style:font-name=\"DejaVu Sans Mono\" fo:font-size=\"" + Points(reportPoints) + "\"");
    out += paragraph("Figure", "fo:keep-with-next=\"always\" fo:text-align=\"center\" fo:margin-top=\"8pt\"", "");
    out += paragraph("Caption", "fo:margin-bottom=\"8pt\"", "fo:font-style=\"italic\" fo:font-size=\"9pt\"");
    out += "</office:styles><office:automatic-styles>" + layout("PortraitPage", false) + layout("LandscapePage", true) +
           "</office:automatic-styles><office:master-styles>"
           "<style:master-page style:name=\"Standard\" style:page-layout-name=\"PortraitPage\"/>"
           "<style:master-page style:name=\"Landscape\" style:page-layout-name=\"LandscapePage\"/>"
           "</office:master-styles></office:document-styles>\n";
    return out;
}

// content.xml written into the archive as it is made, a megabyte at a time:
// a document of half a million rows (every pair of 1000 levels) would
// otherwise be held several times over, gigabytes of text.
class ZipSink {
public:
    // Opens the entry at once, and it stays open until Close. An archive being written takes one
    // entry at a time, so no Add may come between the two. The spare 4096 bytes let a usual piece
    // pass the chunk size without the buffer growing.
    ZipSink(QuaZip& zip, const QString& name) : file_(&zip)
    {
        if (!file_.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, 6))
            throw OutputError("the OpenDocument text could not be made");
        buffer_.reserve(kChunk + 4096);
    }
    // The piece is added whole before the size is tested, so a chunk may be longer than kChunk but
    // no piece is lost or delayed out of order.
    void operator()(std::string_view text)
    {
        buffer_ += text;
        if (buffer_.size() >= kChunk)
            Flush();
    }
    // Has to be called after the last piece: what is still in the buffer is not written by a
    // destructor. An error in finishing the entry shows up in getZipError after the file is
    // closed, hence the test comes last.
    void Close()
    {
        Flush();
        file_.close();
        if (file_.getZipError() != 0)
            throw OutputError("the OpenDocument text could not be made");
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    void Flush()
    {
        // A short write counts as a failure, because the rest of the XML would follow a gap. With
        // an empty buffer both sides are 0 and the call passes.
        if (file_.write(buffer_.data(), static_cast<qint64>(buffer_.size())) != static_cast<qint64>(buffer_.size()))
            throw OutputError("the OpenDocument text could not be made");
        buffer_.clear();
    }
    QuaZipFile file_;
    std::string buffer_;
};

// Works in two steps: the constructor chooses sizes, pages and splits and collects the styles,
// then Write, which changes nothing in the object, sends out the XML. The document and the charts
// are held by reference and must outlive it.
class Content {
public:
    // Fits every table (and its groups of columns) first: the automatic
    // styles they need come before the body.
    Content(const Document& document, const std::vector<std::pair<QByteArray, std::string>>& charts, double chartAspect)
        : document_(document), charts_(charts), chartAspect_(chartAspect), page_(Geometry(document.paper))
    {
        // Both are text widths: the first for a portrait page, the second for the same paper
        // turned, whose width is the portrait height.
        const double width = page_.width - 2 * page_.margin, height = page_.height - 2 * page_.margin;
        bool landscape = false;
        for (const Table& table : document.tables) {
            // One list is added for each table, even one without rows, since Write pairs parts_
            // and tables by index.
            std::vector<Part>& parts = parts_.emplace_back();
            std::vector<Table> groups = ColumnGroups(table, height);
            const std::size_t count = groups.empty() ? 1 : groups.size();
            for (std::size_t g = 0; g < count; ++g) {
                Part part;
                if (!groups.empty())
                    part.split = std::move(groups[g]);
                const Table& shown = part.split ? *part.split : table;
                // A group is fitted anew rather than given its widths from the whole table, as its
                // fewer columns may allow a larger size or a portrait page.
                part.fit = FitTable(shown, width, height);
                // A paragraph naming a master page begins a page of that kind.
                part.titleStyle = "TableTitle";
                // The orientation is carried from one table to the next, and a page is begun only
                // where it changes. Tables fitted portrait, landscape, landscape, portrait get
                // TableTitle, ToLandscape, TableTitle, ToPortrait, so the two in the middle can
                // share a page.
                if (part.fit.landscape != landscape) {
                    part.titleStyle = part.fit.landscape ? "ToLandscape" : "ToPortrait";
                    landscape = part.fit.landscape;
                }
                // A table without rows is shown as its caption alone and keeps an empty name.
                // Write makes the same test before it calls TableXml, so that name does not reach
                // the file.
                if (!shown.rows.empty())
                    part.name = TableStyles(shown, part.fit);
                // `shown` may point into part.split, so it must not be used after this move.
                parts.push_back(std::move(part));
            }
        }
        endsLandscape_ = landscape;
    }

    // Sends the parts in the order the format requires: font faces, automatic styles, then the
    // body. The table styles are ready XML from the constructor and are not escaped again.
    void Write(ZipSink& out) const
    {
        out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content");
        out(kNamespaces);
        out(">");
        out(kFontFaces);
        out("<office:automatic-styles>"
            "<style:style style:name=\"ToLandscape\" style:family=\"paragraph\" style:parent-style-name=\"TableTitle\" "
            "style:master-page-name=\"Landscape\"/>"
            "<style:style style:name=\"ToPortrait\" style:family=\"paragraph\" style:parent-style-name=\"TableTitle\" "
            "style:master-page-name=\"Standard\"/>"
            "<style:style style:name=\"HeadingToPortrait\" style:family=\"paragraph\" "
            "style:parent-style-name=\"Heading\" style:master-page-name=\"Standard\"/>"
            "<style:style style:name=\"AppendixToPortrait\" style:family=\"paragraph\" "
            "style:parent-style-name=\"Appendix\" style:master-page-name=\"Standard\"/>"
            "<style:style style:name=\"Row\" style:family=\"table-row\"><style:table-row-properties "
            "fo:keep-together=\"always\"/></style:style>"
            "<style:style style:name=\"Cell\" style:family=\"table-cell\"><style:table-cell-properties "
            "fo:padding-left=\"4pt\" fo:padding-right=\"4pt\" fo:padding-top=\"1pt\" fo:padding-bottom=\"1pt\" "
            "fo:border=\"none\"/></style:style>"
            "<style:style style:name=\"HeadCell\" style:family=\"table-cell\"><style:table-cell-properties "
            "fo:padding-left=\"4pt\" fo:padding-right=\"4pt\" fo:padding-top=\"1pt\" fo:padding-bottom=\"1pt\" "
            "fo:border-top=\"0.8pt solid #000000\" fo:border-bottom=\"0.5pt solid #000000\" fo:border-left=\"none\" "
            "fo:border-right=\"none\"/></style:style>");
        out(styles_);
        out("</office:automatic-styles><office:body><office:text>");
        // The text is escaped by Spaced; the style name goes in as it is and must be one defined
        // in either XML part.
        const auto paragraph = [&](const char* style, const std::string& text) {
            out(std::string("<text:p text:style-name=\"") + style + "\">" + Spaced(text) + "</text:p>");
        };
        // Charts take the portrait width because their heading turns back to portrait when the
        // tables end on a landscape page.
        const double width = page_.width - 2 * page_.margin;
        paragraph("Title", document_.title);
        for (const std::string& line : document_.subtitle)
            paragraph("Standard", line);
        if (!document_.warnings.empty()) {
            paragraph("Heading", "Warnings");
            for (const std::string& warning : document_.warnings)
                paragraph("Standard", warning);
        }
        if (!document_.methods.empty()) {
            paragraph("Heading", "Methods");
            paragraph("Standard", document_.methods);
        }
        if (!document_.tables.empty())
            paragraph("Heading", "Results");
        for (std::size_t t = 0; t < document_.tables.size(); ++t) {
            const Table& table = document_.tables[t];
            for (const Part& part : parts_[t]) {
                const Table& shown = part.split ? *part.split : table;
                paragraph(part.titleStyle, Caption(shown));
                if (!shown.rows.empty())
                    TableXml(out, shown, part);
            }
            // Notes belong to the whole table, so they come once, after its last group of columns.
            for (const std::string& note : table.notes)
                paragraph("Note", note);
        }
        if (!charts_.empty())
            paragraph(endsLandscape_ ? "HeadingToPortrait" : "Heading", "Charts");
        for (std::size_t i = 0; i < charts_.size(); ++i) {
            // The picture's path must match the entry that OdtDocument adds for the same index,
            // counted from 1. The height follows from the width: 500 points at an aspect of 0.6
            // gives 300.
            out("<text:p text:style-name=\"Figure\"><draw:frame draw:name=\"Chart " + std::to_string(i + 1) +
                "\" text:anchor-type=\"as-char\" svg:width=\"" + Points(width) + "\" svg:height=\"" +
                Points(width * chartAspect_) + "\"><draw:image xlink:href=\"Pictures/chart" + std::to_string(i + 1) +
                ".png\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame></text:p>");
            paragraph("Caption", charts_[i].second);
        }
        if (!document_.reportLines.empty()) {
            // With charts present, their heading has already returned to portrait, so the plain
            // Appendix style is enough. Without them the appendix has to make the turn itself.
            paragraph(endsLandscape_ && charts_.empty() ? "AppendixToPortrait" : "Appendix",
                      "Appendix: the program's report");
            if (!document_.reportNote.empty())
                paragraph("Standard", document_.reportNote);
            for (const std::string& line : document_.reportKey)
                paragraph("Standard", line);
            for (const std::string& line : document_.reportLines)
                paragraph("Report", line);
        }
        out("</office:text></office:body></office:document-content>\n");
    }

private:
    struct Part {
        std::optional<Table> split;  // a group of columns of a table too wide, else the table itself
        TableFit fit;
        const char* titleStyle = "TableTitle";
        std::string name;  // its styles' stem, Table1, Table2, ...
    };

    // Paragraph styles of a table's cells at its size, made once a size.
    std::string CellStyle(double points, bool numeric, bool header)
    {
        char name[48];
        // Sizes are in half points, so ten times the size is a whole number: 6.5 points gives C65n
        // for figures, C65t for text, and an added h for the header.
        std::snprintf(name, sizeof name, "C%d%s%s", static_cast<int>(points * 10), numeric ? "n" : "t",
                      header ? "h" : "");
        // The quotes are part of the search, otherwise C65n would be found inside C65nh and its
        // own style would be left out.
        if (styles_.find(std::string("\"") + name + "\"") == std::string::npos)
            styles_ += std::string("<style:style style:name=\"") + name +
                       "\" style:family=\"paragraph\"><style:paragraph-properties fo:margin-top=\"0pt\" "
                       "fo:margin-bottom=\"0pt\" fo:text-align=\"" +
                       (numeric ? "end" : "start") + "\"/><style:text-properties fo:font-size=\"" + Points(points) +
                       "\"" + (header ? " fo:font-weight=\"bold\"" : "") + "/></style:style>";
        return name;
    }

    // A table's style, its columns' widths and its cells' paragraph styles.
    std::string TableStyles(const Table& table, const TableFit& fit)
    {
        // The counter runs over all parts of all tables, so two groups of one table get different
        // names. Parts without rows take no number.
        const std::string name = "Table" + std::to_string(++tables_);
        double total = 0;
        for (const double width : fit.widths)
            total += width;
        styles_ += "<style:style style:name=\"" + name +
                   "\" style:family=\"table\"><style:table-properties style:width=\"" + Points(total) +
                   "\" table:align=\"left\" fo:margin-bottom=\"2pt\"/></style:style>";
        for (std::size_t c = 0; c < fit.widths.size(); ++c) {
            styles_ += "<style:style style:name=\"" + name + "." + std::to_string(c + 1) +
                       "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
                       Points(fit.widths[c]) + "\"/></style:style>";
            const bool numeric = c < table.columns.size() && table.columns[c] != Column::Text;
            // The returned names are not needed here; the calls make sure that the styles TableXml
            // will name are defined.
            CellStyle(fit.points, numeric, false);
            CellStyle(fit.points, numeric, true);
        }
        return name;
    }

    // Runs while the styles are already written, so it cannot add any. It builds the cell style
    // names again by CellStyle's formula and the column names by that of TableStyles, and a change
    // to either has to be made in both places.
    static void TableXml(ZipSink& out, const Table& table, const Part& part)
    {
        const std::size_t columns = part.fit.widths.size();
        std::vector<std::string> cellStyles, headStyles;
        for (std::size_t c = 0; c < columns; ++c) {
            const bool numeric = c < table.columns.size() && table.columns[c] != Column::Text;
            char name[48];
            std::snprintf(name, sizeof name, "C%d%s", static_cast<int>(part.fit.points * 10), numeric ? "n" : "t");
            cellStyles.emplace_back(name);
            headStyles.push_back(std::string(name) + "h");
        }
        out("<table:table table:name=\"" + part.name + "\" table:style-name=\"" + part.name + "\">");
        for (std::size_t c = 0; c < columns; ++c)
            out("<table:table-column table:style-name=\"" + part.name + "." + std::to_string(c + 1) + "\"/>");
        // The header rows repeat on every page the table runs on.
        out("<table:table-header-rows><table:table-row table:style-name=\"Row\">");
        for (std::size_t c = 0; c < columns; ++c)
            out("<table:table-cell table:style-name=\"HeadCell\" office:value-type=\"string\"><text:p "
                "text:style-name=\"" + headStyles[c] + "\">" + (c < table.headers.size() ? Spaced(table.headers[c]) : "") +
                "</text:p></table:table-cell>");
        out("</table:table-row></table:table-header-rows>");
        std::string row;
        // Each row is written out as soon as it is built, which keeps memory flat on long tables.
        // A row shorter than the header gets empty cells, so the number of cells matches the
        // columns declared above.
        for (const auto& cells : table.rows) {
            row = "<table:table-row table:style-name=\"Row\">";
            for (std::size_t c = 0; c < columns; ++c)
                row += "<table:table-cell table:style-name=\"Cell\" office:value-type=\"string\"><text:p "
                       "text:style-name=\"" + cellStyles[c] + "\">" + (c < cells.size() ? Spaced(cells[c]) : "") +
                       "</text:p></table:table-cell>";
            row += "</table:table-row>";
            out(row);
        }
        out("</table:table>");
    }

    const Document& document_;
    const std::vector<std::pair<QByteArray, std::string>>& charts_;
    double chartAspect_;
    PageGeometry page_;
    std::vector<std::vector<Part>> parts_;  // one list a table
    bool endsLandscape_ = false;
    // Also serves as the record of which cell styles exist, as CellStyle searches it before adding
    // one.
    std::string styles_;
    int tables_ = 0;
};

// Writes one complete entry from memory and closes it, so entries added this way follow one
// another without overlap. `stored` keeps the bytes uncompressed. Failures on opening, writing or
// closing all end in OutputError.
void Add(QuaZip& zip, const QString& name, const QByteArray& bytes, bool stored)
{
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, stored ? 0 : Z_DEFLATED, stored ? 0 : 6) ||
        file.write(bytes) != bytes.size())
        throw OutputError("the OpenDocument text could not be made");
    file.close();
    if (file.getZipError() != 0)
        throw OutputError("the OpenDocument text could not be made");
}

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QByteArray OdtDocument(const Document& document, const std::vector<std::pair<QByteArray, std::string>>& charts,
                       double chartAspect)
{
    // A letter of DejaVu Sans Mono is 0.602 of its size across; the lines
    // longer than the width at 5 points wrap.
    const PageGeometry page = Geometry(document.paper);
    // Starting from 1 keeps the division below from dividing by zero when there are no lines or
    // just blank ones. Blanks at the end of a line do not count towards its width.
    std::size_t widest = 1;
    for (const std::string& line : document.reportLines) {
        const std::size_t end = line.find_last_not_of(' ');
        widest = std::max(widest, end == std::string::npos ? 0 : end + 1);
    }
    // On a text width of 480 points, 100 letters give 480 / 61 = 7.87 points. With 80 letters the
    // result of 9.84 is held to 9, and with 200 the result of 3.93 is raised to 5.
    const double reportPoints =
        std::clamp((page.width - 2 * page.margin) / (0.61 * static_cast<double>(widest)), 5.0, 9.0);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw OutputError("the OpenDocument text could not be made");
    // The type comes first and uncompressed, as the format asks.
    Add(zip, QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", true);
    std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>";
    // Each picture is entered in the manifest as it is added, so the two lists stay in step. PNG
    // data is already compressed, so the pictures are stored as they are.
    for (std::size_t i = 0; i < charts.size(); ++i) {
        const QString name = QStringLiteral("Pictures/chart%1.png").arg(i + 1);
        Add(zip, name, charts[i].first, true);
        manifest += "<manifest:file-entry manifest:full-path=\"" + name.toStdString() +
                    "\" manifest:media-type=\"image/png\"/>";
    }
    manifest += "</manifest:manifest>\n";
    {
        // All tables are fitted here, before the sink opens its entry. Close must come before the
        // next Add, as the archive holds one open entry at a time.
        const Content content(document, charts, chartAspect);
        ZipSink sink(zip, QStringLiteral("content.xml"));
        content.Write(sink);
        sink.Close();
    }
    Add(zip, QStringLiteral("styles.xml"), Bytes(Styles(page, reportPoints)), false);
    Add(zip, QStringLiteral("META-INF/manifest.xml"), Bytes(manifest), false);
    // Closing writes the archive's directory, without which the file cannot be read. The error is
    // therefore tested after it, and the bytes are complete from here on.
    zip.close();
    if (zip.getZipError() != 0)
        throw OutputError("the OpenDocument text could not be made");
    return bytes;
}

}  // namespace orvane::exporting
