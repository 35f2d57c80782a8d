#include "ui/report_export.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <stdexcept>

#include "export/qt_export.h"
#include "ui/design_window.h"

namespace orvane::ui {

ReportExport::ReportExport(DesignWindow* window)
    : QObject(window), window_(window), chooseFile_(ShowFileDialog), showError_(ShowErrorBox)
{
    action_ = new QAction(QStringLiteral("&Export Report..."), this);
    action_->setObjectName(QStringLiteral("ExportReport"));
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(action_, &QAction::triggered, this, &ReportExport::Export);
    connect(window_, &DesignWindow::RunEnded, this, &ReportExport::Refresh);
    Refresh();
}

void ReportExport::AddTo(QMenu* menu)
{
    // A new threshold clears the report without a signal: the menu looks again.
    connect(menu, &QMenu::aboutToShow, this, &ReportExport::Refresh);
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions[i]->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_S)) {
            menu->insertAction(i + 1 < actions.size() ? actions[i + 1] : nullptr, action_);
            return;
        }
    }
    menu->addAction(action_);
}

// Only a complete run, whose report Save As would write, is exported.
void ReportExport::Refresh()
{
    action_->setEnabled(window_->LastAnalysis().has_value() && !window_->ReportLines().empty() &&
                        !window_->Running());
}

void ReportExport::Export()
{
    Refresh();
    if (!action_->isEnabled())
        return;
    const QString path = chooseFile_(window_, {QStringLiteral("Export Report"),
                                               QStringLiteral("HTML (*.html);;OpenDocument Text (*.odt);;PDF "
                                                              "(*.pdf);;LaTeX (*.tex);;Markdown (*.md)"),
                                               QStringLiteral("html"), true, {}});
    if (path.isEmpty())
        return;
    const std::string file = QFile::encodeName(path).toStdString();
    const std::optional<exporting::Format> format = exporting::FormatOf(file);
    if (!format) {
        showError_(window_, QStringLiteral("The report could not be exported as %1: the name must end in .html, "
                                           ".odt, .pdf, .tex or .md.")
                                .arg(path));
        return;
    }
    const model::AccurateAnalysis& analysis = *window_->LastAnalysis();
    exporting::Options options;
    // Papers' tables take '.'; documents to read, the regional separator as the saved report does.
    if (*format != exporting::Format::Latex && *format != exporting::Format::Markdown)
        options.decimalSeparator = window_->DecimalSeparator();
    if (exporting::NeedsQt(*format))
        options.reportLimit = exporting::kPagedReportLimit;
    // The paper of the regional settings: Letter where they measure in US units.
    if (QLocale().measurementSystem() == QLocale::ImperialUSSystem)
        options.paper = exporting::Paper::Letter;
    const exporting::Source source{std::string(window_->Design().title), window_->ReportName(),
                                   QDate::currentDate().toString(Qt::ISODate).toStdString(), window_->ReportLines(),
                                   analysis.warnings, &analysis};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Neither the document nor a chart beside it may replace the data it comes from.
        const std::vector<std::string> kept{window_->ReportName()};
        exporting::WriteDocument(exporting::BuildDocument(source, options), &analysis, file, *format,
                                 window_->ReportName().empty() ? std::span<const std::string>() : kept);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& error) {
        QApplication::restoreOverrideCursor();
        showError_(window_, QStringLiteral("The report could not be exported: %1").arg(QString::fromUtf8(error.what())));
    }
}

}  // namespace orvane::ui
