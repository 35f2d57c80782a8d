// orvane-cli-charts' side of the plan's map: drawn offscreen with Qt.
#include <QtGlobal>
#include <iostream>

#include "cli/plan.h"
#include "planning/plan_map.h"

namespace orvane::cli {

void WritePlanMap(const planning::Plan& plan, const std::string& path, const std::vector<std::string>& kept)
{
    // As for the charts: Qt's notes on the offscreen platform ask nothing of the user.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "orvane-cli: " << message.toStdString() << '\n';
    });
    planning::SaveMap(plan, path, kept);
}

}  // namespace orvane::cli
