#include "ui/role_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "designs/catalogue.h"
#include "stats/shown_text.h"

namespace orvane::ui {
namespace {

// The table's first rows, as the user knows them, and how much of a cell they show.
constexpr int kPreviewRows = 5;
constexpr std::size_t kShownCell = 40;

QString Shown(std::string_view text)
{
    return QString::fromStdString(ShownText(text, kShownCell));
}

// The lost plots among a table's numbers in reading order.
std::size_t LostCount(const std::string& text)
{
    std::size_t lost = 0;
    for (std::size_t at = text.find("NA"); at != std::string::npos; at = text.find("NA", at + 2))
        lost += (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n');
    return lost;
}

}  // namespace

RoleDialog::RoleDialog(std::string_view design, const std::vector<std::string>& header, const import::Roles& guessed,
                       RoleCheck check, QWidget* parent)
    : QDialog(parent), design_(design), check_(std::move(check)), roles_(import::DesignRoles(design)), header_(header)
{
    Build(header, guessed);
}

namespace {

// The remembered roles whose columns the table still has, over the guess.
import::Roles Remembered(const import::Roles& guessed, const import::Roles& remembered,
                         const std::vector<std::string>& header)
{
    import::Roles roles = guessed;
    for (const auto& [role, columns] : remembered) {
        const bool present = std::all_of(columns.begin(), columns.end(), [&](const std::string& column) {
            return std::find(header.begin(), header.end(), column) != header.end();
        });
        if (present)
            roles[role] = columns;
    }
    return roles;
}

}  // namespace

RoleDialog::RoleDialog(std::string_view design, const import::TextTable& table, RoleCheck check, QWidget* parent,
                       const import::Roles& remembered)
    : QDialog(parent),
      design_(design),
      table_(&table),
      guess_(import::GuessRolesWithBasis(design, table)),
      check_(std::move(check)),
      roles_(import::DesignRoles(design)),
      header_(table.header)
{
    Build(table.header, Remembered(guess_.roles, remembered, table.header));
}

void RoleDialog::Build(const std::vector<std::string>& header, const import::Roles& guessed)
{
    setObjectName(QStringLiteral("RoleDialog"));
    setWindowTitle(QStringLiteral("Columns of the table"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Which column holds what? The guesses come from the column names and from what the columns "
                       "hold."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    if (table_ != nullptr)
        AddPreview(layout);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    for (const import::RoleInfo& role : roles_) {
        const auto given = guessed.find(role.name);
        const std::vector<std::string> chosen = given != guessed.end() ? given->second : std::vector<std::string>{};
        const QString name = QStringLiteral("role_") + QString::fromStdString(role.name);
        if (role.list) {
            auto* list = new QListWidget(this);
            list->setObjectName(name);
            for (const std::string& column : header) {
                auto* item = new QListWidgetItem(QString::fromStdString(column), list);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                const bool on = std::find(chosen.begin(), chosen.end(), column) != chosen.end();
                item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            }
            list->setMaximumHeight(120);
            form->addRow(QString::fromStdString(role.caption) + QLatin1Char(':'), list);
            connect(list, &QListWidget::itemChanged, this, &RoleDialog::Refresh);
            single_.push_back(nullptr);
            several_.push_back(list);
            continue;
        }
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        if (role.optional)
            box->addItem(QString());
        for (const std::string& column : header)
            box->addItem(QString::fromStdString(column));
        if (!chosen.empty())
            box->setCurrentText(QString::fromStdString(chosen.front()));
        form->addRow(QString::fromStdString(role.caption) + QLatin1Char(':'), box);
        connect(box, &QComboBox::currentIndexChanged, this, &RoleDialog::Refresh);
        single_.push_back(box);
        several_.push_back(nullptr);
    }
    sort_ = new QCheckBox(QStringLiteral("Number the levels in sorted order (otherwise as they first appear)"), this);
    sort_->setObjectName(QStringLiteral("sortLevels"));
    layout->addWidget(sort_);
    // Refused, merged, kept apart: the indices Choice() reads.
    spellings_ = new QComboBox(this);
    spellings_->setObjectName(QStringLiteral("spellings"));
    spellings_->addItems({QStringLiteral("refused (they are most often one level mistyped)"),
                          QStringLiteral("one level, spelled as most of its rows are"),
                          QStringLiteral("different levels (as genotypes AA, Aa, aa)")});
    connect(spellings_, &QComboBox::currentIndexChanged, this, &RoleDialog::Refresh);
    auto* spellingRow = new QFormLayout;
    spellingRow->addRow(QStringLiteral("Labels that differ only in letter case, blanks or a final dot:"), spellings_);
    layout->addLayout(spellingRow);
    fit_ = new QLabel(this);
    fit_->setObjectName(QStringLiteral("RoleFit"));
    fit_->setWordWrap(true);
    fit_->setTextFormat(Qt::PlainText);
    fit_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fit_->setVisible(table_ != nullptr);
    layout->addWidget(fit_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("RoleError"));
    error_->setWordWrap(true);
    error_->setTextFormat(Qt::PlainText);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, Qt::darkRed);
    error_->setPalette(palette);
    error_->hide();
    layout->addWidget(error_);
    merge_ = new QPushButton(QStringLiteral("&Take them as one level"), this);
    merge_->setObjectName(QStringLiteral("MergeSpellings"));
    keep_ = new QPushButton(QStringLiteral("&Keep them as different levels"), this);
    keep_->setObjectName(QStringLiteral("KeepSpellings"));
    for (auto [button, choice] : {std::pair{merge_, 1}, std::pair{keep_, 2}}) {
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, choice] {
            spellings_->setCurrentIndex(choice);
            accept();
        });
    }
    auto* mergeRow = new QHBoxLayout;
    mergeRow->addWidget(merge_);
    mergeRow->addWidget(keep_);
    mergeRow->addStretch();
    layout->addLayout(mergeRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    Refresh();
}

void RoleDialog::AddPreview(QLayout* layout)
{
    const int rows = static_cast<int>(std::min<std::size_t>(table_->Rows(), kPreviewRows));
    auto* preview = new QTableWidget(rows, static_cast<int>(table_->Columns()), this);
    preview->setObjectName(QStringLiteral("TablePreview"));
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setSelectionMode(QAbstractItemView::NoSelection);
    QStringList header, rowNames;
    for (const std::string& name : table_->header)
        header << Shown(name);
    for (int row = 0; row < rows; ++row)
        rowNames << QString::number(table_->RowNumber(static_cast<std::size_t>(row)));
    preview->setHorizontalHeaderLabels(header);
    preview->setVerticalHeaderLabels(rowNames);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < preview->columnCount(); ++column)
            preview->setItem(row, column,
                             new QTableWidgetItem(Shown(import::Trim(table_->Cell(static_cast<std::size_t>(row),
                                                                                  static_cast<std::size_t>(column))))));
    }
    preview->resizeColumnsToContents();
    // Its rows whole, without a scroll bar of their own.
    const int height = preview->horizontalHeader()->sizeHint().height() +
                       preview->verticalHeader()->defaultSectionSize() * rows + 2 * preview->frameWidth() + 2;
    preview->setFixedHeight(std::max(height, preview->horizontalHeader()->sizeHint().height() + 8));
    layout->addWidget(preview);
}

std::size_t RoleDialog::LevelCount(std::size_t column)
{
    if (const auto known = levelCounts_.find(column); known != levelCounts_.end())
        return known->second;
    std::unordered_set<std::string_view> labels;
    for (std::size_t row = 0; row < table_->Rows(); ++row)
        labels.insert(import::Trim(table_->Cell(row, column)));
    return levelCounts_[column] = labels.size();
}

// "Treatment: Sorte, 6 levels", one line a role, then "a Randomized Block
// Design of 6 treatments, 4 blocks needs each treatment once in each block:
// yes". A guess its column's name did not make says so.
void RoleDialog::Refresh()
{
    if (table_ == nullptr || fit_ == nullptr || sort_ == nullptr)
        return;
    const RoleChoice choice = Choice();
    const bool live = table_->Rows() <= kLiveCheckRows;
    const DesignInfo* design = FindDesign(design_);
    const std::string needs = design != nullptr ? std::string(design->table.needs) : std::string();
    const std::string title = design != nullptr ? std::string(design->title) : design_;
    merge_->hide();
    keep_->hide();
    std::string fits = "the " + title + " needs " + needs + ": checked when you press OK";
    std::optional<import::ImportedTable> arranged;
    if (live) {
        try {
            arranged = import::Arrange(design_, *table_, choice.roles,
                                       {.sortLevels = choice.sortLevels,
                                        .mergeSpellings = choice.mergeSpellings,
                                        .exactSpellings = choice.exactSpellings});
            std::string sizes;
            for (std::size_t i = 0; design != nullptr && i < design->fields.size() && i < arranged->sizes.size(); ++i)
                sizes += (i > 0 ? ", " : "") + Counted(arranged->sizes[i], design->fields[i].noun);
            const std::size_t lost = arranged->dataText != nullptr ? LostCount(*arranged->dataText) : 0;
            fits = "a " + title + " of " + sizes + " needs " + needs + ": yes" +
                   (lost == 0 ? std::string() : ", with " + Counted(static_cast<std::int64_t>(lost), "plots") + " lost");
        } catch (const import::SpellingError& error) {
            fits = "the " + title + " needs " + needs + ": no, " + error.Conflict();
            merge_->setVisible(error.Mergeable());
            keep_->setVisible(error.Mergeable());
        } catch (const std::exception& error) {
            fits = "the " + title + " needs " + needs + ": no, " + error.what();
        }
    }
    QStringList lines;
    for (std::size_t r = 0; r < roles_.size(); ++r) {
        const import::RoleInfo& role = roles_[r];
        const auto chosen = choice.roles.find(role.name);
        if (chosen == choice.roles.end() || chosen->second.empty())
            continue;
        std::string line = role.caption + ": ";
        for (std::size_t i = 0; i < chosen->second.size(); ++i)
            line += (i > 0 ? ", " : "") + ShownText(chosen->second[i], kShownCell);
        // Its levels as the design takes them (spellings merged; a nested
        // factor's, the second, within each of the first's), or as the column holds them.
        const std::string_view factor = design != nullptr && r < design->table.roles.size()
                                            ? design->table.roles[r].factor
                                            : std::string_view();
        // The first factor crossed with another column (sites with years)
        // has as many levels as that pair: its column's own are counted.
        const std::string_view crossing = design != nullptr ? design->table.crossesFirst : std::string_view();
        const auto crossed = choice.roles.find(std::string(crossing));
        const bool ownCount = r == 1 && !crossing.empty() && crossed != choice.roles.end() && !crossed->second.empty();
        std::optional<std::size_t> levels;
        if (arranged && !factor.empty() && !ownCount) {
            const auto count = [&](std::string_view name) -> std::size_t {
                for (const import::FactorLabels& labels : arranged->labels) {
                    if (labels.factor == name)
                        return labels.labels.size();
                }
                return 0;
            };
            // A factor numbered within another's has as many labels as both make.
            const std::vector<int>& within = design->table.within;
            const int outer = r >= 1 && r - 1 < within.size() ? within[r - 1] : -1;
            const std::size_t all = count(factor);
            const std::size_t outerCount = outer >= 0 ? count(design->table.roles.at(static_cast<std::size_t>(outer) + 1).factor) : 1;
            if (all > 0 && outerCount > 0)
                levels = all / outerCount;
        }
        const auto column = std::find(table_->header.begin(), table_->header.end(), chosen->second.front());
        if (!levels && !factor.empty() && live && column != table_->header.end())
            levels = LevelCount(static_cast<std::size_t>(column - table_->header.begin()));
        if (levels)
            line += ", " + Counted(static_cast<std::int64_t>(*levels), "levels");
        const auto guessed = guess_.roles.find(role.name);
        const auto basis = guess_.basis.find(role.name);
        if (guessed != guess_.roles.end() && guessed->second == chosen->second && basis != guess_.basis.end()) {
            if (basis->second == import::GuessBasis::content)
                line += " (no column's name says it: guessed from what the column holds)";
            else if (basis->second == import::GuessBasis::order)
                line += " (nothing tells which column it is: check it)";
        }
        lines << QString::fromStdString(line);
    }
    lines << QString::fromStdString(fits);
    fit_->setText(lines.join(QLatin1Char('\n')));
}

void RoleDialog::ShowRefusal(const std::exception& error)
{
    const auto* spelling = dynamic_cast<const import::SpellingError*>(&error);
    if (spelling != nullptr && spelling->Mergeable())
        error_->setText(QString::fromStdString(spelling->Conflict() +
                                               ": spell them alike in the table, take them as one level, or keep "
                                               "them as different levels"));
    else
        error_->setText(QString::fromUtf8(error.what()));
    error_->show();
    merge_->setVisible(spelling != nullptr && spelling->Mergeable());
    keep_->setVisible(merge_->isVisible());
}

// The table is tried before the dialog closes, so that a refused choice is
// corrected here rather than picked again from the start.
void RoleDialog::accept()
{
    try {
        if (check_)
            check_(Choice());
    } catch (const std::exception& error) {
        ShowRefusal(error);
        return;
    }
    error_->clear();
    error_->hide();
    QDialog::accept();
}

QString RoleDialog::Error() const
{
    return error_->text();
}

RoleChoice RoleDialog::Choice() const
{
    RoleChoice choice;
    choice.sortLevels = sort_->isChecked();
    choice.mergeSpellings = spellings_ != nullptr && spellings_->currentIndex() == 1;
    choice.exactSpellings = spellings_ != nullptr && spellings_->currentIndex() == 2;
    for (std::size_t i = 0; i < roles_.size() && i < single_.size(); ++i) {
        std::vector<std::string>& columns = choice.roles[roles_[i].name];
        if (single_[i] != nullptr) {
            if (!single_[i]->currentText().isEmpty())
                columns.push_back(single_[i]->currentText().toStdString());
            continue;
        }
        for (int row = 0; row < several_[i]->count(); ++row) {
            if (several_[i]->item(row)->checkState() == Qt::Checked)
                columns.push_back(several_[i]->item(row)->text().toStdString());
        }
    }
    // An optional role left empty (no covariate) is no choice.
    for (auto role = choice.roles.begin(); role != choice.roles.end();)
        role = role->second.empty() ? choice.roles.erase(role) : std::next(role);
    return choice;
}

std::optional<RoleChoice> ShowRoleDialog(QWidget* parent, std::string_view design, const import::TextTable& table,
                                         const RoleCheck& check, const import::Roles& remembered)
{
    RoleDialog dialog(design, table, check, parent, remembered);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

}  // namespace orvane::ui
