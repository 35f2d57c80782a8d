#include "ui/further_view.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "stats/output_file.h"
#include "ui/look.h"

namespace orvane::ui {
namespace {

const QString kNoRun = QStringLiteral("Run an analysis to see its further analyses.");
// Column widths are measured on this many rows: a table of pairs may hold
// hundreds of thousands.
constexpr int kMeasuredRows = 200;

QString Text(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A cell of tab-separated text keeps to its cell: tabs and line breaks in a
// label would start another. Pasted into a spreadsheet, it opens as text,
// never as a formula.
QString TsvCell(const std::string& cell, std::string_view decimalSeparator)
{
    QString text = Text(model::SpreadsheetField(cell, decimalSeparator));
    for (QChar& c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return text;
}

// The cells stay the model's strings until a row is drawn or copied.
class TableModel : public QAbstractTableModel {
public:
    TableModel(model::ResultTable table, QObject* parent) : QAbstractTableModel(parent), table_(std::move(table)) {}

    const model::ResultTable& Table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(table_.rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(table_.headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto& row = table_.rows[static_cast<std::size_t>(index.row())];
        const std::size_t column = static_cast<std::size_t>(index.column());
        const std::string empty;
        const std::string& cell = column < row.size() ? row[column] : empty;
        if (role == Qt::DisplayRole)
            return Text(cell);
        if (role == Qt::TextAlignmentRole)
        {
            const bool figure = column < table_.columns.size() && table_.columns[column] != model::Column::Text;
            return QVariant::fromValue(Qt::AlignVCenter | (figure ? Qt::AlignRight : Qt::AlignLeft));
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return Text(table_.headers[static_cast<std::size_t>(section)]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    model::ResultTable table_;
};

const TableModel* ModelOf(const QTableView* view)
{
    return view != nullptr ? static_cast<const TableModel*>(view->model()) : nullptr;
}

QString Lines(const QStringList& lines)
{
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace

FurtherView::FurtherView(const QString& designTitle, QWidget* parent)
    : QWidget(parent, Qt::Window), chooseFile_(ShowFileDialog), showError_(ShowErrorBox)
{
    setObjectName(QStringLiteral("FurtherView"));
    setWindowTitle(QStringLiteral("Further analyses - ") + designTitle);
    setFont(WindowFont(9));
    resize(780, 560);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("FurtherHeading"));
    heading_->setWordWrap(true);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("FurtherTabs"));

    warnings_ = new QLabel(this);
    warnings_->setObjectName(QStringLiteral("FurtherWarnings"));
    warnings_->setWordWrap(true);
    warnings_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    copyTable_ = new QPushButton(QStringLiteral("Copy table"), this);
    copyTable_->setObjectName(QStringLiteral("CopyTable"));
    copyTable_->setToolTip(QStringLiteral("Copies the whole table shown, with its headers, as tab-separated text"));
    connect(copyTable_, &QPushButton::clicked, this, &FurtherView::CopyTable);
    copyLatex_ = new QPushButton(QStringLiteral("Copy as LaTeX"), this);
    copyLatex_->setObjectName(QStringLiteral("CopyLatex"));
    copyLatex_->setToolTip(QStringLiteral("Copies the table shown as a LaTeX table (booktabs and dcolumn)"));
    connect(copyLatex_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(LatexText()); });
    copyMarkdown_ = new QPushButton(QStringLiteral("Copy as Markdown"), this);
    copyMarkdown_->setObjectName(QStringLiteral("CopyMarkdown"));
    copyMarkdown_->setToolTip(QStringLiteral("Copies the table shown as a Markdown pipe table"));
    connect(copyMarkdown_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(MarkdownText()); });
    saveJson_ = new QPushButton(QStringLiteral("Save as JSON..."), this);
    saveJson_->setObjectName(QStringLiteral("SaveJson"));
    connect(saveJson_, &QPushButton::clicked, this, &FurtherView::SaveJson);
    saveCsv_ = new QPushButton(QStringLiteral("Save as CSV..."), this);
    saveCsv_->setObjectName(QStringLiteral("SaveCsv"));
    connect(saveCsv_, &QPushButton::clicked, this, &FurtherView::SaveCsv);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseFurther"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    // The comparisons' own threshold and Dunnett's control, each reached by its Alt key.
    compareAlpha_ = new QComboBox(this);
    compareAlpha_->setObjectName(QStringLiteral("CompareAlpha"));
    for (const char* choice : {"0.1", "0.05", "0.01", "0.001"})
        compareAlpha_->addItem(QString::fromLatin1(choice), QString::fromLatin1(choice).toDouble());
    compareAlpha_->setCurrentIndex(1);
    compareAlpha_->setToolTip(QStringLiteral("The threshold of the comparisons' letters; their intervals are at "
                                             "level 1 - it. The report's own threshold does not change."));
    control_ = new QComboBox(this);
    control_->setObjectName(QStringLiteral("Control"));
    control_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control_->setMaximumWidth(360);
    control_->setToolTip(QStringLiteral("The level the others are compared with by Dunnett's test"));
    auto* alphaLabel = new QLabel(QStringLiteral("Comparisons' &threshold:"), this);
    alphaLabel->setBuddy(compareAlpha_);
    auto* controlLabel = new QLabel(QStringLiteral("Dunnett's c&ontrol level:"), this);
    controlLabel->setBuddy(control_);
    const auto chosen = [this] {
        SetComparisons({.compareAlpha = compareAlpha_->currentData().toDouble(),
                        .control = control_->currentData().toInt()});
    };
    connect(compareAlpha_, &QComboBox::currentIndexChanged, this, chosen);
    connect(control_, &QComboBox::currentIndexChanged, this, chosen);
    auto* choices = new QHBoxLayout;
    choices->addWidget(alphaLabel);
    choices->addWidget(compareAlpha_);
    choices->addSpacing(16);
    choices->addWidget(controlLabel);
    choices->addWidget(control_);
    choices->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyTable_);
    buttons->addWidget(copyLatex_);
    buttons->addWidget(copyMarkdown_);
    buttons->addWidget(saveJson_);
    buttons->addWidget(saveCsv_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addLayout(choices);
    layout->addWidget(tabs_, 1);
    layout->addWidget(warnings_);
    layout->addLayout(buttons);

    // Ctrl+C copies from the table shown, as its context menu does.
    auto* copy = new QAction(QStringLiteral("Copy"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, &FurtherView::CopySelection);
    addAction(copy);
    // As the charts' window closes.
    auto* escape = new QAction(QStringLiteral("Close"), this);
    escape->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);

    Clear();
}

void FurtherView::SetDecimalSeparator(std::string separator)
{
    decimalSeparator_ = std::move(separator);
    if (analysis_)
        Fill();
}

void FurtherView::Update(const model::AccurateAnalysis& analysis)
{
    analysis_ = analysis;
    FillControls();
    Fill();
}

// The threshold and control as the analysis has them; the control's list
// names each level by its labels ("2: Tugela Dn", or one label per factor).
void FurtherView::FillControls()
{
    const QSignalBlocker alphaQuiet(compareAlpha_), controlQuiet(control_);
    control_->clear();
    if (!analysis_)
        return;
    const int at = compareAlpha_->findData(analysis_->compareAlpha);
    if (at >= 0)
        compareAlpha_->setCurrentIndex(at);
    std::size_t most = 1;
    for (const model::FactorAnalysis& factor : analysis_->factors)
        most = std::max(most, factor.levels.size());
    most = std::max(most, static_cast<std::size_t>(analysis_->control));
    for (std::size_t i = 0; i < most; ++i) {
        QStringList labels;
        for (const model::FactorAnalysis& factor : analysis_->factors) {
            if (i < factor.levels.size() && !labels.contains(Text(factor.levels[i].label)))
                labels << Text(factor.levels[i].label);
        }
        const QString number = QString::number(i + 1);
        const QString text = labels.size() == 1 && labels.front() == number
                                 ? number
                                 : number + QStringLiteral(": ") + labels.join(QStringLiteral(" / "));
        control_->addItem(text, static_cast<int>(i + 1));
    }
    control_->setCurrentIndex(analysis_->control - 1);
}

void FurtherView::SetComparisons(const model::FurtherOptions& options)
{
    if (!analysis_)
        return;
    try {
        if (comparer_) {
            comparer_(options);  // which shows the analysis remade
            return;
        }
        model::Recompare(*analysis_, options);
    } catch (const std::exception& error) {
        showError_(this, QStringLiteral("The comparisons could not be made again: ") +
                             QString::fromStdString(error.what()));
        FillControls();
        return;
    }
    Fill();
}

void FurtherView::Clear(bool pending)
{
    analysis_.reset();
    FillControls();
    Fill();
    if (pending)
        heading_->setText(QStringLiteral("The further analyses are being made..."));
}

void FurtherView::Fill()
{
    const int shown = tabs_->currentIndex();
    while (tabs_->count() > 0) {
        QWidget* page = tabs_->widget(0);
        tabs_->removeTab(0);
        delete page;
    }
    for (QPushButton* button : {copyTable_, copyLatex_, copyMarkdown_, saveJson_, saveCsv_})
        button->setEnabled(analysis_.has_value());
    compareAlpha_->setEnabled(analysis_.has_value());
    control_->setEnabled(analysis_.has_value());
    tabs_->setVisible(analysis_.has_value());
    warnings_->clear();
    warnings_->hide();
    if (!analysis_) {
        heading_->setText(kNoRun);
        return;
    }

    heading_->setText(QStringLiteral("Double precision, exact p values; comparisons at alpha %1.")
                          .arg(Text(model::Shortest(analysis_->compareAlpha, decimalSeparator_))));
    for (model::ResultTable& table : model::ResultTables(*analysis_, {.decimalSeparator = decimalSeparator_})) {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* title = new QLabel(Text(table.title), page);
        title->setObjectName(QStringLiteral("TableTitle"));
        title->setWordWrap(true);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(title);

        const QString name = Text(table.name);
        const QStringList notes = [&] {
            QStringList lines;
            for (const std::string& note : table.notes)
                lines << Text(note);
            return lines;
        }();
        const bool empty = table.rows.empty();
        auto* view = new QTableView(page);
        view->setObjectName(QStringLiteral("Table"));
        view->setModel(new TableModel(std::move(table), view));
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->verticalHeader()->hide();
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
        view->horizontalHeader()->setResizeContentsPrecision(kMeasuredRows);
        view->resizeColumnsToContents();
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copy = new QAction(QStringLiteral("Copy"), view);
        connect(copy, &QAction::triggered, this, &FurtherView::CopySelection);
        auto* copyAll = new QAction(QStringLiteral("Copy table"), view);
        connect(copyAll, &QAction::triggered, this, &FurtherView::CopyTable);
        view->addActions({copy, copyAll});
        view->installEventFilter(this);
        view->setVisible(!empty);
        layout->addWidget(view, 1);

        if (!notes.isEmpty()) {
            auto* label = new QLabel(notes.join(QLatin1Char('\n')), page);
            label->setObjectName(QStringLiteral("TableNotes"));
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addWidget(label);
        }
        if (empty)
            layout->addStretch(1);
        tabs_->addTab(page, name);
        tabs_->setTabToolTip(tabs_->count() - 1, title->text());
    }
    // A later run of the same design has the same tabs: the one looked at stays.
    if (shown >= 0 && shown < tabs_->count())
        tabs_->setCurrentIndex(shown);

    if (!analysis_->warnings.empty()) {
        QStringList lines;
        for (const std::string& warning : analysis_->warnings)
            lines << Text(warning) + QLatin1Char('.');
        warnings_->setText(QStringLiteral("Warnings: ") + lines.join(QLatin1Char(' ')));
        warnings_->show();
    }
}

// A table view would copy its current cell alone.
bool FurtherView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Copy))
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return false;
    }
    CopySelection();
    return true;
}

QTableView* FurtherView::CurrentTable() const
{
    QWidget* page = tabs_->currentWidget();
    return page != nullptr ? page->findChild<QTableView*>(QStringLiteral("Table")) : nullptr;
}

QString FurtherView::TableText() const
{
    const TableModel* model = ModelOf(CurrentTable());
    if (model == nullptr)
        return {};
    const model::ResultTable& table = model->Table();
    QStringList lines;
    auto line = [&](const std::vector<std::string>& cells) {
        QStringList texts;
        for (const std::string& cell : cells)
            texts << TsvCell(cell, decimalSeparator_);
        lines << texts.join(QLatin1Char('\t'));
    };
    line(table.headers);
    for (const auto& row : table.rows)
        line(row);
    return Lines(lines);
}

QString FurtherView::SelectionText() const
{
    const QTableView* view = CurrentTable();
    if (view == nullptr)
        return {};
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return TableText();
    // The smallest rectangle that holds the selection; cells within it that
    // are not selected stay empty, so that the others keep their places.
    int top = selected[0].row(), bottom = top, left = selected[0].column(), right = left;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    std::vector<QStringList> grid(static_cast<std::size_t>(bottom - top + 1),
                                  QStringList(right - left + 1, QString()));
    for (const QModelIndex& index : selected)
        grid[static_cast<std::size_t>(index.row() - top)][index.column() - left] =
            TsvCell(index.data().toString().toStdString(), decimalSeparator_);
    QStringList lines;
    for (const QStringList& cells : grid)
        lines << cells.join(QLatin1Char('\t'));
    return Lines(lines);
}

void FurtherView::CopySelection()
{
    if (analysis_)
        QApplication::clipboard()->setText(SelectionText());
}

void FurtherView::CopyTable()
{
    if (analysis_)
        QApplication::clipboard()->setText(TableText());
}

std::optional<exporting::Table> FurtherView::ExportTable() const
{
    if (!analysis_ || tabs_->currentIndex() < 0)
        return std::nullopt;
    std::vector<exporting::Table> tables = exporting::Tables(*analysis_, {.allPairs = true});
    const auto index = static_cast<std::size_t>(tabs_->currentIndex());
    return index < tables.size() ? std::optional(std::move(tables[index])) : std::nullopt;
}

QString FurtherView::LatexText() const
{
    const std::optional<exporting::Table> table = ExportTable();
    return table ? QString::fromStdString(exporting::LatexTable(*table)) : QString();
}

QString FurtherView::MarkdownText() const
{
    const std::optional<exporting::Table> table = ExportTable();
    return table ? QString::fromStdString(exporting::MarkdownTable(*table)) : QString();
}

void FurtherView::SaveJson()
{
    if (analysis_)
        Save({QStringLiteral("Save further analyses as JSON"), QStringLiteral("JSON Files (*.json)"),
              QStringLiteral("json"), true, {}},
             model::ToJson(*analysis_));
}

void FurtherView::SaveCsv()
{
    if (analysis_)
        Save({QStringLiteral("Save further analyses as CSV"), QStringLiteral("CSV Files (*.csv)"),
              QStringLiteral("csv"), true, {}},
             model::FurtherCsv(*analysis_, decimalSeparator_ == "," ? ';' : ',', decimalSeparator_));
}

// Through a temporary file, so that a failed save leaves an earlier file as it was.
void FurtherView::Save(const FileRequest& request, const std::string& contents)
{
    const QString path = chooseFile_(this, request);
    if (path.isEmpty())
        return;
    try {
        WriteWholeFile(QFile::encodeName(path).toStdString(), contents);
    } catch (const OutputFileError& error) {
        showError_(this, QStringLiteral("The further analyses could not be saved as %1: %2")
                             .arg(path, QString::fromStdString(error.Reason())));
    }
}

}  // namespace orvane::ui
