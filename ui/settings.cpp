#include "ui/settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QVariant>
#include <iterator>

namespace orvane::ui {
namespace {

constexpr int kRecentFiles = 8;
const QString kRecentKey = QStringLiteral("recentFiles");
// Path -> {design, sizes}, beside the list that older settings hold alone.
const QString kRecentRunsKey = QStringLiteral("recentRuns");
const QString kRecentRolesKey = QStringLiteral("recentRoles");
constexpr int kMostSizes = 8;

QString FolderKey(const QString& dialog)
{
    return QStringLiteral("folders/") + dialog;
}

}  // namespace

QString LastFolder(const QString& dialog)
{
    return QSettings().value(FolderKey(dialog)).toString();
}

void RememberFolder(const QString& dialog, const QString& file)
{
    QSettings().setValue(FolderKey(dialog), QFileInfo(file).absolutePath());
}

QStringList RecentFiles()
{
    return QSettings().value(kRecentKey).toStringList();
}

void AddRecentFile(const QString& file, const std::string& design, const std::vector<std::int32_t>& sizes)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(path);
    files.prepend(path);
    files = files.mid(0, kRecentFiles);
    QSettings settings;
    settings.setValue(kRecentKey, files);
    QVariantMap runs = settings.value(kRecentRunsKey).toMap();
    if (!design.empty()) {
        QVariantList sizeList;
        for (const std::int32_t size : sizes)
            sizeList << size;
        runs[path] = QVariantMap{{QStringLiteral("design"), QString::fromStdString(design)},
                                 {QStringLiteral("sizes"), sizeList}};
    }
    for (auto it = runs.begin(); it != runs.end();)
        it = files.contains(it.key()) ? std::next(it) : runs.erase(it);
    settings.setValue(kRecentRunsKey, runs);
}

// Settings are the user's file: what does not read as a design and a few
// positive sizes is no run.
std::optional<RecentRun> RecentRunOf(const QString& file)
{
    const QVariantMap run = QSettings().value(kRecentRunsKey).toMap().value(QFileInfo(file).absoluteFilePath()).toMap();
    const QString design = run.value(QStringLiteral("design")).toString();
    const QVariantList sizes = run.value(QStringLiteral("sizes")).toList();
    if (design.isEmpty() || sizes.size() > kMostSizes)
        return std::nullopt;
    RecentRun recent{design.toStdString(), {}};
    for (const QVariant& size : sizes) {
        // From its text: a variant's toInt would take 4.5 as 4.
        bool whole = false;
        const int value = size.toString().toInt(&whole, 10);
        if (!whole || value <= 0)
            return std::nullopt;
        recent.sizes.push_back(value);
    }
    return recent;
}

namespace {

// One entry a table and design, kept for the tables Recent Files holds.
QString RolesKey(const QString& table, const std::string& design)
{
    return QFileInfo(table).absoluteFilePath() + QLatin1Char('\n') + QString::fromStdString(design);
}

}  // namespace

void RememberRoles(const QString& table, const std::string& design,
                   const std::map<std::string, std::vector<std::string>>& roles)
{
    QSettings settings;
    QVariantMap all = settings.value(kRecentRolesKey).toMap();
    QVariantMap these;
    for (const auto& [role, columns] : roles) {
        QStringList names;
        for (const std::string& column : columns)
            names << QString::fromStdString(column);
        these[QString::fromStdString(role)] = names;
    }
    all[RolesKey(table, design)] = these;
    const QStringList files = RecentFiles();
    for (auto it = all.begin(); it != all.end();)
        it = files.contains(it.key().section(QLatin1Char('\n'), 0, 0)) ? std::next(it) : all.erase(it);
    settings.setValue(kRecentRolesKey, all);
}

std::map<std::string, std::vector<std::string>> RememberedRoles(const QString& table, const std::string& design)
{
    std::map<std::string, std::vector<std::string>> roles;
    const QVariantMap these = QSettings().value(kRecentRolesKey).toMap().value(RolesKey(table, design)).toMap();
    for (auto it = these.begin(); it != these.end(); ++it) {
        for (const QString& column : it.value().toStringList())
            roles[it.key().toStdString()].push_back(column.toStdString());
    }
    return roles;
}

}  // namespace orvane::ui
