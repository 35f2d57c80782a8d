#include "ui/role_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace orvane::ui {

RoleDialog::RoleDialog(std::string_view design, const std::vector<std::string>& header, const import::Roles& guessed,
                       RoleCheck check, QWidget* parent)
    : QDialog(parent), check_(std::move(check)), roles_(import::DesignRoles(design)), header_(header)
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
        single_.push_back(box);
        several_.push_back(nullptr);
    }
    sort_ = new QCheckBox(QStringLiteral("Number the levels in sorted order (otherwise as they first appear)"), this);
    sort_->setObjectName(QStringLiteral("sortLevels"));
    layout->addWidget(sort_);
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
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The table is tried before the dialog closes, so that a refused choice is
// corrected here rather than picked again from the start.
void RoleDialog::accept()
{
    try {
        if (check_)
            check_(Choice());
    } catch (const std::exception& error) {
        error_->setText(QString::fromUtf8(error.what()));
        error_->show();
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
    for (std::size_t i = 0; i < roles_.size(); ++i) {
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
    return choice;
}

std::optional<RoleChoice> ShowRoleDialog(QWidget* parent, std::string_view design, const import::TextTable& table,
                                         const RoleCheck& check)
{
    RoleDialog dialog(design, table.header, import::GuessRoles(design, table), check, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Choice();
}

}  // namespace orvane::ui
