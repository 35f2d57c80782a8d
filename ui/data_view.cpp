#include "ui/data_view.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QPalette>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

#include "stats/number_text.h"

namespace orvane::ui {

void DataGridModel::SetGrid(import::DataGrid grid, std::string decimalSeparator)
{
    beginResetModel();
    grid_ = std::move(grid);
    separator_ = std::move(decimalSeparator);
    endResetModel();
}

int DataGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(grid_.rowLabels.size());
}

int DataGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(grid_.columnLabels.size());
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (!index.isValid())
        return {};
    const auto row = static_cast<std::size_t>(index.row()), column = static_cast<std::size_t>(index.column());
    // A lost value shows its estimate as the report does, in brackets, set apart.
    const std::optional<double> estimate = grid_.Estimate(row, column);
    switch (role) {
    case Qt::DisplayRole:
        if (estimate)
            return std::isnan(*estimate)
                       ? QStringLiteral("lost")
                       : QStringLiteral("[%1]").arg(
                             QString::fromStdString(FloatText(static_cast<float>(*estimate), separator_)));
        // As the report echoes it.
        return QString::fromStdString(FloatText(grid_.At(row, column), separator_));
    case Qt::FontRole:
        if (estimate) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        return estimate ? QVariant(QApplication::palette().brush(QPalette::Disabled, QPalette::Text)) : QVariant();
    case Qt::ToolTipRole:
        return estimate ? QVariant(std::isnan(*estimate) ? QStringLiteral("lost")
                                                         : QStringLiteral("lost; estimated by least squares"))
                        : QVariant();
    default:
        return {};
    }
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return {};
    const auto& labels = orientation == Qt::Horizontal ? grid_.columnLabels : grid_.rowLabels;
    if (static_cast<std::size_t>(section) >= labels.size())
        return {};
    return QString::fromStdString(labels[static_cast<std::size_t>(section)]);
}

DataView::DataView(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataView"));
    setWindowTitle(QStringLiteral("Data as the design reads it"));
    auto* layout = new QVBoxLayout(this);
    titles_ = new QLabel(this);
    titles_->setObjectName(QStringLiteral("DataTitles"));
    layout->addWidget(titles_);
    model_ = new DataGridModel(this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("DataTable"));
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    layout->addWidget(table_);
    resize(560, 420);
}

void DataView::Show(const import::ReadData& data, const std::string& decimalSeparator)
{
    import::DataGrid grid = import::MakeGrid(data);
    titles_->setText(QStringLiteral("Rows: %1. Columns: %2.")
                         .arg(QString::fromStdString(grid.rowTitle), QString::fromStdString(grid.columnTitle)));
    model_->SetGrid(std::move(grid), decimalSeparator);
    show();
    raise();
}

}  // namespace orvane::ui
