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
#include <limits>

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

// Ticks at whole multiples of a step of 1, 2, 2.5 or 5 times a power of ten,
// about five over the range; labelled from the multiple itself, so that the
// tick at zero reads "0", never "-0.00".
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
    const double rough = (to - from) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double mantissa : {1.0, 2.0, 2.5, 5.0}) {
        if (mantissa * power >= rough) {
            step = mantissa * power;
            break;
        }
    }
    const auto first = static_cast<long long>(std::floor(from / step + 1e-9));
    const auto last = static_cast<long long>(std::ceil(to / step - 1e-9));
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9))) +
                         (std::abs(step / power - 2.5) < 1e-9 ? 1 : 0);
    auto* axis = new QCategoryAxis;
    StyleAxis(axis, title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(static_cast<double>(first) * step, static_cast<double>(last) * step);
    axis->setStartValue(static_cast<double>(first - 1) * step);
    for (long long k = first; k <= last; ++k) {
        QString label = QString::number(static_cast<double>(k) * step, 'f', decimals);
        if (k == 0)
            label = QString::number(0.0, 'f', decimals);
        axis->append(label, static_cast<double>(k) * step);
    }
    return axis;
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
    QString title = Text(data.response) + QStringLiteral(" by ") + Text(data.factor) + QStringLiteral(": means ± ") +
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
    // Okabe and Ito's colours, which readers with any common colour
    // blindness tell apart, with a line type and a marker of its own for each
    // line, so that a grey print tells them apart too.
    static const std::array<QColor, 8> kColours{QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00),
                                                QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7),
                                                QColor(0xE6, 0x9F, 0x00), QColor(0x56, 0xB4, 0xE9),
                                                QColor(0x00, 0x00, 0x00), QColor(0xF0, 0xE4, 0x42)};
    static const std::array<Qt::PenStyle, 4> kStyles{Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine};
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
            else
                return QqChartOf(data);
        },
        plan.data);
    chart->resize(kChartSize);
    return chart;
}

}  // namespace orvane::charts
