#include "ui/report_export.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <stdexcept>

#include "export/qt_export.h"
#include "ui/design_window.h"

namespace orvane::ui {

bool ShowExportOptions(QWidget* parent, exporting::Options& options)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("ExportOptions"));
    dialog.setWindowTitle(QStringLiteral("Export Report"));
    auto* report = new QCheckBox(QStringLiteral("Add the program's &report as an appendix"), &dialog);
    report->setObjectName(QStringLiteral("ExportWithReport"));
    report->setChecked(options.withReport);
    auto* pairs = new QCheckBox(QStringLiteral("Every &pairwise table, however many levels"), &dialog);
    pairs->setObjectName(QStringLiteral("ExportAllPairs"));
    pairs->setChecked(options.allPairs);
    auto* order = new QComboBox(&dialog);
    order->setObjectName(QStringLiteral("ExportMeansOrder"));
    order->addItems({QStringLiteral("In level order"), QStringLiteral("From the largest")});
    order->setCurrentIndex(options.byMean ? 1 : 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow(report);
    layout->addRow(pairs);
    layout->addRow(QStringLiteral("&Means listed:"), order);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options.withReport = report->isChecked();
    options.allPairs = pairs->isChecked();
    options.byMean = order->currentIndex() == 1;
    return true;
}

ReportExport::ReportExport(DesignWindow* window)
    : QObject(window), window_(window), chooseFile_(ShowFileDialog), showError_(ShowErrorBox),
      chooseOptions_(ShowExportOptions)
{
    action_ = new QAction(QStringLiteral("&Export Report..."), this);
    action_->setObjectName(QStringLiteral("ExportReport"));
    action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(action_, &QAction::triggered, this, &ReportExport::Export);
    connect(window_, &DesignWindow::RunEnded, this, &ReportExport::Refresh);
    connect(window_, &DesignWindow::FurtherReady, this, &ReportExport::Refresh);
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

// Only a complete run, whose report Save As would write, is exported, once
// its further analyses are made: the document holds them as the window shows them.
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
    exporting::Options choices = chosen_;
    if (!chooseOptions_(window_, choices))
        return;
    chosen_ = choices;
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
    exporting::Options options = chosen_;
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
