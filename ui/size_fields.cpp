#include "ui/size_fields.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <limits>

#include "stats/data_file.h"
#include "stats/shown_text.h"
#include "ui/look.h"

namespace orvane::ui {
namespace {

// A typed text is shown cut, so that a pasted page does not fill the line.
constexpr std::size_t kShownCharacters = 24;

// "Number of Replications (m):" as a sentence names it.
QString FieldName(const SizeField& field)
{
    QString name = QString::fromStdString(field.label).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

}  // namespace

QString SizesProblem(const DesignInfo& design, const std::vector<QLineEdit*>& fields)
{
    const bool allEmpty = std::all_of(fields.begin(), fields.end(),
                                      [](const QLineEdit* field) { return field->text().trimmed().isEmpty(); });
    if (allEmpty)
        return {};
    for (std::size_t i = 0; i < fields.size() && i < design.fields.size(); ++i) {
        const QString name = FieldName(design.fields[i]);
        const std::string typed = fields[i]->text().toStdString();
        if (QString::fromStdString(typed).trimmed().isEmpty())
            return QStringLiteral("Type the %1 to open a data file.").arg(name);
        const auto size = ParseWholeNumber(typed);
        if (size && *size > 0)
            continue;
        const QString shown = QString::fromStdString(ShownText(typed, kShownCharacters));
        if (size)
            return QStringLiteral("The %1 must be at least 1, not %2.").arg(name, shown);
        return QStringLiteral("The %1 must be a whole number from 1 to %2: \"%3\" is not one.")
            .arg(name)
            .arg(std::numeric_limits<std::int32_t>::max())
            .arg(shown);
    }
    return {};
}

QString DataFileRefusal(const DesignInfo& design, const std::vector<QLineEdit*>& fields)
{
    const QString problem = SizesProblem(design, fields);
    if (problem.isEmpty())
        return QStringLiteral("The data file was not opened: type the sizes first, or drop a table (.csv, .tsv, "
                              ".xlsx, .ods).");
    return QStringLiteral("The data file was not opened. ") + problem;
}

void ShowSizesProblem(QLabel* status, const DesignInfo& design, const std::vector<QLineEdit*>& fields)
{
    if (status->text() != DataFileRefusal(design, fields))
        ShowFitted(status, SizesProblem(design, fields));
}

}  // namespace orvane::ui
