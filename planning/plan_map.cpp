/*
 * Lays the plots of a plan out as a grid of coloured rectangles and renders it to SVG, PDF or PNG.
 * SaveMap picks the format from the path, MapBytes sets up a paint device for that format, and
 * DrawMap paints the same picture on whichever device it is given. MapSize and PlotRect share the
 * layout constants and must agree: the first sizes the page, the second places each plot on it.
 * Outlines and block labels are not computed separately but gathered from the plot rectangles by
 * Groups.
 */
#include "planning/plan_map.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <algorithm>
#include <map>
#include <memory>

#include "designs/catalogue.h"
#include "stats/output_file.h"

namespace orvane::planning {
namespace {

constexpr int kPlotWidth = 96;
constexpr int kPlotHeight = 52;
constexpr int kMargin = 16;
constexpr int kTitleHeight = 28;
constexpr int kBlockLabelWidth = 72;  // none where there are no blocks or rows to name
constexpr int kBlockGap = 10;
constexpr int kMinMapWidth = 420;
// A PNG of more pixels would take more memory than a desktop spares for it.
constexpr std::int64_t kMaxMapPixels = 64'000'000;
// Stops long narrow maps that the pixel total alone would let through: 500 x 100,000 is only 50
// million pixels.
constexpr int kMaxMapSide = 30'000;

// A Latin square counts its rows as blocks, so the block count alone is not enough: its rows must
// touch to form one square.
bool GapsBetweenBlocks(const Plan& plan)
{
    return plan.blocks > 0 && plan.design != "latin-square";
}

// The plot's rectangle; blocks stacked down the page, a gap between them.
int LabelWidth(const Plan& plan)
{
    return plan.blocks > 0 ? kBlockLabelWidth : 0;
}

// Plot x 2, y 2 in block 3 has its left edge at 16 + 72 + 2 * 96 = 280 and its top at 16 + 28 + 2
// * 52 + 2 * 10 = 168. The gap is added to y, which counts plots only.
QRectF PlotRect(const Plan& plan, const Plot& plot)
{
    const int gaps = GapsBetweenBlocks(plan) ? plot.block - 1 : 0;
    return QRectF(kMargin + LabelWidth(plan) + plot.x * kPlotWidth,
                  kMargin + kTitleHeight + plot.y * kPlotHeight + gaps * kBlockGap, kPlotWidth, kPlotHeight);
}

// Light colours, one for each level of the first factor, told apart in grey too.
QColor LevelColour(std::int32_t level)
{
    static const QColor palette[] = {QColor(0xcf, 0xe2, 0xf3), QColor(0xfc, 0xe5, 0xcd), QColor(0xd9, 0xea, 0xd3),
                                     QColor(0xf4, 0xcc, 0xcc), QColor(0xe1, 0xd5, 0xe7), QColor(0xff, 0xf2, 0xcc),
                                     QColor(0xd0, 0xe0, 0xe3), QColor(0xea, 0xd1, 0xdc)};
    // Levels start from 1 and the eight colours repeat: level 9 has the colour of level 1.
    return palette[static_cast<std::size_t>(level - 1) % std::size(palette)];
}

// The rectangles around each group of plots that share a key.
template <typename Key>
std::map<Key, QRectF> Groups(const Plan& plan, Key (*key)(const Plot&))
{
    std::map<Key, QRectF> groups;
    for (const Plot& plot : plan.plots) {
        const QRectF rect = PlotRect(plan, plot);
        // The first plot of a key sets the rectangle and later ones stretch it. The result is a
        // bounding box, so it fits the group only where its plots lie together.
        auto [at, fresh] = groups.emplace(key(plot), rect);
        if (!fresh)
            at->second = at->second.united(rect);
    }
    return groups;
}

// Key is deduced from a function pointer, which a lambda does not match by itself; hence the unary
// plus on the lambdas passed in.
template <typename Key>
void Outline(QPainter& painter, const Plan& plan, Key (*key)(const Plot&), qreal width)
{
    painter.setPen(QPen(Qt::black, width));
    painter.setBrush(Qt::NoBrush);
    for (const auto& [group, rect] : Groups(plan, key))
        painter.drawRect(rect);
}

}  // namespace

MapFormat MapFormatOf(const std::string& path)
{
    const QString lower = QString::fromStdString(path).toLower();
    if (lower.endsWith(QLatin1String(".pdf")))
        return MapFormat::Pdf;
    if (lower.endsWith(QLatin1String(".png")))
        return MapFormat::Png;
    return MapFormat::Svg;
}

QSize MapSize(const Plan& plan)
{
    // Four blocks, each one row of six plots, give 2 * 16 + 72 + 6 * 96 = 680 wide and 2 * 16 + 28
    // + 4 * 52 + 3 * 10 = 298 high. The sums are in 64 bits so that a huge field reaches the check
    // below instead of overflowing int.
    const std::int64_t gaps = GapsBetweenBlocks(plan) ? plan.blocks - 1 : 0;
    // Room for the title above a narrow field.
    const std::int64_t width = std::max<std::int64_t>(
        kMinMapWidth, 2 * kMargin + LabelWidth(plan) + static_cast<std::int64_t>(plan.width) * kPlotWidth);
    const std::int64_t height =
        2 * kMargin + kTitleHeight + static_cast<std::int64_t>(plan.height) * kPlotHeight + gaps * kBlockGap;
    if (width > kMaxMapSide || height > kMaxMapSide || width * height > kMaxMapPixels)
        throw PlanError("the map of " + std::to_string(plan.plots.size()) + " plots would be " +
                        std::to_string(width) + " x " + std::to_string(height) + " pixels, more than a map is drawn (" +
                        std::to_string(kMaxMapSide) + " a side, " + std::to_string(kMaxMapPixels) +
                        " in all): the book holds the plan");
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

void DrawMap(QPainter& painter, const Plan& plan)
{
    // Comes before save(), so a field too large throws with the painter's state untouched.
    const QSize size = MapSize(plan);
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    const DesignInfo* info = FindDesign(plan.design);
    const QString title = QString::fromStdString(std::string(info->title) + ", seed " + std::to_string(plan.seed));
    painter.setPen(Qt::black);
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(14);
    painter.setFont(bold);
    painter.drawText(QRectF(kMargin, kMargin, size.width() - 2 * kMargin, kTitleHeight - 6),
                     Qt::AlignLeft | Qt::AlignVCenter, title);

    // Measures the regular font, the one the treatment text is drawn in; text wider than the 88
    // pixels inside the plot is cut with an ellipsis.
    const QFontMetrics metrics(font);
    QFont numberFont = font;
    numberFont.setBold(true);
    for (const Plot& plot : plan.plots) {
        const QRectF rect = PlotRect(plan, plot);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.75));
        painter.setBrush(LevelColour(plot.levels[0]));
        painter.drawRect(rect);
        painter.setPen(Qt::black);
        painter.setFont(numberFont);
        const QRectF inner = rect.adjusted(4, 3, -4, -3);
        painter.drawText(inner, Qt::AlignTop | Qt::AlignHCenter, QString::number(plot.number));
        painter.setFont(font);
        const QString text = metrics.elidedText(QString::fromStdString(PlotText(plan, plot)), Qt::ElideRight,
                                                static_cast<int>(inner.width()));
        painter.drawText(inner, Qt::AlignBottom | Qt::AlignHCenter, text);
    }

    // Outlines follow the plots, whose fills would otherwise cover them. The block is part of the
    // key so that equal unit numbers in two blocks do not merge into one rectangle.
    if (plan.design == "split" || plan.design == "split-split")
        Outline(painter, plan, +[](const Plot& p) { return std::pair(p.block, p.unit); }, 2.0);
    if (plan.design == "split-split")
        Outline(painter, plan, +[](const Plot& p) { return std::tuple(p.block, p.unit, p.subUnit); }, 1.25);
    if (plan.design == "strip") {
        // One strip runs along each field row; the other runs down a column but stops at the
        // block's edge, so it does not cross the gap.
        Outline(painter, plan, +[](const Plot& p) { return p.y; }, 2.0);
        Outline(painter, plan, +[](const Plot& p) { return std::pair(p.block, p.x); }, 2.0);
    }
    if (plan.blocks > 0) {
        const bool rows = plan.design == "latin-square";
        if (!rows)
            Outline(painter, plan, +[](const Plot& p) { return p.block; }, 3.0);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (const auto& [block, rect] : Groups(plan, +[](const Plot& p) { return p.block; })) {
            const QRectF label(kMargin, rect.top(), kBlockLabelWidth - 8, rect.height());
            painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromLatin1(rows ? "Row %1" : "Block %1").arg(block));
        }
        if (rows) {
            // A constant key puts every plot in one group, which gives the border of the whole
            // square.
            painter.setPen(QPen(Qt::black, 3.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(Groups(plan, +[](const Plot&) { return 0; }).at(0));
        }
    }
    painter.restore();
}

QByteArray MapBytes(const Plan& plan, MapFormat format)
{
    const QSize size = MapSize(plan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const DesignInfo* info = FindDesign(plan.design);
    const QString title = QString::fromStdString(std::string(info->title) + " plan");
    switch (format) {
    case MapFormat::Png: {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull())
            throw PlanError("not enough memory for a map of " + std::to_string(size.width()) + " x " +
                            std::to_string(size.height()) + " pixels");
        // A new QImage has undefined pixels; the white fill in DrawMap covers them all.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawMap(painter, plan);
        // The painter has to let go of the image before it is saved.
        painter.end();
        image.save(&buffer, "PNG");
        break;
    }
    case MapFormat::Pdf: {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Orvane"));
        // Page sizes are in points, 72 to the inch: 680 pixels become 510 points. With no margins
        // and a resolution of 96, one painter unit is again one map pixel.
        writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(96);
        QPainter painter(&writer);
        DrawMap(painter, plan);
        break;
    }
    case MapFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(96);
        // The generator writes the title into the XML as it is given.
        generator.setTitle(title.toHtmlEscaped());
        // Declared after the generator and so destroyed first, which completes the document in the
        // buffer before the bytes are returned; the PDF case relies on the same order.
        QPainter painter(&generator);
        DrawMap(painter, plan);
        break;
    }
    }
    return bytes;
}

void SaveMap(const Plan& plan, const std::string& path, std::span<const std::string> kept)
{
    std::unique_ptr<QGuiApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        // The platform is chosen when the application is constructed, so this must be set first. A
        // value already in the environment wins.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv, which must outlive it; hence static.
        static int argc = 1;
        static char name[] = "orvane";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
    // The map is rendered whole in memory first, so a PlanError leaves the file at the path
    // untouched.
    const QByteArray bytes = MapBytes(plan, MapFormatOf(path));
    WriteWholeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), kept);
}

}  // namespace orvane::planning
