#include "export/qt_export.h"

#include <vector>

#include "charts/chart_export.h"
#include "export/odt.h"
#include "export/paged_pdf.h"
#include "stats/output_file.h"

namespace orvane::exporting {
namespace {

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
    std::vector<std::pair<QByteArray, std::string>> drawn;
    for (const charts::ChartPlan& plan : plans)
        drawn.emplace_back(charts::ChartBytes(plan, {}, charts::Format::Png, kOdtDotsPerInch), plan.title);
    return OdtDocument(document, drawn, static_cast<double>(charts::kChartSize.height()) / charts::kChartSize.width());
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
