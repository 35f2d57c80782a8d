// orvane-cli-charts' side of the charts: drawn offscreen with Qt.
#include <QtGlobal>
#include <iostream>

#include "charts/chart_data.h"
#include "charts/chart_export.h"
#include "cli/charts.h"

namespace orvane::cli {

std::string PrepareCharts(char**)
{
    return {};
}

void WriteRunCharts(const model::AccurateAnalysis& analysis, const ChartsRequest& request,
                    const std::vector<std::string>& kept)
{
    // Qt's notes on the offscreen platform (a missing runtime folder, for
    // one) ask nothing of the user; its errors are passed on.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "orvane-cli: " << message.toStdString() << '\n';
    });
    charts::WriteCharts(charts::ChartsOf(analysis), request.dir,
                        request.format == "png" ? charts::Format::Png : charts::Format::Svg, {}, kept,
                        request.dotsPerInch);
}

}  // namespace orvane::cli
