// orvane-cli-charts' side of the plan's map: drawn offscreen with Qt.
#include <QtGlobal>
#include <iostream>

#include "cli/plan.h"
#include "planning/plan_map.h"

namespace orvane::cli {

std::string PlanMapBytes(const planning::Plan& plan, const std::string& path, const planning::MapPaper& paper)
{
    // As for the charts: Qt's notes on the offscreen platform ask nothing of the user.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "orvane-cli: " << message.toStdString() << '\n';
    });
    return planning::MapFileBytes(plan, path, paper);
}

}  // namespace orvane::cli
