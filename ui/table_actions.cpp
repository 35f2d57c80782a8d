#include "ui/table_actions.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <optional>

#include "import/spreadsheet.h"
#include "model/doses/results.h"
#include "planning/plan.h"
#include "stats/output_file.h"
#include "ui/data_view.h"
#include "ui/design_window.h"
#include "ui/settings.h"

namespace orvane::ui {
namespace {

const QString kTableDialog = QStringLiteral("openTable");

}  // namespace

bool IsTableFile(const QString& path)
{
    const std::string name = QFile::encodeName(path).toStdString();
    return import::IsSpreadsheet(name) || import::EndsWithNoCase(name, ".csv") ||
           import::EndsWithNoCase(name, ".tsv");
}

TableActions::TableActions(DesignWindow* window)
    : QObject(window),
      window_(window),
      chooseFile_(ShowFileDialog),
      showError_(ShowErrorBox),
      chooseRoles_(ShowRoleDialog),
      clipboardText_([] { return QGuiApplication::clipboard()->text(); })
{
    open_ = new QAction(QStringLiteral("Open table..."), this);
    open_->setObjectName(QStringLiteral("OpenTable"));
    paste_ = new QAction(QStringLiteral("Paste table"), this);
    paste_->setObjectName(QStringLiteral("PasteTable"));
    export_ = new QAction(QStringLiteral("Export data as a design file..."), this);
    export_->setObjectName(QStringLiteral("ExportData"));
    show_ = new QAction(QStringLiteral("Show data"), this);
    show_->setObjectName(QStringLiteral("ShowData"));
    connect(open_, &QAction::triggered, this, &TableActions::OpenTable);
    connect(paste_, &QAction::triggered, this, &TableActions::PasteTable);
    connect(export_, &QAction::triggered, this, &TableActions::ExportData);
    connect(show_, &QAction::triggered, this, &TableActions::ShowData);
    connect(window_, &DesignWindow::DataRead, this, &TableActions::Refresh);
    Refresh();
}

// Before the menu's last part (a File menu's Close), in a group of their own.
void TableActions::AddTo(QMenu* menu) const
{
    QAction* before = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            before = action;
    }
    menu->insertActions(before, {open_, paste_, export_, show_});
    if (before != nullptr)
        menu->insertSeparator(open_);
}

void TableActions::Refresh()
{
    const import::ReadData& data = window_->LastData();
    export_->setEnabled(data.text != nullptr);
    show_->setEnabled(!data.sizes.empty());
    if (view_ != nullptr && view_->isVisible())
        ShowData();
}

// The dialog opens in the folder of the last table opened; the table joins
// the Recent Files, which open it as a table again.
void TableActions::OpenTable()
{
    const QString path = chooseFile_(
        window_, {QStringLiteral("Open table"),
                  QStringLiteral("Tables (*.csv *.tsv *.txt *.xlsx *.ods);;All files (*)"), QString(), false,
                  LastFolder(kTableDialog)});
    if (path.isEmpty())
        return;
    RememberFolder(kTableDialog, path);
    Open(path);
}

bool TableActions::OpenFile(const QString& path)
{
    if (!IsTableFile(path))
        return false;
    QTimer::singleShot(0, this, [this, path] { Open(path); });
    return true;
}

void TableActions::Open(const QString& path)
{
    // Recent Files tell tables by their names: a table named .txt would
    // come back from there as a data file.
    if (IsTableFile(path))
        AddRecentFile(path);
    try {
        const std::string file = QFile::encodeName(path).toStdString();
        // A field book numbers its levels in its plan's order.
        std::map<std::string, std::vector<std::string>> planOrder;
        const auto companion = planning::ReadCompanion(file);
        if (companion && companion->design == window_->Design().id)
            planOrder = companion->levels;
        Run(import::ReadTableFile(file), planOrder, path);
    } catch (const import::ImportError& error) {
        showError_(window_, QString::fromStdString(error.what()));
    } catch (const planning::PlanError& error) {
        showError_(window_, QString::fromStdString(error.what()));
    }
}

// A block copied from a spreadsheet: tab-separated, its first row the header.
void TableActions::PasteTable()
{
    const QString text = clipboardText_();
    try {
        if (text.trimmed().isEmpty())
            throw import::ImportError("the clipboard holds no table: copy a block of cells with its header row");
        Run(import::ReadCsv(text.toStdString(), "the pasted table", {'\t', false}));
    } catch (const import::ImportError& error) {
        showError_(window_, QString::fromStdString(error.what()));
    }
}

void TableActions::Run(const import::TextTable& table, const std::map<std::string, std::vector<std::string>>& planOrder,
                       const QString& path)
{
    const std::string_view design = window_->Design().id;
    std::optional<import::ImportedTable> arranged;
    const RoleCheck check = [&](const RoleChoice& choice) {
        import::ArrangeOptions options{choice.sortLevels};
        options.mergeSpellings = choice.mergeSpellings;
        options.exactSpellings = choice.exactSpellings;
        if (!choice.sortLevels)
            options.levelOrder = planOrder;
        arranged = import::Arrange(design, table, choice.roles, options);
        // A covariate cell that is not a number is refused in the dialog, by its row.
        if (const std::optional<import::MeasuredColumn>& covariate = arranged->covariate)
            model::doses::CovariateValues(covariate->name, covariate->cells, covariate->rows, covariate->decimalComma);
    };
    const import::Roles remembered = path.isEmpty() ? import::Roles{} : RememberedRoles(path, std::string(design));
    const std::optional<RoleChoice> choice = chooseRoles_(window_, design, table, check, remembered);
    if (!choice || !arranged)
        return;
    if (!path.isEmpty())
        RememberRoles(path, std::string(design), choice->roles);
    window_->RunWithTable(*arranged);
}

// The table's numbers in the design's reading order, so that a run can be
// repeated from that data file.
void TableActions::ExportData()
{
    const import::ReadData& data = window_->LastData();
    if (data.text == nullptr)
        return;
    const QString path = chooseFile_(
        window_, {QStringLiteral("Export data as a design file"), QStringLiteral("Text Files (*.txt)"),
                  QStringLiteral("txt"), true, QString()});
    if (path.isEmpty())
        return;
    try {
        WriteWholeFile(QFile::encodeName(path).toStdString(), *data.text);
    } catch (const OutputFileError& error) {
        showError_(window_, QStringLiteral("The data could not be saved as %1: %2")
                                .arg(path, QString::fromStdString(error.Reason())));
    }
}

void TableActions::ShowData()
{
    if (window_->LastData().sizes.empty())
        return;
    if (view_ == nullptr)
        view_ = new DataView(window_);
    view_->Show(window_->LastData(), window_->DecimalSeparator());
}

}  // namespace orvane::ui
