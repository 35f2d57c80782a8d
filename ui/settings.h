// What the windows remember from one session to the next, in the user's
// settings of the application's organisation and name.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::ui {

// The folder of the file a dialog last answered with; empty the first time.
QString LastFolder(const QString& dialog);
void RememberFolder(const QString& dialog, const QString& file);

// The data files opened most recently, the latest first.
QStringList RecentFiles();
// A file run in a design window remembers the design and its sizes, so
// that Recent Files opens it there again; without a design, what the file
// remembered stays.
void AddRecentFile(const QString& file, const std::string& design = {}, const std::vector<std::int32_t>& sizes = {});

struct RecentRun {
    std::string design;  // a catalogue id, as remembered: the caller checks it
    std::vector<std::int32_t> sizes;
};
// What a recent file was last run as; nothing for one never run.
std::optional<RecentRun> RecentRunOf(const QString& file);

// The roles a table's columns took when it was last run in `design`, so
// that opening it again from Recent Files offers them; empty for none.
void RememberRoles(const QString& table, const std::string& design, const std::map<std::string, std::vector<std::string>>& roles);
std::map<std::string, std::vector<std::string>> RememberedRoles(const QString& table, const std::string& design);

}  // namespace orvane::ui
