// The document as PDF pages, laid out here rather than by Qt's rich text:
// QTextDocument neither repeats a table's header on the next page nor keeps
// a heading with what follows, and it took minutes over a thousand rows.
// Every block is measured before it is drawn, so nothing passes the margins.
#include "export/paged_pdf.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

#include "charts/chart_export.h"

namespace orvane::exporting {
namespace {

// Device units: 1200 a inch, so that measures in points stay exact enough.
constexpr int kResolution = 1200;
constexpr double kUnitsPerPoint = kResolution / 72.0;
constexpr double kBodyPoints = 10, kSmallestTablePoints = 6.5;
constexpr double kCellPadding = 4 * kUnitsPerPoint;

QFont Font(double points, bool bold = false, bool italic = false, bool mono = false)
{
    QFont font;
    font.setFamilies(
        mono ? QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Courier New")}
             : QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QString Q(const std::string& text)
{
    return QString::fromStdString(VisibleText(text));
}

// The pages drawn so far and the place on the last one: each block asks for
// the room it needs before it is drawn.
class Pages {
public:
    Pages(QPdfWriter& writer, Paper paper) : writer_(writer), paper_(paper)
    {
        SetOrientation(false);
        painter_.begin(&writer_);
    }
    ~Pages()
    {
        if (painter_.isActive())
            painter_.end();
    }

    // The text's width and height on the page now drawn.
    double Width() const { return writer_.width(); }
    double Height() const { return writer_.height(); }
    double Room() const { return Height() - y_; }
    bool AtTop() const { return y_ == 0; }

    void NewPage(bool landscape)
    {
        if (landscape != landscape_)
            SetOrientation(landscape);
        writer_.newPage();
        y_ = 0;
    }
    // Pages of this orientation from here on.
    void Orient(bool landscape)
    {
        if (landscape != landscape_)
            NewPage(landscape);
    }
    // A new page unless this one still has `height` free.
    void Need(double height)
    {
        if (height > Room() && !AtTop())
            NewPage(landscape_);
    }
    // The text's width on a portrait page and on a landscape one.
    double PortraitWidth() const { return (Geometry(paper_).width - 2 * Geometry(paper_).margin) * kUnitsPerPoint; }
    double LandscapeWidth() const { return (Geometry(paper_).height - 2 * Geometry(paper_).margin) * kUnitsPerPoint; }
    void Skip(double height) { y_ = std::min(Height(), y_ + height); }

    // Wrapped text in `font`, over as many pages as it takes, lines whole.
    void Paragraph(const QString& text, const QFont& font, double spaceAfter = 0.4)
    {
        painter_.setFont(font);
        const QFontMetricsF metrics(font, &writer_);
        for (const QString& line : Wrap(text, metrics, Width())) {
            Need(metrics.height());
            painter_.drawText(QPointF(0, y_ + metrics.ascent()), line);
            y_ += metrics.height();
        }
        Skip(spaceAfter * metrics.height());
    }

    void Heading(const QString& text, double points, double keepWithNext)
    {
        const QFont font = Font(points, true);
        const QFontMetricsF metrics(font, &writer_);
        const double height = Wrap(text, metrics, Width()).size() * metrics.height();
        // A heading does not end a page: the start of what follows goes with it.
        Need(height + metrics.height() * 0.8 + keepWithNext);
        if (!AtTop())
            Skip(metrics.height() * 0.6);
        Paragraph(text, font, 0.3);
    }

    void Mono(const std::vector<std::string>& lines, double points)
    {
        const QFont font = Font(points, false, false, true);
        painter_.setFont(font);
        const QFontMetricsF metrics(font, &writer_);
        for (const std::string& line : lines) {
            for (const QString& piece : Cut(Q(line), metrics, Width())) {
                Need(metrics.height());
                painter_.drawText(QPointF(0, y_ + metrics.ascent()), piece);
                y_ += metrics.height();
            }
        }
        Skip(metrics.height());
    }

    void Chart(const QByteArray& svg, const QString& caption)
    {
        const QFont font = Font(9, false, true);
        const QFontMetricsF metrics(font, &writer_);
        const double width = Width();
        const double height = width * charts::kChartSize.height() / charts::kChartSize.width();
        const double captionHeight = Wrap(caption, metrics, width).size() * metrics.height();
        Need(height + captionHeight + metrics.height());
        QSvgRenderer renderer(svg);
        renderer.render(&painter_, QRectF(0, y_, width, height));
        y_ += height;
        Paragraph(caption, font, 1.0);
    }

    void Table(const exporting::Table& table);

private:
    void SetOrientation(bool landscape)
    {
        const PageGeometry page = Geometry(paper_);
        const QPageSize size(QSizeF(page.width, page.height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        const double margin = page.margin * 25.4 / 72;
        writer_.setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          QMarginsF(margin, margin, margin, margin), QPageLayout::Millimeter));
        landscape_ = landscape;
    }

    // Lines of at most `width`, broken at blanks, a word longer than a line cut.
    static QStringList Wrap(const QString& text, const QFontMetricsF& metrics, double width)
    {
        QStringList lines;
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QString line;
            for (const QString& word : paragraph.split(QLatin1Char(' '))) {
                const QString tried = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
                if (metrics.horizontalAdvance(tried) <= width) {
                    line = tried;
                    continue;
                }
                if (!line.isEmpty())
                    lines.append(line);
                line = word;
                if (metrics.horizontalAdvance(word) > width) {
                    const QStringList pieces = Cut(word, metrics, width);
                    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
                        lines.append(pieces[i]);
                    line = pieces.back();
                }
            }
            lines.append(line);
        }
        return lines;
    }

    // A line cut into pieces that fit `width`, the pieces after the first
    // indented by two blanks; characters kept whole.
    static QStringList Cut(const QString& text, const QFontMetricsF& metrics, double width)
    {
        QStringList pieces;
        QString piece;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString character = text.mid(i, length);
            if (!piece.trimmed().isEmpty() && metrics.horizontalAdvance(piece + character) > width) {
                pieces.append(piece);
                piece = QStringLiteral("  ");
            }
            piece += character;
            i += length - 1;
        }
        pieces.append(piece);
        return pieces;
    }

    QPdfWriter& writer_;
    Paper paper_;
    QPainter painter_;
    double y_ = 0;
    bool landscape_ = false;
};

// A table set at the largest size (10 to 6.5 points) at which its columns
// fit the portrait page, else on landscape pages, else split into groups of
// columns each repeating the first; its header repeated at the top of every
// page it runs on, and a row never split. A text column takes at most
// `kWidestText` of the width, its longer labels wrapped within it.
constexpr double kWidestText = 0.4;

void Pages::Table(const exporting::Table& table)
{
    const std::size_t columns = table.headers.size();
    const auto numeric = [&](std::size_t c) { return c < table.columns.size() && table.columns[c] != Column::Text; };
    const auto measure = [&](double points) {
        std::vector<double> widths(columns, 0);
        const QFontMetricsF metrics(Font(points), &writer_);
        const QFontMetricsF boldMetrics(Font(points, true), &writer_);
        for (std::size_t c = 0; c < columns; ++c)
            widths[c] = boldMetrics.horizontalAdvance(Q(table.headers[c]));
        for (const auto& row : table.rows) {
            for (std::size_t c = 0; c < row.size() && c < columns; ++c)
                widths[c] = std::max(widths[c], metrics.horizontalAdvance(Q(row[c])));
        }
        return widths;
    };
    // The size is chosen from widths at 10 points scaled, which hinting
    // makes a little narrower than those measured at the size itself.
    std::vector<double> measured = measure(kBodyPoints);
    const auto scaled = [&](double points, double pageWidth) {
        std::vector<double> widths = measured;
        for (std::size_t c = 0; c < columns; ++c) {
            widths[c] = widths[c] * points / kBodyPoints * 1.04 + 2 * kCellPadding;
            if (!numeric(c))
                widths[c] = std::min(widths[c], kWidestText * pageWidth);
        }
        return widths;
    };
    const auto total = [](const std::vector<double>& widths) {
        double sum = 0;
        for (const double width : widths)
            sum += width;
        return sum;
    };
    double points = kBodyPoints;
    double pageWidth = PortraitWidth();
    while (points > kSmallestTablePoints && total(scaled(points, pageWidth)) > pageWidth)
        points -= 0.5;
    bool landscape = false;
    if (total(scaled(points, pageWidth)) > pageWidth) {
        landscape = true;
        pageWidth = LandscapeWidth();
        points = kBodyPoints;
        while (points > kSmallestTablePoints && total(scaled(points, pageWidth)) > pageWidth)
            points -= 0.5;
    }
    if (points != kBodyPoints)
        measured = measure(points);
    // A text column is never narrower than its longest word, so that its
    // labels wrap at blanks and hyphens ("sub-treatments", not "sub-treatmen ts").
    const QFontMetricsF wordMetrics(Font(points, true), &writer_);
    const auto longestWord = [&](const std::string& cell) {
        double longest = 0;
        for (const QString& word : Q(cell).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            longest = std::max(longest, wordMetrics.horizontalAdvance(word));
        return longest;
    };
    std::vector<double> widths = measured;
    for (std::size_t c = 0; c < columns; ++c) {
        widths[c] = widths[c] * 1.01 + 2 * kCellPadding;
        if (numeric(c))
            continue;
        double word = longestWord(table.headers[c]);
        for (const auto& row : table.rows)
            if (c < row.size())
                word = std::max(word, longestWord(row[c]));
        widths[c] = std::min(widths[c], std::max(kWidestText * pageWidth, std::min(word * 1.01 + 2 * kCellPadding,
                                                                                   0.9 * pageWidth)));
    }
    Orient(landscape);

    // Groups of columns that fit, each after the first column.
    std::vector<std::vector<std::size_t>> groups(1);
    double used = columns > 0 ? widths[0] : 0;
    if (columns > 0)
        groups.back().push_back(0);
    for (std::size_t c = 1; c < columns; ++c) {
        if (used + widths[c] > pageWidth && groups.back().size() > 1) {
            groups.push_back({0});
            used = widths[0];
        }
        groups.back().push_back(c);
        used += widths[c];
    }

    const QFont font = Font(points);
    const QFont bold = Font(points, true);
    const QFontMetricsF metrics(font, &writer_);
    const QFontMetricsF boldMetrics(bold, &writer_);
    const double lineHeight = metrics.height();
    // A word wider than its whole column (a label of one long word) is the
    // only text cut inside a word.
    const auto wrapOf = [&](const QFontMetricsF& m, const QString& text, double width) {
        for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (m.horizontalAdvance(word) > width)
                return Qt::TextWordWrap | Qt::TextWrapAnywhere;
        return int(Qt::TextWordWrap);
    };
    const auto heightOf = [&](const std::vector<std::string>& cells, const std::vector<std::size_t>& group,
                              bool header) {
        double height = lineHeight;
        for (const std::size_t c : group) {
            if (c < cells.size() && !numeric(c) &&
                (header ? boldMetrics : metrics).horizontalAdvance(Q(cells[c])) > widths[c] - 2 * kCellPadding)
                height = std::max(height,
                                  (header ? boldMetrics : metrics)
                                      .boundingRect(QRectF(0, 0, widths[c] - 2 * kCellPadding, 1e9),
                                                    wrapOf(header ? boldMetrics : metrics, Q(cells[c]),
                                                           widths[c] - 2 * kCellPadding),
                                                    Q(cells[c]))
                                      .height());
        }
        return height + kCellPadding;
    };
    const QFont titleFont = Font(kBodyPoints, true);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<std::size_t>& group = groups[g];
        QString title = Q(Caption(table));
        if (groups.size() > 1)
            title += QStringLiteral(" (columns %1 of %2)").arg(g + 1).arg(groups.size());
        // Its title, its header and three rows at least together.
        const double titleHeight = QFontMetricsF(titleFont, &writer_).height() * 2;
        Need(titleHeight + (lineHeight + kCellPadding) * (1 + std::min<std::size_t>(3, table.rows.size())));
        Skip(titleHeight * 0.2);
        Paragraph(title, titleFont, 0.2);
        if (table.rows.empty())
            break;
        double groupWidth = 0;
        for (const std::size_t c : group)
            groupWidth += widths[c];
        const auto drawRow = [&](const std::vector<std::string>& cells, bool header, double height) {
            painter_.setFont(header ? bold : font);
            double x = 0;
            for (const std::size_t c : group) {
                const QRectF cell(x + kCellPadding, y_ + kCellPadding / 2, widths[c] - 2 * kCellPadding,
                                  height - kCellPadding);
                const QString text = c < cells.size() ? Q(cells[c]) : QString();
                painter_.drawText(cell,
                                  (numeric(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop |
                                      wrapOf(header ? boldMetrics : metrics, text, cell.width()),
                                  text);
                x += widths[c];
            }
            y_ += height;
        };
        const auto rule = [&](double thickness) {
            painter_.setPen(QPen(Qt::black, thickness * kUnitsPerPoint));
            painter_.drawLine(QPointF(0, y_), QPointF(groupWidth, y_));
        };
        const double headerHeight = heightOf(table.headers, group, true);
        const auto header = [&] {
            rule(0.8);
            drawRow(table.headers, true, headerHeight);
            rule(0.5);
        };
        header();
        for (const auto& row : table.rows) {
            const double height = heightOf(row, group, false);
            if (height > Room()) {
                rule(0.8);
                NewPage(landscape);
                Paragraph(Q(Caption(table)) + QStringLiteral(" (continued)"), Font(8, false, true), 0.1);
                header();
            }
            drawRow(row, false, height);
        }
        rule(0.8);
        Skip(lineHeight * 0.3);
    }
    for (const std::string& note : table.notes)
        Paragraph(Q(note), Font(8.5), 0.2);
    Skip(lineHeight * 0.5);
}

}  // namespace

QByteArray PagedPdf(const Document& document, const std::vector<std::pair<QByteArray, std::string>>& charts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Orvane"));
    writer.setTitle(Q(document.title));
    writer.setResolution(kResolution);
    {
        Pages pages(writer, document.paper);
        pages.Heading(Q(document.title), 16, 0);
        for (const std::string& line : document.subtitle)
            pages.Paragraph(Q(line), Font(kBodyPoints), 0);
        pages.Skip(kBodyPoints * kUnitsPerPoint);
        if (!document.warnings.empty()) {
            pages.Heading(QStringLiteral("Warnings"), 12, 3 * kBodyPoints * kUnitsPerPoint);
            for (const std::string& warning : document.warnings)
                pages.Paragraph(Q(warning), Font(kBodyPoints), 0.3);
        }
        if (!document.methods.empty()) {
            pages.Heading(QStringLiteral("Methods"), 12, 3 * kBodyPoints * kUnitsPerPoint);
            pages.Paragraph(Q(document.methods), Font(kBodyPoints), 0.3);
        }
        if (!document.tables.empty())
            pages.Heading(QStringLiteral("Results"), 12, 6 * kBodyPoints * kUnitsPerPoint);
        for (const Table& table : document.tables)
            pages.Table(table);
        if (!charts.empty()) {
            pages.Orient(false);
            pages.Heading(QStringLiteral("Charts"), 12, pages.Width() * 0.6);
        }
        for (const auto& [svg, caption] : charts)
            pages.Chart(svg, Q(caption));
        if (!document.reportLines.empty()) {
            // The appendix begins a page of its own.
            pages.Orient(false);
            if (!pages.AtTop())
                pages.NewPage(false);
            pages.Heading(QStringLiteral("Appendix: the program's report"), 12, 6 * kBodyPoints * kUnitsPerPoint);
            if (!document.reportNote.empty())
                pages.Paragraph(Q(document.reportNote), Font(kBodyPoints), 0.3);
            for (const std::string& line : document.reportKey)
                pages.Paragraph(Q(line), Font(kBodyPoints), 0.1);
            // A letter of DejaVu Sans Mono is 0.602 of its size across.
            std::size_t widest = 1;
            for (const std::string& line : document.reportLines) {
                const QString shown = Q(line);
                qsizetype end = shown.size();
                while (end > 0 && shown[end - 1].isSpace())
                    --end;
                widest = std::max(widest, static_cast<std::size_t>(end));
            }
            const double points =
                std::clamp(pages.Width() / kUnitsPerPoint / (0.61 * static_cast<double>(widest)), 5.0, 9.0);
            pages.Skip(kBodyPoints * kUnitsPerPoint * 0.5);
            pages.Mono(document.reportLines, points);
        }
    }
    return bytes;
}

}  // namespace orvane::exporting
