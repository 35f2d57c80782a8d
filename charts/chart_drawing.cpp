#include "charts/chart_drawing.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGuiApplication>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "stats/shown_text.h"

namespace orvane::charts {
namespace {

constexpr int kAllLabelsFlat = 15;     // more levels than this: labels stand upright
constexpr int kMostLabels = 30;        // more levels than this: every k-th label, so none overlap
constexpr int kThinnedLabels = 20;     // Qt cuts labels short once they stand closer than about 25 pixels
constexpr int kMostLegendLines = 20;   // more lines than this cannot be told apart by a legend
constexpr int kLongestLabel = 24;      // characters; longer labels are cut short with an ellipsis
constexpr std::size_t kScatterCells = 200;  // cells of about half a marker at the size charts are drawn
constexpr qreal kMarkerSize = 7;
const QColor kInk{0x20, 0x20, 0x20};
const QColor kPointColour{0x1f, 0x4e, 0x9a};
// Okabe and Ito's colours, which readers with any common colour blindness
// tell apart, for lines and for the second kind of point of a biplot.
const std::array<QColor, 8> kColours{QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00), QColor(0x00, 0x9E, 0x73),
                                     QColor(0xCC, 0x79, 0xA7), QColor(0xE6, 0x9F, 0x00), QColor(0x56, 0xB4, 0xE9),
                                     QColor(0x00, 0x00, 0x00), QColor(0xF0, 0xE4, 0x42)};
const std::array<Qt::PenStyle, 4> kStyles{Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
const QColor kEnvironmentColour = kColours[1];

QFont ChartFont(qreal points, bool bold = false)
{
    QFont font = QGuiApplication::font();
    // Families that browsers and office programs showing an SVG or a
    // document have (SVG files name the same list, chart_export.cpp).
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial"), QStringLiteral("Helvetica")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Labels are the data's: control characters show as their escapes, which
// also keeps an SVG well-formed XML.
QString Plain(const std::string& text)
{
    return QString::fromStdString(ShownText(text));
}

// Qt Charts reads its titles, axis labels and legend names as rich text: a
// label's "<" or "&" is shown, not read as markup.
QString Text(const std::string& text)
{
    return Plain(text).toHtmlEscaped();
}

void PlainLook(QChart* chart, const QString& title)
{
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTheme(QChart::ChartThemeLight);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setTitle(title);
    chart->setTitleFont(ChartFont(11, true));
    chart->setTitleBrush(kInk);
    chart->legend()->setFont(ChartFont(9));
    chart->legend()->setVisible(false);
}

void StyleAxis(QAbstractAxis* axis, const QString& title)
{
    axis->setTitleText(title);
    axis->setTitleFont(ChartFont(10, true));
    axis->setTitleBrush(kInk);
    axis->setLabelsFont(ChartFont(9));
    axis->setLabelsBrush(kInk);
    axis->setLinePenColor(kInk);
    axis->setGridLineColor(QColor(0xdd, 0xdd, 0xdd));
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving about five ticks over a span.
struct TickStep {
    double step;
    int decimals;
};

TickStep StepFor(double span)
{
    const double rough = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double mantissa : {1.0, 2.0, 2.5, 5.0}) {
        if (mantissa * power >= rough) {
            step = mantissa * power;
            break;
        }
    }
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9))) +
                         (std::abs(step / power - 2.5) < 1e-9 ? 1 : 0);
    return {step, decimals};
}

// Ticks at the multiples of the step from `first` to `last`, labelled from
// the multiple itself, so that the tick at zero reads "0", never "-0.00".
void AppendTicks(QCategoryAxis* axis, TickStep tick, long long first, long long last)
{
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
    axis->setStartValue(static_cast<double>(first - 1) * tick.step);
    for (long long k = first; k <= last; ++k) {
        QString label = QString::number(static_cast<double>(k) * tick.step, 'f', tick.decimals);
        if (k == 0)
            label = QString::number(0.0, 'f', tick.decimals);
        axis->append(label, static_cast<double>(k) * tick.step);
    }
}

// Ticks at whole multiples of a step, about five over the range, the range
// running from tick to tick.
QCategoryAxis* ValueAxis(const QString& title, double low, double high, double roomAbove = 0.05)
{
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    double span = high - low;
    if (span <= 0)
        span = std::max(1.0, std::abs(high));
    const double from = low - 0.05 * span, to = high + roomAbove * span;
    const TickStep tick = StepFor(to - from);
    const auto first = static_cast<long long>(std::floor(from / tick.step + 1e-9));
    const auto last = static_cast<long long>(std::ceil(to / tick.step - 1e-9));
    auto* axis = new QCategoryAxis;
    StyleAxis(axis, title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(static_cast<double>(first) * tick.step, static_cast<double>(last) * tick.step);
    AppendTicks(axis, tick, first, last);
    return axis;
}

// The range exactly [low, high] with ticks at the step's multiples within it.
void SetExactRange(QCategoryAxis* axis, double low, double high)
{
    const TickStep tick = StepFor(high - low);
    axis->setRange(low, high);
    AppendTicks(axis, tick, static_cast<long long>(std::ceil(low / tick.step - 1e-9)),
                static_cast<long long>(std::floor(high / tick.step + 1e-9)));
}

// The room a level has along the axis of a chart of kChartSize, less the
// axis labels and margins about it; before the layout, for sizing marks.
double EstimatedSpacing(std::size_t levels)
{
    return (kChartSize.width() - 110.0) / static_cast<double>(std::max<std::size_t>(levels, 1));
}

// Upright, a label's breadth along the axis is its font's height, which
// differs between families (Noto Sans stands a fifth taller than DejaVu
// Sans), and Qt Charts cuts a label short once that breadth and its margins
// pass the room between labels: the size shrinks to fit, down to one still
// read easily, and beyond that fewer levels are labelled.
constexpr qreal kLabelMargins = 10;
constexpr qreal kSmallestUprightPoints = 6;

QFont UprightLabelFont(double spacing)
{
    QFont font = ChartFont(8);
    while (font.pointSizeF() > kSmallestUprightPoints && QFontMetricsF(font).height() + kLabelMargins > spacing)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    return font;
}

// Levels stand at 0, 1, ...; labels may repeat, which a category axis does
// not allow, so repeats are told apart by invisible zero-width spaces.
QCategoryAxis* LevelAxis(const QString& title, const std::vector<std::string>& labels)
{
    auto* axis = new QCategoryAxis;
    StyleAxis(axis, title);
    axis->setGridLineVisible(false);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int count = static_cast<int>(labels.size());
    axis->setRange(-0.5, std::max(count, 1) - 0.5);
    std::size_t longest = 0;
    for (const std::string& label : labels)
        longest = std::max(longest, label.size());
    // About 90 characters lie flat across the chart.
    const bool upright = count > kAllLabelsFlat || longest * static_cast<std::size_t>(count) > 90;
    int step = count <= kMostLabels ? 1 : (count + kThinnedLabels - 1) / kThinnedLabels;
    if (upright) {
        const double spacing = EstimatedSpacing(static_cast<std::size_t>(count));
        const QFont font = UprightLabelFont(spacing);
        axis->setLabelsAngle(-90);
        axis->setLabelsFont(font);
        while (step < count && step * spacing < QFontMetricsF(font).height() + kLabelMargins)
            ++step;
    }
    // A tick stands where a category begins: the first begins a step before
    // its label, outside the axis, so that every tick marks a labelled level.
    axis->setStartValue(-step);
    QSet<QString> used;
    for (int i = 0; i < count; i += step) {
        QString label = Plain(labels[static_cast<std::size_t>(i)]);
        if (label.size() > kLongestLabel)
            label = label.left(kLongestLabel - 1) + QChar(0x2026);
        label = label.toHtmlEscaped();
        while (used.contains(label))
            label += QChar(0x200b);
        used.insert(label);
        axis->append(label, i);
    }
    return axis;
}

// The affine map from values to the chart's coordinates, taken from two
// points: the axes are linear, and one map per paint keeps a million points fast.
struct ValueMap {
    QPointF origin, scale;

    ValueMap(QChart* chart, QAbstractSeries* series)
    {
        const QPointF a = chart->mapToPosition(QPointF(0, 0), series);
        const QPointF b = chart->mapToPosition(QPointF(1, 1), series);
        origin = a;
        scale = b - a;
    }
    QPointF operator()(double x, double y) const
    {
        return {origin.x() + x * scale.x(), origin.y() + y * scale.y()};
    }
};

// Drawn over a chart's plot area, kept in place as the plot area moves.
class PlotOverlay : public QGraphicsItem {
public:
    PlotOverlay(QChart* chart, QAbstractSeries* anchor) : QGraphicsItem(chart), chart_(chart), anchor_(anchor)
    {
        setZValue(10);
        QObject::connect(chart, &QChart::plotAreaChanged, chart, [this] {
            prepareGeometryChange();
            update();
        });
    }

    QRectF boundingRect() const override { return chart_->plotArea().adjusted(-4, -40, 4, 4); }

protected:
    ValueMap Map() const { return ValueMap(chart_, anchor_); }
    QRectF Plot() const { return chart_->plotArea(); }

private:
    QChart* chart_;
    QAbstractSeries* anchor_;
};

// The overlays paint straight onto the target device, whose resolution a
// point size would follow (a 300-dpi image makes 9 points three times the
// pixels Qt Charts' own labels have); in the scene's pixels they stay the
// size of the axis text in every format.
constexpr int kAxisTextPixels = 12;  // 9 points at 96 dots per inch

QFont LetterFont()
{
    QFont font = ChartFont(9);
    font.setPixelSize(kAxisTextPixels);
    return font;
}

// Error bars and the letter display of a means chart.
class BarsAndLetters final : public PlotOverlay {
public:
    BarsAndLetters(QChart* chart, QAbstractSeries* anchor, const MeansChartData& data, const DrawOptions& options,
                   bool letters)
        : PlotOverlay(chart, anchor), means_(data.means), bars_(data.Bars(options.bars))
    {
        if (letters)
            letters_ = data.Letters(options.letters);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ValueMap map = Map();
        const double spacing = std::abs(map.scale.x());
        const qreal cap = std::clamp(spacing * 0.25, 0.5, 6.0);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(kInk, spacing < 4 ? 0.5 : 1.2));
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            if (!std::isfinite(bars_[i].lower) || !std::isfinite(bars_[i].upper))
                continue;
            const QPointF low = map(static_cast<double>(i), bars_[i].lower);
            const QPointF high = map(static_cast<double>(i), bars_[i].upper);
            painter->drawLine(low, high);
            painter->drawLine(low - QPointF(cap, 0), low + QPointF(cap, 0));
            painter->drawLine(high - QPointF(cap, 0), high + QPointF(cap, 0));
        }
        PaintLetters(painter, map, spacing);
    }

private:
    // Above the bar's upper end or, without a bar, above the mean. Where the
    // levels stand too close for the letters to lie flat they stand upright,
    // smaller, and no taller than the room up to the top of the plot.
    void PaintLetters(QPainter* painter, const ValueMap& map, double spacing)
    {
        const QFont normal = LetterFont();
        const QFontMetricsF metrics(normal);
        painter->setPen(kInk);
        for (std::size_t i = 0; i < letters_.size() && i < means_.size(); ++i) {
            const QString text = Plain(letters_[i]);
            const double top = i < bars_.size() && std::isfinite(bars_[i].upper) ? std::max(bars_[i].upper, means_[i])
                                                                                 : means_[i];
            if (text.isEmpty() || !std::isfinite(top))
                continue;
            const QPointF at = map(static_cast<double>(i), top) - QPointF(0, 4);
            const qreal width = metrics.horizontalAdvance(text);
            if (width <= spacing * 0.95) {
                painter->setFont(normal);
                painter->drawText(QPointF(at.x() - width / 2, at.y() - metrics.descent()), text);
                continue;
            }
            QFont small = normal;
            qreal pixels = std::min(metrics.height(), spacing * 0.9);
            small.setPixelSize(std::max(1, static_cast<int>(pixels)));
            const qreal length = QFontMetricsF(small).horizontalAdvance(text);
            const qreal room = at.y() - Plot().top();
            if (length > room && room > 0) {
                pixels *= room / length;
                small.setPixelSize(std::max(1, static_cast<int>(pixels)));
            }
            painter->setFont(small);
            const QFontMetricsF smallMetrics(small);
            painter->save();
            painter->translate(at.x() + smallMetrics.ascent() / 2 - smallMetrics.descent(), at.y());
            painter->rotate(-90);
            painter->drawText(QPointF(0, 0), text);
            painter->restore();
        }
    }

    std::vector<double> means_;
    std::vector<BarEnds> bars_;
    std::vector<std::string> letters_;
};

// Points of a scatter, one for each distinct spot of the plot.
class Points final : public PlotOverlay {
public:
    Points(QChart* chart, QAbstractSeries* anchor, const std::vector<double>& x, const std::vector<double>& y)
        : PlotOverlay(chart, anchor)
    {
        for (const std::size_t i : DistinctPoints(x, y, kScatterCells))
            points_.emplace_back(x[i], y[i]);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ValueMap map = Map();
        painter->setClipRect(Plot().adjusted(-kMarkerSize, -kMarkerSize, kMarkerSize, kMarkerSize));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(kPointColour, 1));
        painter->setBrush(QColor(0x1f, 0x4e, 0x9a, 0x60));
        const qreal radius = kMarkerSize / 2 - 0.5;
        for (const QPointF& point : points_)
            painter->drawEllipse(map(point.x(), point.y()), radius, radius);
    }

private:
    std::vector<QPointF> points_;
};

std::pair<double, double> Range(const std::vector<double>& values)
{
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (const double value : values) {
        if (std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    return {low, high};
}

QString BarsName(ErrorBar bars)
{
    switch (bars) {
    case ErrorBar::ConfidenceInterval:
        return QStringLiteral("95 % confidence interval");
    case ErrorBar::StandardDeviation:
        return QStringLiteral("standard deviation");
    case ErrorBar::StandardError:
        break;
    }
    return QStringLiteral("standard error");
}

QLineSeries* Line(QChart* chart, QPointF from, QPointF to, const QColor& colour, Qt::PenStyle style)
{
    auto* line = new QLineSeries;
    line->append(from);
    line->append(to);
    line->setPen(QPen(colour, 1.2, style));
    chart->addSeries(line);
    return line;
}

void Attach(QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y)
{
    series->attachAxis(x);
    series->attachAxis(y);
}

// Letters smaller than this many pixels cannot be read even on paper.
constexpr double kSmallestLetters = 3;

QChart* MeansChartOf(const MeansChartData& data, const DrawOptions& options)
{
    auto* chart = new QChart;
    const std::vector<std::string>& letters = data.Letters(options.letters);
    const double spacing = EstimatedSpacing(data.means.size());
    const bool drawLetters = !letters.empty() && spacing * 0.9 >= kSmallestLetters;
    QString title = Text(data.response) + QStringLiteral(" by ") + Text(data.factor) + QStringLiteral(": ") + Text(data.estimates) + QStringLiteral(" ± ") +
                    BarsName(options.bars);
    const QString test = options.letters == LetterTest::Tukey ? QStringLiteral("Tukey's HSD") : QStringLiteral("LSD");
    if (drawLetters)
        title += QStringLiteral(", letters by ") + test;
    else if (!letters.empty())
        title += QStringLiteral(", letters (") + test + QStringLiteral(") in the table of means");
    PlainLook(chart, title);

    auto* means = new QScatterSeries;
    means->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    means->setMarkerSize(std::clamp(spacing * 0.7, 2.0, kMarkerSize + 1));
    means->setColor(kPointColour);
    means->setBorderColor(kPointColour);
    for (std::size_t i = 0; i < data.means.size(); ++i) {
        if (std::isfinite(data.means[i]))
            means->append(static_cast<double>(i), data.means[i]);
    }
    chart->addSeries(means);

    std::vector<double> ends = data.means;
    for (const BarEnds& bar : data.Bars(options.bars)) {
        ends.push_back(bar.lower);
        ends.push_back(bar.upper);
    }
    // Room above the highest bar for the tallest letters, upright where they
    // do not fit flat: a share r of the data's span, with the axis at 1.1 + r spans.
    double room = 0.05;
    if (drawLetters) {
        const QFontMetricsF metrics(LetterFont());
        qreal tallest = metrics.height();
        for (const std::string& text : letters) {
            const qreal width = metrics.horizontalAdvance(Plain(text));
            if (width > spacing * 0.95)
                tallest = std::max(tallest, width * std::min(1.0, spacing * 0.9 / metrics.height()));
        }
        const double plotHeight = kChartSize.height() - 150.0;
        const double needed = std::min(tallest + 8, plotHeight / 2);
        room = 1.1 * needed / (plotHeight - needed);
    }
    const auto [low, high] = Range(ends);
    QAbstractAxis* x = LevelAxis(Text(data.factor), data.labels);
    QAbstractAxis* y = ValueAxis(Text(data.response), low, high, room);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    Attach(means, x, y);
    new BarsAndLetters(chart, means, data, options, drawLetters);
    return chart;
}

QChart* InteractionChartOf(const InteractionChartData& given, const DrawOptions& options)
{
    const InteractionChartData data = options.swapInteraction ? given.Swapped() : given;
    auto* chart = new QChart;
    PlainLook(chart, QStringLiteral("Cell means of %1: %2 by %3")
                         .arg(Text(data.response), Text(data.axisFactor), Text(data.lineFactor)));
    // A line type and a marker of its own for each line, so that a grey
    // print tells them apart too.
    static const std::array<QScatterSeries::MarkerShape, 5> kMarkers{
        QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle, QScatterSeries::MarkerShapeTriangle,
        QScatterSeries::MarkerShapeStar, QScatterSeries::MarkerShapePentagon};
    std::vector<double> all;
    std::vector<QXYSeries*> lines;
    for (std::size_t line = 0; line < data.mean.size(); ++line) {
        const QColor colour = kColours[line % kColours.size()];
        auto* series = new QLineSeries;
        series->setName(Text(data.lineFactor) + QStringLiteral(" ") +
                        Text(line < data.lineLabels.size() ? data.lineLabels[line] : std::string()));
        for (std::size_t point = 0; point < data.mean[line].size(); ++point) {
            series->append(static_cast<double>(point), data.mean[line][point]);
            all.push_back(data.mean[line][point]);
        }
        chart->addSeries(series);
        series->setPen(QPen(colour, 1.6, kStyles[line % kStyles.size()]));
        lines.push_back(series);
        if (data.mean[line].size() <= 200) {
            auto* markers = new QScatterSeries;
            markers->setMarkerShape(kMarkers[line % kMarkers.size()]);
            markers->setMarkerSize(kMarkerSize + 1);
            markers->setColor(colour);
            markers->setBorderColor(colour);
            markers->append(series->points());
            chart->addSeries(markers);
            lines.push_back(markers);
        }
    }
    const auto [low, high] = Range(all);
    QAbstractAxis* x = LevelAxis(Text(data.axisFactor), data.axisLabels);
    QAbstractAxis* y = ValueAxis(Text(data.response), low, high);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QXYSeries* series : lines) {
        Attach(series, x, y);
        if (series->type() == QAbstractSeries::SeriesTypeScatter)
            chart->legend()->markers(series).front()->setVisible(false);
    }
    if (data.mean.size() <= kMostLegendLines) {
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    }
    return chart;
}

QChart* ResidualChartOf(const ResidualChartData& data)
{
    auto* chart = new QChart;
    PlainLook(chart, QStringLiteral("Residuals against fitted values"));
    const auto [xLow, xHigh] = Range(data.fitted);
    const auto [yLow, yHigh] = Range(data.residuals);
    QCategoryAxis* x = ValueAxis(QStringLiteral("Fitted ") + Text(data.response), xLow, xHigh);
    QCategoryAxis* y = ValueAxis(QStringLiteral("Residual"), std::min(yLow, 0.0), std::max(yHigh, 0.0));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    QLineSeries* zero = Line(chart, {x->min(), 0}, {x->max(), 0}, QColor(0x80, 0x80, 0x80), Qt::DashLine);
    Attach(zero, x, y);
    new Points(chart, zero, data.fitted, data.residuals);
    return chart;
}

QChart* QqChartOf(const QqChartData& data)
{
    auto* chart = new QChart;
    PlainLook(chart, QStringLiteral("Normal Q-Q plot of the residuals"));
    const auto [xLow, xHigh] = Range(data.theoretical);
    const auto [yLow, yHigh] = Range(data.sample);
    QCategoryAxis* x = ValueAxis(QStringLiteral("Theoretical normal quantile"), xLow, xHigh);
    QCategoryAxis* y = ValueAxis(QStringLiteral("Residual"), yLow, yHigh);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    const double slope = std::isfinite(data.slope) ? data.slope : 0;
    const double intercept = std::isfinite(data.intercept) ? data.intercept : 0;
    // The line's part inside the frame: Qt Charts draws a series' segment
    // whole, past the axes' ends.
    double from = x->min(), to = x->max();
    if (slope != 0) {
        const double atLow = (y->min() - intercept) / slope, atHigh = (y->max() - intercept) / slope;
        from = std::max(from, std::min(atLow, atHigh));
        to = std::min(to, std::max(atLow, atHigh));
    }
    if (from > to)
        from = to = x->min();
    QLineSeries* reference = Line(chart, {from, intercept + slope * from}, {to, intercept + slope * to},
                                  QColor(0xb0, 0x30, 0x30), Qt::SolidLine);
    Attach(reference, x, y);
    new Points(chart, reference, data.theoretical, data.sample);
    return chart;
}


// The part of a segment within a rectangle (Liang and Barsky), or nothing:
// a clip rectangle does not survive every format (an SVG read back by Qt
// Svg, as the PDF export does, ignores it), so lines are cut to the plot.
std::optional<QLineF> Within(QRectF plot, QLineF line)
{
    const double dx = line.dx(), dy = line.dy();
    double from = 0, to = 1;
    const std::array<std::pair<double, double>, 4> edges{
        std::pair{-dx, line.x1() - plot.left()}, std::pair{dx, plot.right() - line.x1()},
        std::pair{-dy, line.y1() - plot.top()}, std::pair{dy, plot.bottom() - line.y1()}};
    for (const auto& [p, q] : edges) {
        if (p == 0) {
            if (q < 0)
                return std::nullopt;
            continue;
        }
        const double t = q / p;
        if (p < 0)
            from = std::max(from, t);
        else
            to = std::min(to, t);
        if (from > to)
            return std::nullopt;
    }
    return QLineF(line.pointAt(from), line.pointAt(to));
}

void DrawWithin(QPainter* painter, QRectF plot, QLineF line)
{
    if (const std::optional<QLineF> part = Within(plot, line))
        painter->drawLine(*part);
}

// A point on the ray from `from` in direction `along` beyond the plot's corners.
QPointF Beyond(const ValueMap& map, QRectF plot, Direction from, Direction along)
{
    const QPointF start = map(from.x, from.y);
    QPointF step = map(from.x + along.x, from.y + along.y) - start;
    const double length = std::hypot(step.x(), step.y());
    if (!(length > 0))
        return start;
    const double reach = std::hypot(plot.width(), plot.height()) * 2;
    return start + step * (reach / length);
}

constexpr int kMostPointLabels = 40;  // more labels than this hide the points and each other

// What a biplot draws besides its points: the reference lines, the
// environments' vectors, the hull with its rays or the average-environment
// axis with the projections, and every point's label.
class BiplotMarks final : public PlotOverlay {
public:
    BiplotMarks(QChart* chart, QAbstractSeries* anchor, const BiplotChartData& data)
        : PlotOverlay(chart, anchor), data_(data)
    {
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ValueMap map = Map();
        const QRectF plot = Plot();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->save();
        painter->setClipRect(plot);
        const QPen reference(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine);
        painter->setPen(reference);
        const double upright = data_.kind == BiplotKind::Ammi1 ? data_.referenceX : 0;
        painter->drawLine(QPointF(map(upright, 0).x(), plot.top()), QPointF(map(upright, 0).x(), plot.bottom()));
        painter->drawLine(QPointF(plot.left(), map(0, 0).y()), QPointF(plot.right(), map(0, 0).y()));
        if (data_.kind == BiplotKind::Ammi2 || data_.kind == BiplotKind::WhichWonWhere) {
            painter->setPen(QPen(kEnvironmentColour, 0.8));
            for (const LabelledPoint& environment : data_.environments)
                painter->drawLine(map(0, 0), map(environment.x, environment.y));
        }
        if (data_.kind == BiplotKind::WhichWonWhere)
            PaintHull(painter, map, plot);
        if (data_.kind == BiplotKind::MeanStability)
            PaintAverageEnvironment(painter, map, plot);
        painter->restore();
        PaintLabels(painter, map);
    }

private:
    void PaintHull(QPainter* painter, const ValueMap& map, QRectF plot) const
    {
        QPolygonF hull;
        for (const std::size_t vertex : data_.hull)
            hull << map(data_.treatments[vertex].x, data_.treatments[vertex].y);
        painter->setPen(QPen(kInk, 1.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(hull);
        painter->setPen(QPen(kInk, 1, Qt::DashLine));
        for (const Direction& ray : data_.rays)
            DrawWithin(painter, plot, QLineF(map(0, 0), Beyond(map, plot, {0, 0}, ray)));
    }

    void PaintAverageEnvironment(QPainter* painter, const ValueMap& map, QRectF plot) const
    {
        const Direction axis = data_.averageEnvironment;
        if (!(std::hypot(axis.x, axis.y) > 0))
            return;
        // The axis itself, with an arrow at the average environment, and the
        // perpendicular through the origin against which stability is read.
        painter->setPen(QPen(kInk, 1.4));
        DrawWithin(painter, plot,
                   QLineF(Beyond(map, plot, {0, 0}, {-axis.x, -axis.y}), Beyond(map, plot, {0, 0}, axis)));
        painter->setPen(QPen(kInk, 1, Qt::DotLine));
        DrawWithin(painter, plot,
                   QLineF(Beyond(map, plot, {0, 0}, {-axis.y, axis.x}), Beyond(map, plot, {0, 0}, {axis.y, -axis.x})));
        const QPointF tip = map(axis.x, axis.y), base = map(0, 0);
        const QPointF back = base - tip;
        const double length = std::hypot(back.x(), back.y());
        if (length > 0) {
            const QPointF unit = back / length, across(-unit.y(), unit.x());
            painter->setPen(QPen(kInk, 1.4));
            painter->setBrush(kInk);
            painter->drawPolygon(QPolygonF{tip, tip + unit * 9 + across * 4, tip + unit * 9 - across * 4});
            painter->setBrush(Qt::NoBrush);
        }
        painter->setPen(QPen(kPointColour, 0.8, Qt::DashLine));
        for (std::size_t i = 0; i < data_.projections.size() && i < data_.treatments.size(); ++i)
            DrawWithin(painter, plot,
                       QLineF(map(data_.treatments[i].x, data_.treatments[i].y),
                              map(data_.projections[i].x, data_.projections[i].y)));
    }

    // Every environment and every vertex of the hull is labelled, and each
    // other treatment where its label finds room beside its point (all of
    // them where there are few); of many treatments, those farthest from the
    // plot's centre first, up to kMostPointLabels.
    void PaintLabels(QPainter* painter, const ValueMap& map) const
    {
        painter->setFont(LetterFont());
        const bool few = data_.treatments.size() <= static_cast<std::size_t>(kMostPointLabels);
        std::vector<QRectF> taken;
        for (const auto* points : {&data_.treatments, &data_.environments})
            for (const LabelledPoint& point : *points)
                if (std::isfinite(point.x) && std::isfinite(point.y))
                    taken.emplace_back(map(point.x, point.y) - QPointF(4, 4), QSizeF(8, 8));
        painter->setPen(kEnvironmentColour);
        for (const LabelledPoint& environment : data_.environments)
            PaintLabel(painter, map, Plot(), environment, taken, true);
        const QPointF centre = Plot().center();
        std::vector<std::pair<double, std::size_t>> order;
        for (std::size_t i = 0; i < data_.treatments.size(); ++i) {
            const QPointF at = map(data_.treatments[i].x, data_.treatments[i].y);
            const bool vertex = std::find(data_.hull.begin(), data_.hull.end(), i) != data_.hull.end();
            order.emplace_back(vertex ? std::numeric_limits<double>::infinity()
                                      : std::hypot(at.x() - centre.x(), at.y() - centre.y()),
                               i);
        }
        std::sort(order.begin(), order.end(), std::greater<>());
        painter->setPen(kPointColour);
        int labelled = 0;
        for (const auto& [distance, i] : order) {
            if (!few && labelled >= kMostPointLabels)
                break;
            labelled +=
                PaintLabel(painter, map, Plot(), data_.treatments[i], taken, few || std::isinf(distance)) ? 1 : 0;
        }
    }

    // Right of the point and above it, else left, else below, within the
    // plot and clear of the points and the labels drawn; where none of these
    // is clear the label is drawn in the first within the plot only when `always`.
    static bool PaintLabel(QPainter* painter, const ValueMap& map, QRectF plot, const LabelledPoint& point,
                           std::vector<QRectF>& taken, bool always)
    {
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return false;
        QString label = Plain(point.label);
        if (label.size() > kLongestLabel)
            label = label.left(kLongestLabel - 1) + QChar(0x2026);
        const QFontMetricsF metrics(painter->font());
        const QSizeF size(metrics.horizontalAdvance(label), metrics.ascent());
        const QPointF at = map(point.x, point.y);
        const std::array<QPointF, 4> corners{at + QPointF(6, -3 - size.height()),
                                             at + QPointF(-6 - size.width(), -3 - size.height()), at + QPointF(6, 3),
                                             at + QPointF(-6 - size.width(), 3)};
        std::optional<QRectF> chosen, fallback;
        for (const QPointF& corner : corners) {
            const QRectF box(corner, size);
            if (!plot.contains(box))
                continue;
            fallback = fallback.value_or(box);
            if (std::none_of(taken.begin(), taken.end(),
                             [&box](const QRectF& other) { return other.intersects(box); })) {
                chosen = box;
                break;
            }
        }
        if (!chosen && !always)
            return false;
        const QRectF box = chosen.value_or(fallback.value_or(QRectF(corners[0], size)));
        taken.push_back(box);
        painter->drawText(QPointF(box.left(), box.bottom()), label);
        return true;
    }

    BiplotChartData data_;
};

// A biplot's two axes on one scale, so that the rays stand perpendicular to
// the hull's sides and angles read true: each time the plot area changes,
// the axis with room to spare is widened about the data's centre.
class EqualScale final : public QObject {
public:
    EqualScale(QChart* chart, QCategoryAxis* x, QCategoryAxis* y, QRectF box)
        : QObject(chart), chart_(chart), x_(x), y_(y), box_(box)
    {
        QObject::connect(chart, &QChart::plotAreaChanged, this, [this] { Fit(); });
    }

    void Fit()
    {
        if (fitting_)
            return;
        fitting_ = true;
        // New tick labels may change the plot area again: a few rounds settle it.
        for (int round = 0; round < 4; ++round) {
            const QRectF plot = chart_->plotArea();
            if (!(plot.width() > 0 && plot.height() > 0))
                break;
            const double perPixel = std::max(box_.width() / plot.width(), box_.height() / plot.height());
            const double halfX = perPixel * plot.width() / 2, halfY = perPixel * plot.height() / 2;
            SetExactRange(x_, box_.center().x() - halfX, box_.center().x() + halfX);
            SetExactRange(y_, box_.center().y() - halfY, box_.center().y() + halfY);
            if (chart_->plotArea() == plot)
                break;
        }
        fitting_ = false;
    }

private:
    QChart* chart_;
    QCategoryAxis *x_, *y_;
    QRectF box_;
    bool fitting_ = false;
};

QString BiplotTitle(BiplotKind kind)
{
    switch (kind) {
    case BiplotKind::Ammi1:
        return QStringLiteral("AMMI1 biplot: means and first interaction axis");
    case BiplotKind::Ammi2:
        return QStringLiteral("AMMI2 biplot: first two interaction axes");
    case BiplotKind::WhichWonWhere:
        return QStringLiteral("GGE biplot: which won where");
    case BiplotKind::MeanStability:
        break;
    }
    return QStringLiteral("GGE biplot: mean against stability");
}

QScatterSeries* Markers(QChart* chart, const QString& name, QScatterSeries::MarkerShape shape, const QColor& colour)
{
    auto* series = new QScatterSeries;
    series->setName(name);
    series->setMarkerShape(shape);
    series->setMarkerSize(kMarkerSize + 1);
    series->setColor(colour);
    series->setBorderColor(colour);
    chart->addSeries(series);
    return series;
}

QChart* BiplotChartOf(const BiplotChartData& data)
{
    auto* chart = new QChart;
    PlainLook(chart, BiplotTitle(data.kind));
    QScatterSeries* treatments =
        Markers(chart, QStringLiteral("Treatments"), QScatterSeries::MarkerShapeCircle, kPointColour);
    QScatterSeries* environments =
        Markers(chart, QStringLiteral("Environments"), QScatterSeries::MarkerShapeTriangle, kEnvironmentColour);
    std::vector<double> xs, ys;
    for (const LabelledPoint& point : data.treatments) {
        treatments->append(point.x, point.y);
        xs.push_back(point.x);
        ys.push_back(point.y);
    }
    for (const LabelledPoint& point : data.environments) {
        environments->append(point.x, point.y);
        xs.push_back(point.x);
        ys.push_back(point.y);
    }
    // The origin (or the grand mean) stays in view with its reference lines.
    xs.push_back(data.kind == BiplotKind::Ammi1 ? data.referenceX : 0);
    ys.push_back(0);
    auto [xLow, xHigh] = Range(xs);
    auto [yLow, yHigh] = Range(ys);
    // A margin of 8 % of each span; of a half about the value where all points
    // coincide (no interaction, or no differences at all).
    const auto margin = [](double low, double high) {
        return high > low ? (high - low) * 0.08 : std::max(1.0, std::abs(high)) * 0.5;
    };
    const double xPad = margin(xLow, xHigh), yPad = margin(yLow, yHigh);
    QCategoryAxis* x = ValueAxis(Text(data.xTitle), xLow, xHigh);
    QCategoryAxis* y = ValueAxis(Text(data.yTitle), yLow, yHigh);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    Attach(treatments, x, y);
    Attach(environments, x, y);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    new BiplotMarks(chart, treatments, data);
    // AMMI1's axes are of different quantities, a mean and a score.
    if (data.kind != BiplotKind::Ammi1)
        new EqualScale(chart, x, y, QRectF(QPointF(xLow - xPad, yLow - yPad), QPointF(xHigh + xPad, yHigh + yPad)));
    return chart;
}

// The environments' names along the top of the plot, each over a faint line
// at its index.
class EnvironmentTicks final : public PlotOverlay {
public:
    EnvironmentTicks(QChart* chart, QAbstractSeries* anchor, const RegressionChartData& data)
        : PlotOverlay(chart, anchor), names_(data.environments), index_(data.index)
    {
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ValueMap map = Map();
        const QRectF plot = Plot();
        QFont font = LetterFont();
        font.setPixelSize(kAxisTextPixels - 2);
        painter->setFont(font);
        const QFontMetricsF metrics(font);
        // From left to right; a name closer to the last than a line's
        // height goes on below it.
        std::vector<std::size_t> order;
        for (std::size_t j = 0; j < names_.size() && j < index_.size(); ++j)
            if (std::isfinite(index_[j]))
                order.push_back(j);
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return index_[a] < index_[b]; });
        double lastX = -std::numeric_limits<double>::infinity(), below = 0;
        for (const std::size_t j : order) {
            const double x = map(index_[j], 0).x();
            painter->setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 0.8, Qt::DotLine));
            painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            QString label = Plain(names_[j]);
            if (label.size() > kLongestLabel)
                label = label.left(kLongestLabel - 1) + QChar(0x2026);
            below = x - lastX < metrics.height() ? below : 0;
            lastX = x;
            painter->setPen(QColor(0x60, 0x60, 0x60));
            painter->save();
            painter->translate(x - 2, plot.top() + 4 + below);
            below += metrics.horizontalAdvance(label) + 4;
            painter->rotate(90);
            painter->drawText(QPointF(0, 0), label);
            painter->restore();
        }
    }

private:
    std::vector<std::string> names_;
    std::vector<double> index_;
};

QChart* RegressionChartOf(const RegressionChartData& data)
{
    auto* chart = new QChart;
    PlainLook(chart,
              QStringLiteral("Finlay-Wilkinson regressions of %1 on the environment index").arg(Text(data.response)));
    const auto [xLow, xHigh] = Range(data.index);
    std::vector<double> all;
    std::vector<QXYSeries*> series;
    for (std::size_t i = 0; i < data.cellMeans.size(); ++i) {
        const QColor colour = kColours[i % kColours.size()];
        auto* points = Markers(chart, QString(), QScatterSeries::MarkerShapeCircle, colour);
        points->setMarkerSize(kMarkerSize);
        for (std::size_t j = 0; j < data.cellMeans[i].size() && j < data.index.size(); ++j) {
            points->append(data.index[j], data.cellMeans[i][j]);
            all.push_back(data.cellMeans[i][j]);
        }
        series.push_back(points);
        if (i < data.slope.size() && std::isfinite(data.slope[i]) && std::isfinite(data.intercept[i])) {
            auto* line = new QLineSeries;
            line->setName(Text(i < data.treatments.size() ? data.treatments[i] : std::string()));
            for (const double at : {xLow, xHigh}) {
                line->append(at, data.intercept[i] + data.slope[i] * at);
                all.push_back(data.intercept[i] + data.slope[i] * at);
            }
            line->setPen(QPen(colour, 1.6, kStyles[i % kStyles.size()]));
            chart->addSeries(line);
            series.push_back(line);
        }
    }
    const auto [yLow, yHigh] = Range(all);
    QAbstractAxis* x =
        ValueAxis(QStringLiteral("Environment index (environment mean less the grand mean)"), xLow, xHigh);
    // Room at the top for the environments' names.
    QAbstractAxis* y = ValueAxis(Text(data.response), yLow, yHigh, 0.2);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QXYSeries* one : series) {
        Attach(one, x, y);
        if (one->type() == QAbstractSeries::SeriesTypeScatter)
            chart->legend()->markers(one).front()->setVisible(false);
    }
    if (data.cellMeans.size() <= kMostLegendLines) {
        chart->legend()->setVisible(true);
        chart->legend()->setAlignment(Qt::AlignRight);
    }
    if (!series.empty())
        new EnvironmentTicks(chart, series.front(), data);
    return chart;
}

// Error bars at the doses themselves.
class DoseBars final : public PlotOverlay {
public:
    DoseBars(QChart* chart, QAbstractSeries* anchor, const DoseChartData& data)
        : PlotOverlay(chart, anchor), doses_(data.doses), bars_(data.se)
    {
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ValueMap map = Map();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(kInk, 1.2));
        for (std::size_t i = 0; i < bars_.size() && i < doses_.size(); ++i) {
            if (!std::isfinite(bars_[i].lower) || !std::isfinite(bars_[i].upper))
                continue;
            const QPointF low = map(doses_[i], bars_[i].lower), high = map(doses_[i], bars_[i].upper);
            painter->drawLine(low, high);
            painter->drawLine(low - QPointF(4, 0), low + QPointF(4, 0));
            painter->drawLine(high - QPointF(4, 0), high + QPointF(4, 0));
        }
    }

private:
    std::vector<double> doses_;
    std::vector<BarEnds> bars_;
};

QChart* DoseChartOf(const DoseChartData& data)
{
    auto* chart = new QChart;
    bool economic = false;
    for (const DoseCurve& curve : data.curves)
        economic = economic || curve.economicDose.has_value();
    PlainLook(chart, QStringLiteral("%1 by %2: means ± standard error and fitted curves")
                         .arg(Text(data.response), Text(data.factor)));
    auto* means = Markers(chart, QStringLiteral("Means"), QScatterSeries::MarkerShapeCircle, kInk);
    // The marks of the doses stand in each curve's colour; the legend names
    // them once, in grey.
    std::vector<QXYSeries*> keys{
        Markers(chart, QStringLiteral("Largest response"), QScatterSeries::MarkerShapeTriangle, Qt::gray)};
    if (economic)
        keys.push_back(
            Markers(chart, QStringLiteral("Economic dose"), QScatterSeries::MarkerShapeRotatedRectangle, Qt::gray));
    std::vector<double> xs = data.doses, ys = data.means;
    for (std::size_t i = 0; i < data.doses.size() && i < data.means.size(); ++i)
        means->append(data.doses[i], data.means[i]);
    for (const BarEnds& bar : data.se) {
        ys.push_back(bar.lower);
        ys.push_back(bar.upper);
    }
    std::vector<QXYSeries*> series{means};
    for (std::size_t k = 0; k < data.curves.size(); ++k) {
        const DoseCurve& curve = data.curves[k];
        const QColor colour = kColours[k % kColours.size()];
        auto* line = new QLineSeries;
        line->setName(Text(curve.model));
        for (std::size_t i = 0; i < curve.x.size() && i < curve.y.size(); ++i) {
            line->append(curve.x[i], curve.y[i]);
            xs.push_back(curve.x[i]);
            ys.push_back(curve.y[i]);
        }
        line->setPen(QPen(colour, 1.6, kStyles[k % kStyles.size()]));
        chart->addSeries(line);
        series.push_back(line);
        const auto mark = [&](const std::optional<std::pair<double, double>>& at, QScatterSeries::MarkerShape shape) {
            if (!at)
                return;
            auto* marker = Markers(chart, QString(), shape, colour);
            marker->setMarkerSize(kMarkerSize + 3);
            marker->setBorderColor(kInk);
            marker->append(at->first, at->second);
            series.push_back(marker);
        };
        mark(curve.maxDose, QScatterSeries::MarkerShapeTriangle);
        mark(curve.economicDose, QScatterSeries::MarkerShapeRotatedRectangle);
    }
    const auto [xLow, xHigh] = Range(xs);
    const auto [yLow, yHigh] = Range(ys);
    QAbstractAxis* x = ValueAxis(Text(data.factor), xLow, xHigh);
    QAbstractAxis* y = ValueAxis(Text(data.response), yLow, yHigh);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QXYSeries* one : series) {
        Attach(one, x, y);
        if (one->type() == QAbstractSeries::SeriesTypeScatter && one != means)
            chart->legend()->markers(one).front()->setVisible(false);
    }
    for (QXYSeries* key : keys)
        Attach(key, x, y);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    new DoseBars(chart, means, data);
    return chart;
}

// Each point's label beside it where it finds room, those farthest from
// the mean first: the entries a breeder looks for are at the ends.
class PointLabels final : public PlotOverlay {
public:
    PointLabels(QChart* chart, QAbstractSeries* anchor, const std::vector<LabelledPoint>& points, double mean)
        : PlotOverlay(chart, anchor), points_(points)
    {
        std::erase_if(points_, [](const LabelledPoint& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
        std::stable_sort(points_.begin(), points_.end(), [mean](const LabelledPoint& a, const LabelledPoint& b) {
            return std::abs(a.x - mean) > std::abs(b.x - mean);
        });
        if (points_.size() > static_cast<std::size_t>(kMostPointLabels))
            points_.resize(static_cast<std::size_t>(kMostPointLabels));
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const ValueMap map = Map();
        const QFont font = LetterFont();
        const QFontMetricsF metrics(font);
        painter->setFont(font);
        painter->setPen(kInk);
        std::vector<QRectF> taken;
        for (const LabelledPoint& point : points_)
            taken.emplace_back(map(point.x, point.y) - QPointF(kMarkerSize / 2, kMarkerSize / 2),
                               QSizeF(kMarkerSize, kMarkerSize));
        for (const LabelledPoint& point : points_) {
            QString label = Plain(point.label);
            if (label.size() > kLongestLabel)
                label = label.left(kLongestLabel - 1) + QChar(0x2026);
            const QPointF at = map(point.x, point.y);
            const qreal width = metrics.horizontalAdvance(label), height = metrics.height();
            const qreal gap = kMarkerSize / 2 + 2;
            // Right of the point, else left, above or below it.
            for (const QPointF corner : {QPointF(at.x() + gap, at.y() - height / 2),
                                         QPointF(at.x() - gap - width, at.y() - height / 2),
                                         QPointF(at.x() - width / 2, at.y() - gap - height),
                                         QPointF(at.x() - width / 2, at.y() + gap)}) {
                const QRectF box(corner, QSizeF(width, height));
                if (std::any_of(taken.begin(), taken.end(), [&box](const QRectF& other) { return other.intersects(box); }))
                    continue;
                taken.push_back(box);
                painter->drawText(QPointF(box.left(), box.top() + metrics.ascent()), label);
                break;
            }
        }
    }

private:
    std::vector<LabelledPoint> points_;
};

// Both axes over one range, so that the line of equality runs corner to corner.
QChart* BlupChartOf(const BlupChartData& data)
{
    auto* chart = new QChart;
    PlainLook(chart, Text(data.response) + QStringLiteral(": BLUPs of ") + Text(data.factor) +
                         QStringLiteral(" against their BLUEs"));
    std::vector<double> values;
    for (const LabelledPoint& point : data.points) {
        values.push_back(point.x);
        values.push_back(point.y);
    }
    const auto [low, high] = Range(values);
    QCategoryAxis* x = ValueAxis(QStringLiteral("BLUE (") + Text(data.factor) + QStringLiteral(" fixed)"), low, high, 0.12);
    QCategoryAxis* y =
        ValueAxis(QStringLiteral("BLUP (") + Text(data.factor) + QStringLiteral(" random)"), low, high, 0.12);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    QLineSeries* equality = Line(chart, {x->min(), x->min()}, {x->max(), x->max()}, QColor(0xb0, 0x30, 0x30),
                                 Qt::SolidLine);
    equality->setName(QStringLiteral("BLUP = BLUE"));
    Attach(equality, x, y);
    QScatterSeries* points =
        Markers(chart, Text(data.factor), QScatterSeries::MarkerShapeCircle, kPointColour);
    for (const LabelledPoint& point : data.points)
        if (std::isfinite(point.x) && std::isfinite(point.y))
            points->append(point.x, point.y);
    Attach(points, x, y);
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    new PointLabels(chart, points, data.points, data.mean);
    return chart;
}

}  // namespace

QChart* MakeChart(const ChartPlan& plan, const DrawOptions& options)
{
    QChart* chart = std::visit(
        [&options](const auto& data) -> QChart* {
            using Data = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<Data, MeansChartData>)
                return MeansChartOf(data, options);
            else if constexpr (std::is_same_v<Data, InteractionChartData>)
                return InteractionChartOf(data, options);
            else if constexpr (std::is_same_v<Data, ResidualChartData>)
                return ResidualChartOf(data);
            else if constexpr (std::is_same_v<Data, QqChartData>)
                return QqChartOf(data);
            else if constexpr (std::is_same_v<Data, BiplotChartData>)
                return BiplotChartOf(data);
            else if constexpr (std::is_same_v<Data, RegressionChartData>)
                return RegressionChartOf(data);
            else if constexpr (std::is_same_v<Data, DoseChartData>)
                return DoseChartOf(data);
            else
                return BlupChartOf(data);
        },
        plan.data);
    chart->resize(kChartSize);
    return chart;
}

}  // namespace orvane::charts
