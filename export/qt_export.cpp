#include "export/qt_export.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <stdexcept>
#include <vector>

#include "charts/chart_export.h"
#include "export/paged_pdf.h"
#include "stats/output_file.h"

namespace orvane::exporting {
namespace {

// The text's width on A4 paper: 15 mm margins in the PDF, an office
// program's 2 cm in the ODT.
constexpr double kPdfTextPoints = (210 - 2 * 15) / 25.4 * 72;
constexpr double kOdtTextPoints = (210 - 2 * 20) / 25.4 * 72;
// Charts of 16 cm across in the ODT (in its pixels of 0.75 points), within that width.
constexpr int kOdtChartWidth = 605;

std::string_view View(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

std::string Folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The <svg> element of a generated file, without the XML prolog before it.
std::string SvgElement(const QByteArray& file)
{
    const qsizetype start = file.indexOf("<svg");
    return start < 0 ? std::string() : std::string(View(file.mid(start)));
}

std::vector<std::string> Titles(const std::vector<charts::ChartPlan>& plans)
{
    std::vector<std::string> titles;
    for (const charts::ChartPlan& plan : plans)
        titles.push_back(plan.title);
    return titles;
}

// Charts as files beside the document, their places for its text.
std::vector<ChartPlace> ChartsBeside(const std::vector<charts::ChartPlan>& plans, const std::string& path,
                                     charts::Format format, std::span<const std::string> kept)
{
    std::vector<ChartPlace> places;
    for (const charts::ChartPlan& plan : plans) {
        const std::string file = ChartFile(path, plan.name, charts::Extension(format).toStdString());
        WriteWholeFile(Folder(path) + file, View(charts::ChartBytes(plan, {}, format)), kept,
                       OutputTarget::ChosenByProgram);
        places.push_back({plan.title, file, {}});
    }
    return places;
}

QByteArray Odt(const Document& document, const std::vector<charts::ChartPlan>& plans)
{
    QTextDocument text;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const QImage image = charts::ChartImage(plans[i], {}, kOdtDotsPerInch);
        text.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart:%1").arg(i)),
                         image.convertToFormat(QImage::Format_ARGB32));
    }
    text.setHtml(QString::fromStdString(QtHtml(document, plans.size(), Titles(plans), kOdtChartWidth,
                                kOdtChartWidth * charts::kChartSize.height() / charts::kChartSize.width(),
                                ReportPoints(document.reportLines, kOdtTextPoints))));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    if (!writer.write(&text))
        throw std::runtime_error("the OpenDocument text could not be made");
    return bytes;
}

QByteArray Pdf(const Document& document, const std::vector<charts::ChartPlan>& plans)
{
    std::vector<std::pair<QByteArray, std::string>> drawn;
    for (const charts::ChartPlan& plan : plans)
        drawn.emplace_back(charts::ChartBytes(plan, {}, charts::Format::Svg), plan.title);
    return PagedPdf(document, drawn);
}

}  // namespace

void WriteDocument(const Document& document, const model::AccurateAnalysis* analysis, const std::string& path,
                   Format format, std::span<const std::string> kept)
{
    const std::unique_ptr<QApplication> application = charts::ApplicationForDrawing();
    const std::vector<charts::ChartPlan> plans =
        analysis != nullptr ? charts::ChartsOf(*analysis) : std::vector<charts::ChartPlan>{};
    switch (format) {
    case Format::Markdown:
        WriteWholeFile(path, Markdown(document, ChartsBeside(plans, path, charts::Format::Svg, kept)), kept);
        return;
    case Format::Latex:
        WriteWholeFile(path, Latex(document, ChartsBeside(plans, path, charts::Format::Pdf, kept)), kept);
        return;
    case Format::Html: {
        std::vector<ChartPlace> places;
        for (const charts::ChartPlan& plan : plans)
            places.push_back({plan.title, {}, SvgElement(charts::ChartBytes(plan, {}, charts::Format::Svg))});
        WriteWholeFile(path, Html(document, places), kept);
        return;
    }
    case Format::Odt:
        WriteWholeFile(path, View(Odt(document, plans)), kept);
        return;
    case Format::Pdf:
        WriteWholeFile(path, View(Pdf(document, plans)), kept);
        return;
    }
}

}  // namespace orvane::exporting
