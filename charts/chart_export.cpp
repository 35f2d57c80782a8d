#include "charts/chart_export.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QGraphicsScene>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>
#include <QSvgGenerator>
#include <QTextDocumentFragment>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "stats/output_file.h"
#include "stats/shown_text.h"

namespace orvane::charts {
namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr int kPointsPerInch = 72;

// A chart laid out alone in a scene of its own.
class LaidOutChart {
public:
    LaidOutChart(const ChartPlan& plan, const DrawOptions& options) : chart_(MakeChart(plan, options))
    {
        scene_.addItem(chart_);
        chart_->setGeometry(QRectF(QPointF(0, 0), kChartSize));
        // The layout is settled by posted requests, which nothing else would send before the painting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    void Render(QPainter* painter, const QRectF& target)
    {
        scene_.render(painter, target, QRectF(QPointF(0, 0), kChartSize));
    }

    // The chart's title is rich text; a file's title is plain.
    QString Title() const { return QTextDocumentFragment::fromHtml(chart_->title()).toPlainText(); }

private:
    QGraphicsScene scene_;
    QChart* chart_;
};

QByteArray Svg(const ChartPlan& plan, const DrawOptions& options)
{
    LaidOutChart chart(plan, options);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(kChartSize);
    generator.setViewBox(QRect(QPoint(0, 0), kChartSize));
    generator.setResolution(kScreenDotsPerInch);
    // The generator writes the title into the XML as it is given.
    generator.setTitle(chart.Title().toHtmlEscaped());
    QPainter painter(&generator);
    chart.Render(&painter, QRectF(QPointF(0, 0), kChartSize));
    painter.end();
    // The generator names the one family Qt drew with; a reader without it
    // falls back along the list instead of to its own default (often serif).
    constexpr char kFamilies[] = R"(font-family="'DejaVu Sans', Arial, Helvetica, sans-serif")";
    return QByteArray(buffer.data())
        .replace(R"(font-family="DejaVu Sans")", kFamilies)
        .replace(R"(font-family="Sans Serif")", kFamilies);
}

QByteArray Png(const ChartPlan& plan, const DrawOptions& options, int dotsPerInch)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ChartImage(plan, options, dotsPerInch).save(&buffer, "PNG");
    return bytes;
}

QByteArray Pdf(const ChartPlan& plan, const DrawOptions& options)
{
    LaidOutChart chart(plan, options);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(chart.Title());
        writer.setCreator(QStringLiteral("Orvane"));
        writer.setPageSize(QPageSize(QSizeF(kChartSize) * kPointsPerInch / kScreenDotsPerInch, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(kDefaultDotsPerInch * 2);  // the vectors' grid
        QPainter painter(&writer);
        chart.Render(&painter, QRectF(0, 0, writer.width(), writer.height()));
    }
    return bytes;
}

QByteArray Bytes(const ChartPlan& plan, const DrawOptions& options, Format format, int dotsPerInch)
{
    switch (format) {
    case Format::Png:
        return Png(plan, options, dotsPerInch);
    case Format::Pdf:
        return Pdf(plan, options);
    case Format::Svg:
        break;
    }
    return Svg(plan, options);
}

void Write(const std::string& path, const QByteArray& bytes, std::span<const std::string> kept, OutputTarget target)
{
    WriteWholeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), kept, target);
}

}  // namespace

QString Extension(Format format)
{
    switch (format) {
    case Format::Png:
        return QStringLiteral("png");
    case Format::Pdf:
        return QStringLiteral("pdf");
    case Format::Svg:
        break;
    }
    return QStringLiteral("svg");
}

std::unique_ptr<QApplication> ApplicationForDrawing()
{
    if (QCoreApplication::instance() != nullptr)
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvane";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

QByteArray ChartBytes(const ChartPlan& plan, const DrawOptions& options, Format format, int dotsPerInch)
{
    return Bytes(plan, options, format, dotsPerInch);
}

QImage ChartImage(const ChartPlan& plan, const DrawOptions& options, int dotsPerInch)
{
    LaidOutChart chart(plan, options);
    const double scale = static_cast<double>(dotsPerInch) / kScreenDotsPerInch;
    QImage image((QSizeF(kChartSize) * scale).toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMetre = static_cast<int>(std::lround(dotsPerInch / kMetresPerInch));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    chart.Render(&painter, QRectF(image.rect()));
    return image;
}

void SaveChart(const ChartPlan& plan, const DrawOptions& options, const QString& path, Format format,
               int dotsPerInch)
{
    Write(QFile::encodeName(path).toStdString(), Bytes(plan, options, format, dotsPerInch), {},
          OutputTarget::NamedByUser);
}

void WriteCharts(const std::vector<ChartPlan>& charts, const std::string& dir, Format format,
                 const DrawOptions& options, std::span<const std::string> kept, int dotsPerInch)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        throw OutputError("cannot make the chart folder " + ShownText(dir, 200) + ": " + error.message());
    const std::unique_ptr<QApplication> application = ApplicationForDrawing();
    for (const ChartPlan& chart : charts) {
        const std::string path = dir + "/" + chart.name + "." + Extension(format).toStdString();
        Write(path, Bytes(chart, options, format, dotsPerInch), kept, OutputTarget::ChosenByProgram);
    }
}

}  // namespace orvane::charts
