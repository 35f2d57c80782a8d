// orvane-cli-charts' side of --export: every format, charts drawn offscreen.
#include <QString>
#include <QtGlobal>
#include <iostream>

#include "cli/export.h"
#include "export/qt_export.h"

namespace orvane::cli {

std::string WriteRunExport(exporting::Document document, const model::AccurateAnalysis* analysis,
                           const std::string& path, std::span<const std::string> kept, const std::string&)
{
    // As for the charts: Qt's notes on the offscreen platform ask nothing of the user.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "orvane-cli: " << message.toStdString() << '\n';
    });
    exporting::WriteDocument(document, analysis, path, *exporting::FormatOf(path), kept);
    return {};
}

}  // namespace orvane::cli
