/*
 * Writes a report, and then its warnings, as two text files with CR LF line ends. SaveReport sends
 * both through WriteLines, which turns an OutputFileError into a reason, and SaveReport adds the
 * name of the file concerned.
 */
#include "ui/report_saving.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <span>

#include "stats/output_file.h"

namespace orvane::ui {
namespace {

// Returns why it failed.
std::optional<QString> WriteLines(const QString& path, const std::vector<std::string>& lines,
                                  const std::string& dataFile)
{
    constexpr std::size_t kChunk = 1 << 20;
    const std::string target = QFile::encodeName(path).toStdString();
    try {
        const std::vector<std::string> inputs{dataFile};
        OutputFile file(target, dataFile.empty() ? std::span<const std::string>() : inputs);
        std::string chunk;
        for (const std::string& line : lines) {
            chunk.append(line).append("\r\n");
            // Lines are gathered so that the file is written in pieces of about 1 MiB (1 << 20 is
            // 1,048,576 bytes). A piece can exceed that by part of its last line, since the size
            // is tested after the append.
            if (chunk.size() >= kChunk) {
                file.Write(chunk);
                chunk.clear();
            }
        }
        // The remainder below one chunk; Commit must come after it.
        file.Write(chunk);
        file.Commit();
        return std::nullopt;
    } catch (const OutputFileError& error) {
        return QString::fromStdString(error.Reason());
    }
}

}  // namespace

QString WarningsFile(const QString& report)
{
    const QFileInfo info(report);
    // trial.v2.TXT gives trial.v2.warnings.txt, while trial.csv keeps its suffix and gives
    // trial.csv.warnings.txt.
    const QString name =
        info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 ? info.completeBaseName()
                                                                               : info.fileName();
    return info.dir().filePath(name + QStringLiteral(".warnings.txt"));
}

std::optional<QString> SaveReport(const QString& path, const std::vector<std::string>& lines,
                                  const QStringList& warnings, const std::string& dataFile)
{
    if (const std::optional<QString> reason = WriteLines(path, lines, dataFile))
        return QStringLiteral("The results could not be saved as %1: %2").arg(path, *reason);
    if (warnings.isEmpty())
        return std::nullopt;
    std::vector<std::string> warningLines;
    for (const QString& warning : warnings)
        warningLines.push_back(warning.toStdString());
    const QString beside = WarningsFile(path);
    // The report is already committed here, so a failure concerns the warnings alone.
    if (const std::optional<QString> reason = WriteLines(beside, warningLines, dataFile))
        return QStringLiteral("The warnings could not be saved as %1: %2").arg(beside, *reason);
    return std::nullopt;
}

}  // namespace orvane::ui
