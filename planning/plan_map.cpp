/*
 * Draws a plan's field as a map: one picture for SVG or PNG, or a PDF whose pages tile the field.
 * SaveMap writes the bytes of MapFileBytes, which picks the format from the path and calls
 * MapBytes; from there both ways meet in MapLayout. That class measures rows, labels and legend
 * when it is constructed and afterwards only answers for heights and draws, so heights reserved
 * and heights drawn must come from the same widths and fonts. Text is measured with Qt's fonts,
 * which need a QGuiApplication: MapFileBytes makes one where there is no application, while the
 * other entry points expect it to exist.
 */
#include "planning/plan_map.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <map>
#include <memory>
#include <QHash>

#include "designs/catalogue.h"
#include "stats/output_file.h"

namespace orvane::planning {
namespace {

// Pixels at 96 dots per inch: the picture's unit, and the PDF's.
constexpr double kCellWidth = 112;
constexpr double kCellHeight = 64;
constexpr double kMinCellWidth = 84;   // a page's plots are made this narrow to fit its width
constexpr double kMinCellHeight = 56;  // and this short to fit its height
constexpr double kEdge = 22;           // the band of row and column numbers
constexpr double kBlockLabel = 64;     // "Block 12", where blocks are not the field's rows
constexpr double kBlockGap = 10;
constexpr double kMargin = 16;
constexpr double kPageMargin = 36;  // 9.5 mm
// Keeps the title and legend readable above a small field: two columns of plots in blocks need 32
// + 108 + 224 = 364 px, and the picture is still made 520 wide.
constexpr double kMinPictureWidth = 520;
// The least width of a legend column: an inner width of 488 px gives two columns of 244.
constexpr double kLegendColumn = 240;
constexpr double kSubsampleBand = 14;
// Below this the boxes give way to a count: a plot 112 wide has a band of 104, so 8 subsamples get
// boxes of 13 px and 9, at 11.6 px, are written as text.
constexpr double kMinSubsampleBox = 12;
// Largest first, down to 8 px (6 points on paper); a label that fits at
// none is written as its code.
constexpr int kLabelSizes[] = {12, 11, 10, 9, 8};
// A PNG of more pixels would take more memory than a desktop spares for it.
constexpr std::int64_t kMaxMapPixels = 64'000'000;
// A limit on each side besides the one on the area, which alone would let a long and narrow field
// through.
constexpr int kMaxMapSide = 30'000;
constexpr int kMaxPages = 1000;
constexpr double kPngDpi = 300;

// Light enough for black text, told apart from each other: ColorBrewer's
// Set3, Pastel1 and Pastel2 (Harrower and Brewer 2003) without their repeats.
constexpr QRgb kPalette[] = {0x8dd3c7, 0xffffb3, 0xbebada, 0xfb8072, 0x80b1d3, 0xfdb462, 0xb3de69, 0xfccde5,
                             0xd9d9d9, 0xbc80bd, 0xccebc5, 0xffed6f, 0xfbb4ae, 0xb3cde3, 0xdecbe4, 0xfed9a6,
                             0xe5d8bd, 0xf2f2f2, 0xb3e2cd, 0xfdcdac, 0xcbd5e8, 0xf4cae4, 0xe6f5c9, 0xf1e2cc};
// The legend and the plots both compare the first factor's level count with this: up to 24 levels
// are coloured, and with more the plots stay white.
constexpr std::size_t kColours = std::size(kPalette);

// The value must not be negative: it would wrap to a huge index.
std::size_t Size(std::int32_t value)
{
    return static_cast<std::size_t>(value);
}

// Text for every format: U+FFFE and U+FFFF are no characters of XML (nor
// glyphs of any font), so the SVG would not be valid with them.
QString Shown(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    for (QChar& c : shown) {
        if (c.unicode() == 0xfffe || c.unicode() == 0xffff)
            c = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

// Sized in pixels, not points, so that a measure taken without a painter does not depend on the
// screen's resolution and agrees with what is drawn at 96 dots per inch.
QFont Font(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    // No ligatures: the PDF's text is searched and copied ("field", not "ﬁeld").
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Breaks inside a word where a line has no other break, so that a long title without spaces stays
// within its width. Measuring and drawing must use the same flags, or the text would not fill the
// height reserved for it.
constexpr int kWrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;

// The rectangle is made far taller than any text here needs, so that only the width shapes the
// result.
double TextHeight(const QString& text, const QFont& font, double width, int flags = kWrap)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e7), flags, text).height();
}

// Wraps at words only, unlike TextHeight: a word wider than the box then makes the bound too wide
// and the label is refused, not broken in its middle. The 0.01 absorbs rounding in the metrics.
bool Fits(const QString& text, const QFont& font, const QSizeF& box)
{
    const QRectF bound =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, box.width(), 1e7), Qt::TextWordWrap | Qt::AlignHCenter, text);
    return bound.width() <= box.width() + 0.01 && bound.height() <= box.height() + 0.01;
}

struct LegendEntry {
    QColor colour;  // invalid: a heading or a code without a colour
    QString text;
    bool heading = false;
};

// The rows and columns of the field one picture or page shows.
struct Window {
    std::int32_t row0, row1, column0, column1;  // inclusive
};

// The geometry and texts of one plan at one plot size. The constructor settles everything and the
// other public methods are const, so a different plot size needs a new layout. The plan is held by
// reference and must outlive it. Row positions are kept for the whole field, and a Window picks
// the part to draw.
class MapLayout {
public:
    MapLayout(const Plan& plan, double cellWidth, double cellHeight)
        : plan_(plan), facts_(FactsOf(plan.design)), cellWidth_(cellWidth), cellHeight_(cellHeight)
    {
        // Blocks are set apart as bands of rows, except in a Latin square, where the block is the
        // row itself and a gap after each row would tell nothing. Without gaps there is no band of
        // block labels either.
        gaps_ = plan.blocks > 0 && facts_.layout != PlanLayout::LatinSquare;
        labelBand_ = gaps_ ? kBlockLabel : 0;
        // One number for each field row, set by the last of its plots, so the plots of a row must
        // agree on it.
        rowBlock_.assign(Size(plan.height), 0);
        for (const Plot& plot : plan.plots)
            // A resolvable design's replicate holds several blocks side by side.
            rowBlock_[Size(plot.y)] = plot.replicate > 0 ? plot.replicate : plot.block;
        double top = 0;
        // Adds the gap before the first row of a new block. With plots 64 high and blocks of two
        // rows the tops are 0, 64, 138 and 202.
        for (std::int32_t r = 0; r < plan.height; ++r) {
            if (r > 0 && gaps_ && rowBlock_[Size(r)] != rowBlock_[Size(r - 1)])
                top += kBlockGap;
            rowTop_.push_back(top);
            top += cellHeight_;
        }
        // Must come before MakeLegend, which needs to know whether the plots carry labels or
        // codes.
        FitLabels();
        MakeLegend();
    }

    const Plan& plan() const { return plan_; }
    double LabelBand() const { return labelBand_; }
    double GridWidth(const Window& w) const { return (w.column1 - w.column0 + 1) * cellWidth_; }
    // Counts the gaps inside the window but not one above its first row. With tops at 0, 64, 138
    // and 202, rows 1 to 2 are 138 + 64 - 64 = 138 high.
    double GridHeight(const Window& w) const
    {
        return rowTop_[Size(w.row1)] + cellHeight_ - rowTop_[Size(w.row0)];
    }
    Window Whole() const { return {0, plan_.height - 1, 0, plan_.width - 1}; }
    // The map's width beside its grid: block labels and the numbers at both edges.
    double Beside() const { return labelBand_ + 2 * kEdge; }

    std::vector<QString> TitleLines() const
    {
        // The design must be in the catalogue, and the plan must hold a size for each of its
        // fields: neither is checked here.
        const DesignInfo& info = *FindDesign(plan_.design);
        std::vector<QString> lines;
        // The first line is the one the title methods set in bold. Without a title of its own the
        // plan shows the design's, which the next line then repeats with the sizes.
        lines.push_back(plan_.title.empty() ? Shown(std::string(info.title)) : Shown(plan_.title));
        std::string sizes;
        for (std::size_t i = 0; i < info.fields.size(); ++i)
            sizes += (i > 0 ? ", " : "") + std::string(1, info.fields[i].letter) + " = " +
                     std::to_string(plan_.sizes[i]) + " " + info.fields[i].noun;
        lines.push_back(Shown(std::string(info.title) + ": " + sizes));
        // Reads, for example, "24 plots of 3 subsamples, numbered from 101, serpentine; seed 7".
        // The seed is on the map so that the plan can be made again from the paper.
        std::string numbering = std::to_string(plan_.plots.size()) + " plots";
        if (plan_.rowsPerPlot > 1)
            numbering += " of " + std::to_string(plan_.rowsPerPlot) + " subsamples";
        numbering += ", numbered from " + std::to_string(plan_.firstPlot) + (plan_.serpentine ? ", serpentine" : "") +
                     "; seed " + std::to_string(plan_.seed);
        lines.push_back(Shown(numbering));
        std::string where;
        if (!plan_.site.empty())
            where = "Site: " + plan_.site;
        if (!plan_.date.empty())
            where += (where.empty() ? "" : "    ") + std::string("Date: ") + plan_.date;
        if (!where.empty())
            lines.push_back(Shown(where));
        lines.push_back(QStringLiteral("Row 1 is at the top and column 1 at the left: the numbers at the edges are "
                                       "the field's rows and columns."));
        return lines;
    }

    // Adds up the same fonts, widths and spacing as DrawTitle, so that the top of the area plus
    // this height is where DrawTitle ends. A change to one must be made in the other, or the grid
    // and legend placed by it would shift. An empty `page` adds no line.
    double TitleHeight(double width, const QString& page) const
    {
        double height = 0;
        const std::vector<QString> lines = TitleLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            height += TextHeight(lines[i], i == 0 ? Font(15, true) : Font(11), width) + 2;
        if (!page.isEmpty())
            height += TextHeight(page, Font(11, true), width) + 2;
        return height + 8;
    }

    // Uses only the area's left, top and width; its height is ignored and the text takes what it
    // needs. Returns the y at which the grid or legend may start, 8 px below the last line.
    double DrawTitle(QPainter& painter, const QRectF& area, const QString& page) const
    {
        double y = area.top();
        const std::vector<QString> lines = TitleLines();
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const QFont font = i == 0 ? Font(15, true) : Font(11);
            painter.setFont(font);
            const double height = TextHeight(lines[i], font, area.width());
            painter.drawText(QRectF(area.left(), y, area.width(), height), kWrap, lines[i]);
            y += height + 2;
        }
        if (!page.isEmpty()) {
            painter.setFont(Font(11, true));
            const double height = TextHeight(page, Font(11, true), area.width());
            painter.drawText(QRectF(area.left(), y, area.width(), height), kWrap, page);
            y += height + 2;
        }
        return y + 8;
    }

    // The legend's rows (of up to `columns` entries) and their heights.
    std::vector<std::pair<std::vector<std::size_t>, double>> LegendRows(double width) const
    {
        // At least one column however narrow the width, which also keeps the division below from
        // dividing by zero.
        const int columns = std::max(1, static_cast<int>(width / kLegendColumn));
        const double columnWidth = width / columns;
        std::vector<std::pair<std::vector<std::size_t>, double>> rows;
        for (std::size_t i = 0; i < legend_.size(); ++i) {
            // A row is begun by a heading, by the first entry, after a full row, and after a
            // heading, so a heading stands alone in its row and each factor's levels start at the
            // left.
            if (legend_[i].heading || rows.empty() || rows.back().first.size() == Size(columns) ||
                legend_[rows.back().first.front()].heading)
                rows.push_back({{}, 0});
            rows.back().first.push_back(i);
            const LegendEntry& entry = legend_[i];
            // The widths are those DrawLegend writes in: the full width for a heading, and for an
            // entry its column less 22 px, of which 20 hold the colour box to its left.
            const double height =
                TextHeight(entry.text, Font(10, entry.heading), entry.heading ? width : columnWidth - 22);
            rows.back().second = std::max(rows.back().second, height + 4);
        }
        return rows;
    }

    double LegendHeight(double width) const
    {
        double height = 0;
        for (const auto& row : LegendRows(width))
            height += row.second;
        return height;
    }

    // Draws the legend's rows [first, last) from `top`; returns the height drawn.
    double DrawLegend(QPainter& painter, double left, double top, double width, std::size_t first,
                      std::size_t last) const
    {
        // Rows are worked out afresh, so `first` and `last` mean the same rows as the caller
        // counted only if the width is the same as in LegendRows or LegendRowCount.
        const auto rows = LegendRows(width);
        const int columns = std::max(1, static_cast<int>(width / kLegendColumn));
        const double columnWidth = width / columns;
        double y = top;
        for (std::size_t r = first; r < last && r < rows.size(); ++r) {
            for (std::size_t k = 0; k < rows[r].first.size(); ++k) {
                const LegendEntry& entry = legend_[rows[r].first[k]];
                const double x = left + static_cast<double>(k) * columnWidth;
                painter.setFont(Font(10, entry.heading));
                painter.setPen(Qt::black);
                if (entry.heading) {
                    painter.drawText(QRectF(x, y, width, rows[r].second), kWrap, entry.text);
                    continue;
                }
                if (entry.colour.isValid()) {
                    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 0.75));
                    painter.setBrush(entry.colour);
                    painter.drawRect(QRectF(x, y + 1, 14, 11));
                    painter.setPen(Qt::black);
                }
                painter.drawText(QRectF(x + 20, y, columnWidth - 22, rows[r].second), kWrap, entry.text);
            }
            y += rows[r].second;
        }
        return y - top;
    }
    std::size_t LegendRowCount(double width) const { return LegendRows(width).size(); }

    // The grid of `window` with its top-left plot at `origin`, the row and
    // column numbers around it and the block labels to its left.
    void DrawGrid(QPainter& painter, QPointF origin, const Window& w) const
    {
        // `origin` is the corner of the whole drawing: the label band and the left numbers come
        // before the plots, and the upper numbers above them.
        const QPointF grid = origin + QPointF(labelBand_ + kEdge, kEdge);
        const double top = rowTop_[Size(w.row0)];
        // Works for a plot outside the window too, giving it a place beyond the grid's edge; the
        // outlines below depend on that.
        auto place = [&](std::int32_t x, std::int32_t y) {
            return QRectF(grid.x() + (x - w.column0) * cellWidth_, grid.y() + rowTop_[Size(y)] - top, cellWidth_,
                          cellHeight_);
        };
        auto inside = [&](const Plot& p) {
            return p.x >= w.column0 && p.x <= w.column1 && p.y >= w.row0 && p.y <= w.row1;
        };
        const QFont numberFont = Font(12, true);
        const QFont labelFont = Font(labelSize_);
        const QFont small = Font(8);
        for (std::size_t i = 0; i < plan_.plots.size(); ++i) {
            const Plot& plot = plan_.plots[i];
            if (!inside(plot))
                continue;
            const QRectF rect = place(plot.x, plot.y);
            painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.75));
            painter.setBrush(Colour(plot.levels[0]));
            painter.drawRect(rect);
            // What is left of the plot for its label: 112 x 64 less the edges, 15 for the number
            // and 15 for a subsample band is 104 x 30, or 104 x 45 without the band. FitLabels
            // reckons its box with the same numbers, and the two must be changed together.
            QRectF inner = rect.adjusted(4, 2, -4, -2);
            painter.setPen(Qt::black);
            painter.setFont(numberFont);
            painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), 15), Qt::AlignTop | Qt::AlignHCenter,
                             QString::number(plot.number));
            const QRectF band(inner.left(), inner.bottom() - kSubsampleBand, inner.width(), kSubsampleBand);
            if (plan_.rowsPerPlot > 1)
                inner.setBottom(band.top() - 1);
            inner.setTop(inner.top() + 15);
            painter.setFont(labelFont);
            painter.drawText(inner, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter, texts_[i]);
            if (plan_.rowsPerPlot > 1)
                DrawSubsamples(painter, band, small);
        }
        // Heavier lines around the units of the randomisation, clipped to
        // the window so that a unit cut by the page's edge shows as open.
        painter.save();
        // The 2 px beyond the grid keep the outer half of the lines on its border: the heaviest, 3
        // px wide, reaches 1.5 px out.
        painter.setClipRect(QRectF(grid, QSizeF(GridWidth(w), GridHeight(w))).adjusted(-2, -2, 2, 2));
        painter.setBrush(Qt::NoBrush);
        // Groups the plots by key and draws the rectangle around each group, so a group must fill
        // a rectangle of the field or its line would enclose other plots. It goes through the
        // whole plan, not just the window: a unit cut by the page would otherwise be closed at the
        // cut as if it ended there.
        auto outline = [&](auto key, double width) {
            std::map<decltype(key(plan_.plots[0])), QRectF> groups;
            for (const Plot& plot : plan_.plots) {
                const QRectF rect = place(plot.x, plot.y);
                auto [at, fresh] = groups.emplace(key(plot), rect);
                if (!fresh)
                    at->second = at->second.united(rect);
            }
            painter.setPen(QPen(Qt::black, width));
            for (const auto& [group, rect] : groups)
                painter.drawRect(rect);
        };
        if (facts_.layout == PlanLayout::SplitPlots) {
            // The block is part of the key, so that main plots with the same number in two blocks
            // are not joined into one rectangle.
            outline([](const Plot& p) { return std::pair(p.block, p.unit); }, 2.0);
            // With a third factor the sub-plots are outlined as well, in a thinner line than the
            // main plots that hold them.
            if (facts_.factors.size() > 2)
                outline([](const Plot& p) { return std::tuple(p.block, p.unit, p.subUnit); }, 1.25);
        }
        // Two sets of strips cross: rows run over the whole width of the field, while columns are
        // outlined block by block.
        if (facts_.layout == PlanLayout::Strips) {
            outline([](const Plot& p) { return p.y; }, 2.0);
            outline([](const Plot& p) { return std::pair(p.block, p.x); }, 2.0);
        }
        // Drawn after the lines of the units, so that the heavier border of a block lies over
        // theirs.
        if (gaps_)
            outline([](const Plot& p) { return p.block; }, 3.0);
        // One key for every plot gives a single outline around the whole square.
        if (facts_.layout == PlanLayout::LatinSquare)
            outline([](const Plot&) { return 0; }, 3.0);
        painter.restore();

        // The field's rows and columns at every edge of the window.
        painter.setFont(Font(10));
        painter.setPen(QColor(0x40, 0x40, 0x40));
        const double height = GridHeight(w);
        // Numbers count from the edge of the field, not of the window: a page that starts at the
        // sixth column is headed 6, so that pages can be laid side by side.
        for (std::int32_t c = w.column0; c <= w.column1; ++c) {
            const double x = grid.x() + (c - w.column0) * cellWidth_;
            const QString number = QString::number(c + 1);
            painter.drawText(QRectF(x, grid.y() - kEdge, cellWidth_, kEdge - 3), Qt::AlignHCenter | Qt::AlignBottom,
                             number);
            painter.drawText(QRectF(x, grid.y() + height + 3, cellWidth_, kEdge - 3), Qt::AlignHCenter | Qt::AlignTop,
                             number);
        }
        for (std::int32_t r = w.row0; r <= w.row1; ++r) {
            const double y = grid.y() + rowTop_[Size(r)] - top;
            const QString number = QString::number(r + 1);
            painter.drawText(QRectF(grid.x() - kEdge, y, kEdge - 4, cellHeight_), Qt::AlignRight | Qt::AlignVCenter,
                             number);
            painter.drawText(QRectF(grid.x() + GridWidth(w) + 4, y, kEdge - 4, cellHeight_),
                             Qt::AlignLeft | Qt::AlignVCenter, number);
        }
        if (!gaps_)
            return;
        painter.setFont(Font(11));
        painter.setPen(Qt::black);
        // Takes just the rows in the window, so a block split between two pages is labelled on
        // both, at the middle of the part shown.
        std::map<std::int32_t, std::pair<double, double>> blocks;  // block -> its rows' top and bottom
        for (std::int32_t r = w.row0; r <= w.row1; ++r) {
            const double y = grid.y() + rowTop_[Size(r)] - top;
            auto [at, fresh] = blocks.emplace(rowBlock_[Size(r)], std::pair(y, y + cellHeight_));
            if (!fresh)
                at->second.second = y + cellHeight_;
        }
        for (const auto& [block, span] : blocks)
            painter.drawText(QRectF(origin.x(), span.first, labelBand_ - 6, span.second - span.first),
                             Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap, BlockLabel(block));
    }

    // Where a trial has environments, its blocks are numbered within each.
    QString BlockLabel(std::int32_t block) const
    {
        // For this layout the rows carry the replicate, not the block, so the number is shown as
        // one.
        if (facts_.layout == PlanLayout::AlphaDesign)
            return QStringLiteral("Replicate %1").arg(block);
        if (facts_.environments == kNoSize)
            return QStringLiteral("Block %1").arg(block);
        // Blocks are counted through all environments and split evenly among them. With 12 blocks
        // in 3 environments each has 4, and block 7 becomes environment 6 / 4 + 1 = 2, block 6 % 4
        // + 1 = 3.
        const std::int32_t each = plan_.blocks / plan_.sizes[Size(facts_.environments)];
        return QStringLiteral("Env. %1 block %2").arg((block - 1) / each + 1).arg((block - 1) % each + 1);
    }

    // In the field's own measure from the top of row 0, like RowBottom, so that the difference of
    // the two is the height of a band of rows with its gaps.
    double GridTop(const Window& w) const { return rowTop_[Size(w.row0)]; }
    double RowBottom(std::int32_t r) const { return rowTop_[Size(r)] + cellHeight_; }
    double CellWidth() const { return cellWidth_; }

private:
    QColor Colour(std::int32_t level) const
    {
        // The palette is indexed only when every level has a colour, which keeps the index in
        // range. Levels count from 1.
        return plan_.labels[0].size() <= kColours ? QColor(kPalette[Size(level - 1)]) : QColor(Qt::white);
    }

    QString Code(std::size_t factor, std::int32_t level) const
    {
        // A single factor gives T1, T2 and so on; several are told apart by letter in the order of
        // the roles, such as A2 and B1.
        const QString letter =
            plan_.roles.size() == 1 ? QStringLiteral("T") : QString(QChar('A' + static_cast<int>(factor)));
        return letter + QString::number(level);
    }

    QString PlotCode(const Plot& plot) const
    {
        // Follows the form of the full label, such as "A2 / B1", or "T3, block 2" in a nested
        // design.
        QString text;
        for (std::size_t f = 0; f < plot.levels.size(); ++f)
            text += (f > 0 ? QStringLiteral(" / ") : QString()) + Code(f, plot.levels[f]);
        if (facts_.units != kNoSize)
            text += QStringLiteral(", block %1").arg(plot.unit);
        return text;
    }

    // One size for every label of the map, the largest at which all fit
    // whole; the codes where none does.
    void FitLabels()
    {
        const QSizeF box(cellWidth_ - 8, cellHeight_ - 4 - 15 - (plan_.rowsPerPlot > 1 ? kSubsampleBand + 1 : 0));
        // Returns the largest size at which every text fits, or 0 when none will do.
        auto fitAll = [&](const std::vector<QString>& texts) {
            // Treatments recur across the field, so each different text is measured once per size.
            // The answers are cleared for the next size because they hold for one font only.
            QHash<QString, bool> tried;
            for (const int size : kLabelSizes) {
                tried.clear();
                const QFont font = Font(size);
                const bool all = std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
                    auto at = tried.find(text);
                    if (at == tried.end())
                        at = tried.insert(text, Fits(text, font, box));
                    return at.value();
                });
                if (all)
                    return size;
            }
            return 0;
        };
        for (const Plot& plot : plan_.plots)
            texts_.push_back(Shown(PlotText(plan_, plot)));
        labelSize_ = fitAll(texts_);
        if (labelSize_ > 0)
            return;
        // From here on the plots show codes, and MakeLegend must explain them.
        codes_ = true;
        texts_.clear();
        for (const Plot& plot : plan_.plots)
            texts_.push_back(PlotCode(plot));
        // The codes have nothing to fall back on, so where even they do not fit they are drawn at
        // the smallest size.
        labelSize_ = std::max(fitAll(texts_), kLabelSizes[std::size(kLabelSizes) - 1]);
    }

    void MakeLegend()
    {
        const bool coloured = plan_.labels[0].size() <= kColours;
        for (std::size_t f = 0; f < plan_.roles.size(); ++f) {
            // When plots carry their full labels, only the colours of the first factor need a key.
            // With codes every factor is listed, and with neither codes nor colours the legend
            // stays empty.
            if (!codes_ && (f > 0 || !coloured))
                break;
            QString heading = Shown(plan_.names[f]);
            // The role is added only where the factor was given another name.
            if (plan_.names[f] != plan_.roles[f])
                heading += QStringLiteral(" (%1)").arg(Shown(plan_.roles[f]));
            if (f == 0 && coloured)
                heading = QStringLiteral("Colours: ") + heading;
            legend_.push_back({QColor(), heading, true});
            for (std::size_t level = 1; level <= plan_.labels[f].size(); ++level) {
                const QString label = Shown(plan_.labels[f][level - 1]);
                // Only the first factor colours the plots, so the levels of the others get an
                // invalid colour, which DrawLegend draws without a box.
                legend_.push_back({f == 0 && coloured ? QColor(kPalette[level - 1]) : QColor(),
                                   codes_ ? Code(f, static_cast<std::int32_t>(level)) + QStringLiteral(" = ") + label
                                          : label});
            }
        }
    }

    void DrawSubsamples(QPainter& painter, const QRectF& band, const QFont& font) const
    {
        const double box = band.width() / plan_.rowsPerPlot;
        painter.setFont(font);
        painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 0.5));
        // Partly transparent, so that the treatment's colour still shows through the band.
        painter.setBrush(QColor(255, 255, 255, 160));
        if (box < kMinSubsampleBox) {
            painter.drawRect(band);
            painter.setPen(Qt::black);
            painter.drawText(band, Qt::AlignCenter, QStringLiteral("%1 subsamples").arg(plan_.rowsPerPlot));
            return;
        }
        for (std::int32_t s = 0; s < plan_.rowsPerPlot; ++s) {
            const QRectF cell(band.left() + s * box, band.top(), box, band.height());
            painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 0.5));
            painter.drawRect(cell);
            painter.setPen(Qt::black);
            painter.drawText(cell, Qt::AlignCenter, QString::number(s + 1));
        }
    }

    const Plan& plan_;
    const PlanFacts& facts_;
    double cellWidth_, cellHeight_;
    bool gaps_ = false;
    double labelBand_ = 0;
    std::vector<std::int32_t> rowBlock_;
    std::vector<double> rowTop_;
    std::vector<QString> texts_;  // by plot
    int labelSize_ = 12;
    bool codes_ = false;
    std::vector<LegendEntry> legend_;
};

// The title stored in the PDF or SVG document itself; the one drawn on the map comes from
// TitleLines.
QString PictureTitle(const Plan& plan)
{
    return Shown(plan.title.empty() ? std::string(FindDesign(plan.design)->title) + " plan" : plan.title);
}

[[noreturn]] void TooLarge(const Plan& plan, std::int64_t width, std::int64_t height)
{
    throw PlanError("the map of " + std::to_string(plan.plots.size()) + " plots would be " + std::to_string(width) +
                    " x " + std::to_string(height) + " pixels, more than a map is drawn (" +
                    std::to_string(kMaxMapSide) + " a side, " + std::to_string(kMaxMapPixels) +
                    " in all): a PDF map tiles the field over pages");
}

// The picture's size before the layout is made, so that a field too large
// is refused before its labels are measured.
void CheckPictureSize(const Plan& plan, double scale)
{
    // An estimate made without measuring any text. It counts a block gap for every row and the
    // label band for every design, but neither title nor legend, so the callers check the measured
    // size as well. At the PNG scale of 3.125, 129 rows come to (76 + 129 * 74) * 3.125 = 30,069
    // pixels and are refused.
    const double width = (2 * kMargin + kBlockLabel + 2 * kEdge + plan.width * kCellWidth) * scale;
    const double height = (2 * kMargin + 2 * kEdge + plan.height * (kCellHeight + kBlockGap)) * scale;
    if (width > kMaxMapSide || height > kMaxMapSide || width * height > static_cast<double>(kMaxMapPixels))
        TooLarge(plan, static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
}

struct Picture {
    QSizeF size;
    double legendTop;
};

// The legend's top is the sum of what DrawPicture puts above it: margin, title, both bands of
// numbers, the grid and 8 px of space. The title and legend are measured at the inner width, the
// one they are drawn at.
Picture PictureOf(const MapLayout& layout)
{
    const Window whole = layout.Whole();
    const double width = std::max(kMinPictureWidth, 2 * kMargin + layout.Beside() + layout.GridWidth(whole));
    const double inner = width - 2 * kMargin;
    const double legendTop = kMargin + layout.TitleHeight(inner, {}) + 2 * kEdge + layout.GridHeight(whole) + 8;
    return {QSizeF(width, legendTop + layout.LegendHeight(inner) + kMargin), legendTop};
}

// Draws from the painter's origin in layout pixels and fills the background first. Any scaling is
// left to the caller, and the painter's state is restored at the end.
void DrawPicture(QPainter& painter, const MapLayout& layout)
{
    const Picture picture = PictureOf(layout);
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), picture.size), Qt::white);
    const double inner = picture.size.width() - 2 * kMargin;
    const double top = layout.DrawTitle(painter, QRectF(kMargin, kMargin, inner, 0), {});
    layout.DrawGrid(painter, QPointF(kMargin, top), layout.Whole());
    layout.DrawLegend(painter, kMargin, picture.legendTop, inner, 0, layout.LegendRowCount(inner));
    painter.restore();
}

// The names are matched exactly, in lower case; any other is an error, not taken as A4.
QPageSize PageSizeOf(const MapPaper& paper)
{
    if (paper.size == "a3")
        return QPageSize(QPageSize::A3);
    if (paper.size == "letter")
        return QPageSize(QPageSize::Letter);
    if (paper.size == "a4")
        return QPageSize(QPageSize::A4);
    throw PlanError("the paper is a4, a3 or letter, not " + paper.size);
}

// The field tiled over pages of the paper: whole plots on each page, row
// bands down the field and column bands across it, each page with the
// title block, its place in the field, and the legend where it is short
// (on pages of its own after the map where it is long).
QByteArray PdfMap(const Plan& plan, const MapPaper& paper)
{
    const QPageSize pageSize = PageSizeOf(paper);
    // Points are 72 to the inch and the layout's pixels 96, so A4 of 595 x 842 points is about 793
    // x 1123.
    QSizeF page = pageSize.sizePoints() * (96.0 / 72.0);
    if (paper.landscape)
        page.transpose();
    const QSizeF content = page - QSizeF(2 * kPageMargin, 2 * kPageMargin);
    const double width = content.width();

    // Plots made narrower where that brings the field onto the page's width
    // (the band beside the grid does not depend on the plots' size).
    const double gridWidth = width - MapLayout(plan, kCellWidth, kCellHeight).Beside();
    double cellWidth = kCellWidth;
    // On upright A4 a field in blocks has about 613 px for its plots. Seven columns need 784 but
    // fit at 87.6 px each; eight would fall below 84, so they keep the full 112 and are spread
    // over pages of five and three.
    if (plan.width * kCellWidth > gridWidth && plan.width * kMinCellWidth <= gridWidth)
        cellWidth = gridWidth / plan.width;
    // Measured once with the plots' full height, then again with the
    // height chosen, whose labels may need the codes and a longer legend.
    const MapLayout trial(plan, cellWidth, kCellHeight);
    // Longer than the line of an ordinary page, so that the height set aside for the title block
    // is enough when the real line is drawn.
    const QString pageLine = QStringLiteral("Page 9999 of 9999: rows 99999 to 99999, columns 99999 to 99999");
    const double titleHeight = trial.TitleHeight(width, pageLine);
    const double legendHeight = trial.LegendHeight(width);
    // Repeated on each page while it takes at most three tenths of the height; beyond that it
    // would crowd out the plots.
    bool legendOnEveryPage = legendHeight <= 0.3 * content.height();
    const double gridRoom =
        content.height() - titleHeight - 2 * kEdge - (legendOnEveryPage ? legendHeight + 8 : 0);
    // The tiling below puts at least one row on a page whatever the room, so a page without space
    // for even the shortest row is refused here.
    if (gridRoom < kMinCellHeight)
        throw PlanError("the map's title block and legend leave no room for the field on " + paper.size +
                        " paper: choose a larger paper");
    // Plots made shorter where that brings the whole field onto the page's height.
    double cellHeight = kCellHeight;
    if (trial.GridHeight(trial.Whole()) > gridRoom) {
        // The gaps keep their size and only the plots shrink. Twelve rows in four blocks need 768
        // + 30 = 798 px; with room for 720 each row becomes (720 - 30) / 12 = 57.5 high. Were the
        // result below 56, the plots would keep their full height and the field be tiled.
        const double gaps = trial.GridHeight(trial.Whole()) - plan.height * kCellHeight;
        const double fitted = (gridRoom - gaps) / plan.height;
        if (fitted >= kMinCellHeight)
            cellHeight = std::min(kCellHeight, fitted);
    }
    const MapLayout layout(plan, cellWidth, cellHeight);
    // The room for the grid was reckoned with the trial's legend. If shorter plots forced codes
    // and made the legend longer, it would no longer fit under the grid, so it moves to pages of
    // its own.
    if (layout.LegendHeight(width) > legendHeight)
        legendOnEveryPage = false;
    // The 0.001 makes up for rounding: where the plots were narrowed to fill the width exactly,
    // the quotient could come out just under the whole number and lose a column.
    const std::int32_t columnsPerPage =
        std::max<std::int32_t>(1, static_cast<std::int32_t>((gridWidth + 0.001) / cellWidth));
    std::vector<std::pair<std::int32_t, std::int32_t>> rowBands;
    // Takes rows while their height with gaps fits the room. A band starts with one row before
    // anything is compared, so the loop advances and ends.
    for (std::int32_t r0 = 0; r0 < plan.height;) {
        std::int32_t r1 = r0;
        while (r1 + 1 < plan.height && layout.RowBottom(r1 + 1) - layout.GridTop({r0, r0, 0, 0}) <= gridRoom)
            ++r1;
        rowBands.emplace_back(r0, r1);
        r0 = r1 + 1;
    }
    // Division rounded up: eight columns at five a page make (8 + 4) / 5 = 2 bands.
    const std::int32_t columnBands = (plan.width + columnsPerPage - 1) / columnsPerPage;
    const std::size_t legendRows = layout.LegendRowCount(width);
    // Legend pages: as many rows as fit below the title block.
    std::vector<std::pair<std::size_t, std::size_t>> legendPages;
    if (!legendOnEveryPage) {
        const auto rows = layout.LegendRows(width);
        std::size_t first = 0;
        double used = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // The second condition keeps a row taller than the page from closing an empty range;
            // it gets a page to itself.
            if (used + rows[r].second > content.height() - titleHeight && r > first) {
                legendPages.emplace_back(first, r);
                first = r;
                used = 0;
            }
            used += rows[r].second;
        }
        legendPages.emplace_back(first, rows.size());
    }
    const std::int64_t pages =
        static_cast<std::int64_t>(rowBands.size()) * columnBands + static_cast<std::int64_t>(legendPages.size());
    // Decided before the writer is opened, so that a refused map costs no drawing.
    if (pages > kMaxPages)
        throw PlanError("the map of " + std::to_string(plan.plots.size()) + " plots would take " +
                        std::to_string(pages) + " pages of " + paper.size + " paper, more than the " +
                        std::to_string(kMaxPages) + " a map is printed on: choose a larger paper, or go without a map");

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(PictureTitle(plan));
    writer.setCreator(QStringLiteral("Orvane"));
    writer.setPageSize(pageSize);
    writer.setPageOrientation(paper.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The margins are already part of the layout through kPageMargin, so the painter's origin has
    // to be the corner of the paper.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Makes one unit of the painter one layout pixel; at another resolution the positions would no
    // longer match the paper.
    writer.setResolution(96);
    QPainter painter(&writer);
    std::int64_t number = 0;
    auto next = [&] {
        // The writer starts on an open first page, so a new one is asked for from the second on.
        // The count is also the page number in the title, hence `next` must run before the line is
        // made.
        if (number++ > 0)
            writer.newPage();
    };
    for (const auto& [r0, r1] : rowBands)
        for (std::int32_t band = 0; band < columnBands; ++band) {
            next();
            // The last band stops at the edge of the field: with eight columns at five a page,
            // band 1 runs from column 5 to min(8, 10) - 1 = 7.
            const Window window{r0, r1, band * columnsPerPage, std::min(plan.width, (band + 1) * columnsPerPage) - 1};
            const QString line = QStringLiteral("Page %1 of %2: rows %3 to %4, columns %5 to %6")
                                     .arg(number)
                                     .arg(pages)
                                     .arg(window.row0 + 1)
                                     .arg(window.row1 + 1)
                                     .arg(window.column0 + 1)
                                     .arg(window.column1 + 1);
            const double top = layout.DrawTitle(painter, QRectF(kPageMargin, kPageMargin, width, 0), line);
            layout.DrawGrid(painter, QPointF(kPageMargin, top), window);
            if (legendOnEveryPage)
                layout.DrawLegend(painter, kPageMargin, top + 2 * kEdge + layout.GridHeight(window) + 8, width, 0,
                                  legendRows);
        }
    for (const auto& [first, last] : legendPages) {
        next();
        const QString line = QStringLiteral("Page %1 of %2: the legend").arg(number).arg(pages);
        const double top = layout.DrawTitle(painter, QRectF(kPageMargin, kPageMargin, width, 0), line);
        layout.DrawLegend(painter, kPageMargin, top, width, first, last);
    }
    // Ending the painter completes the document in the buffer; the bytes returned before that
    // would lack its end.
    painter.end();
    return bytes;
}

}  // namespace

// Case does not matter, and a path with another ending or none gives an SVG.
MapFormat MapFormatOf(const std::string& path)
{
    const QString lower = QString::fromStdString(path).toLower();
    if (lower.endsWith(QLatin1String(".pdf")))
        return MapFormat::Pdf;
    if (lower.endsWith(QLatin1String(".png")))
        return MapFormat::Png;
    return MapFormat::Svg;
}

// The size in pixels that DrawMap fills, rounded to whole ones. Throws PlanError for a map too
// large, first by the estimate and then by the measured layout, whose title and legend add to the
// height.
QSize MapSize(const Plan& plan)
{
    CheckPictureSize(plan, 1);
    const QSizeF size = PictureOf(MapLayout(plan, kCellWidth, kCellHeight)).size;
    if (size.width() > kMaxMapSide || size.height() > kMaxMapSide ||
        size.width() * size.height() > static_cast<double>(kMaxMapPixels))
        TooLarge(plan, static_cast<std::int64_t>(size.width()), static_cast<std::int64_t>(size.height()));
    return size.toSize();
}

// Checks no size itself: a caller that needs the limits calls MapSize first. Needs a running
// QGuiApplication for its fonts.
void DrawMap(QPainter& painter, const Plan& plan)
{
    DrawPicture(painter, MapLayout(plan, kCellWidth, kCellHeight));
}

// The paper matters to the PDF alone. Errors in the plan's size or paper come out as PlanError
// before anything is returned.
QByteArray MapBytes(const Plan& plan, MapFormat format, const MapPaper& paper)
{
    if (format == MapFormat::Pdf)
        return PdfMap(plan, paper);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == MapFormat::Png) {
        // 300 / 96 = 3.125 image pixels to one layout pixel, so the size limits are reached by a
        // field much smaller than for an SVG.
        const double scale = kPngDpi / 96.0;
        CheckPictureSize(plan, scale);
        const MapLayout layout(plan, kCellWidth, kCellHeight);
        const QSizeF size = PictureOf(layout).size * scale;
        if (size.width() > kMaxMapSide || size.height() > kMaxMapSide ||
            size.width() * size.height() > static_cast<double>(kMaxMapPixels))
            TooLarge(plan, static_cast<std::int64_t>(size.width()), static_cast<std::int64_t>(size.height()));
        // The image starts with undefined contents; the white ground that DrawPicture fills first
        // covers it.
        QImage image(size.toSize(), QImage::Format_RGB32);
        // Qt reports a failed allocation by a null image, not by an exception.
        if (image.isNull())
            throw PlanError("not enough memory for a map of " + std::to_string(image.width()) + " x " +
                            std::to_string(image.height()) + " pixels");
        // 300 dots per inch over 0.0254 m is 11,811 per metre. It tells programs the printed size;
        // the drawing does not depend on it, as the fonts are set in pixels.
        const int dotsPerMeter = static_cast<int>(kPngDpi / 0.0254 + 0.5);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The layout stays in its 96-dot pixels and the painter enlarges it, so the PNG has the
        // same line breaks and labels as measured.
        painter.scale(scale, scale);
        DrawPicture(painter, layout);
        painter.end();
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Measured by a layout of its own; DrawMap makes another from the same plan and plot size, so
    // the two agree.
    const QSize size = MapSize(plan);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(96);
    // The generator writes the title into the XML as it is given.
    generator.setTitle(PictureTitle(plan).toHtmlEscaped());
    QPainter painter(&generator);
    DrawMap(painter, plan);
    // The generator finishes its output when the painter ends, which must be before the bytes are
    // returned.
    painter.end();
    return bytes;
}

std::string MapFileBytes(const Plan& plan, const std::string& path, const MapPaper& paper)
{
    // Declared outside the condition so that it lives until the map has been drawn. When the
    // caller already has an application this stays empty, and that one is used and left alone.
    std::unique_ptr<QGuiApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        // Lets the map be made on a machine without a display, while a platform set by the user is
        // kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps references to argc and argv for as long as the application lives, so they must
        // not be temporaries.
        static int argc = 1;
        static char name[] = "orvane";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    const QByteArray bytes = MapBytes(plan, MapFormatOf(path), paper);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void SaveMap(const Plan& plan, const std::string& path, std::span<const std::string> kept, const MapPaper& paper)
{
    // The bytes are complete before the writing starts, so a plan that is refused with PlanError
    // does not touch the path.
    WriteWholeFile(path, MapFileBytes(plan, path, paper), kept);
}

}  // namespace orvane::planning
