// Save As of a design window's report: the report's lines as they are, each
// ended by CR LF, and its warnings, if any, beside it in NAME.warnings.txt,
// so that the report's file stays the report alone.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace orvane::ui {

// Where a report saved as NAME.txt keeps its warnings: NAME.warnings.txt.
QString WarningsFile(const QString& report);

// Through OutputFile: a failed save leaves an earlier file as it was, a link
// there is replaced rather than written through, and the data file
// (`dataFile`, may be empty) is never overwritten by its report. Returns
// why it failed, naming the file.
std::optional<QString> SaveReport(const QString& path, const std::vector<std::string>& lines,
                                  const QStringList& warnings, const std::string& dataFile);

}  // namespace orvane::ui
