#include "ui/charts_view.h"

#include <QAction>
#include <QChart>
#include <algorithm>
#include <QFontMetrics>
#include <QLocale>
#include <QTextDocumentFragment>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>
#include <stdexcept>


namespace orvane::ui {
namespace {

constexpr int kLeastDotsPerInch = 72;
constexpr int kMostDotsPerInch = 1200;

struct ExportChoice {
    charts::Format format;
    const char* name;  // of the button
    const char* text;
    const char* filter;
};

// In the order of charts::Format.
constexpr std::array<ExportChoice, 3> kExports{{
    {charts::Format::Svg, "SaveSvg", "Save SVG...", "SVG Images (*.svg)"},
    {charts::Format::Png, "SavePng", "Save PNG...", "PNG Images (*.png)"},
    {charts::Format::Pdf, "SavePdf", "Save PDF...", "PDF Documents (*.pdf)"},
}};

QPushButton* Button(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

}  // namespace

ChartsView::ChartsView(std::vector<charts::ChartPlan> charts, QWidget* parent)
    : QWidget(parent, Qt::Window), chooseFile_(ShowFileDialog), showError_(ShowErrorBox)
{
    setWindowTitle(tr("Charts"));

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ChartList"));
    list_->setMaximumWidth(260);
    // A long title ("Interaction of main and sub-treatments") wraps in the list.
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);

    view_ = new QChartView(this);
    view_->setObjectName(QStringLiteral("ChartView"));
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setMinimumSize(charts::kChartSize * 3 / 4);
    empty_ = new QLabel(tr("No charts: run an analysis to completion first."), this);
    empty_->setObjectName(QStringLiteral("NoCharts"));
    empty_->setAlignment(Qt::AlignCenter);

    bars_ = new QComboBox(this);
    bars_->setObjectName(QStringLiteral("ErrorBars"));
    bars_->addItems({tr("Standard error"), tr("95 % confidence interval"), tr("Standard deviation")});
    letters_ = new QComboBox(this);
    letters_->setObjectName(QStringLiteral("Letters"));
    letters_->addItems({tr("LSD"), tr("Tukey's HSD")});
    swap_ = Button("SwapFactors", tr("Swap the factors"), this);
    resolution_ = new QSpinBox(this);
    resolution_->setObjectName(QStringLiteral("Resolution"));
    resolution_->setRange(kLeastDotsPerInch, kMostDotsPerInch);
    resolution_->setValue(charts::kDefaultDotsPerInch);
    resolution_->setSuffix(tr(" dpi"));

    auto* options = new QFormLayout;
    options->addRow(tr("Error bars:"), bars_);
    options->addRow(tr("Letters:"), letters_);
    options->addRow(tr("Interaction:"), swap_);
    options->addRow(tr("PNG resolution:"), resolution_);

    auto* buttons = new QHBoxLayout;
    for (const ExportChoice& choice : kExports) {
        QPushButton* button = Button(choice.name, tr(choice.text), this);
        connect(button, &QPushButton::clicked, this, [this, format = choice.format] { Export(format); });
        exports_.push_back(button);
        buttons->addWidget(button);
    }
    QPushButton* copy = Button("CopyChart", tr("Copy"), this);
    connect(copy, &QPushButton::clicked, this, &ChartsView::Copy);
    exports_.push_back(copy);
    buttons->addWidget(copy);
    buttons->addStretch();
    QPushButton* close = Button("CloseCharts", tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(close);
    auto* escape = new QAction(tr("Close"), this);
    escape->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(escape, &QAction::triggered, this, &QWidget::close);
    addAction(escape);

    auto* side = new QVBoxLayout;
    side->addWidget(list_, 1);
    side->addLayout(options);
    auto* top = new QHBoxLayout;
    top->addLayout(side);
    top->addWidget(view_, 1);
    top->addWidget(empty_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, &ChartsView::ShowChosen);
    connect(bars_, &QComboBox::currentIndexChanged, this, &ChartsView::ShowChosen);
    connect(letters_, &QComboBox::currentIndexChanged, this, &ChartsView::ShowChosen);
    connect(swap_, &QPushButton::clicked, this, [this] {
        swapped_ = !swapped_;
        ShowChosen();
    });
    SetCharts(std::move(charts));

    // The chart at the size it is drawn and saved, where the screen has room.
    QSize size = sizeHint() + charts::kChartSize - view_->minimumSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
}

void ChartsView::SetCharts(std::vector<charts::ChartPlan> charts)
{
    charts_ = std::move(charts);
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const charts::ChartPlan& chart : charts_)
        list_->addItem(QString::fromStdString(chart.title));
    list_->setCurrentRow(charts_.empty() ? -1 : 0);
    ShowChosen();
}

const charts::ChartPlan* ChartsView::Chosen() const
{
    const int row = list_->currentRow();
    return row >= 0 && row < static_cast<int>(charts_.size()) ? &charts_[static_cast<std::size_t>(row)] : nullptr;
}

charts::DrawOptions ChartsView::Options() const
{
    // The combo boxes list the choices in the order of their enumerations.
    return {static_cast<charts::ErrorBar>(bars_->currentIndex()),
            static_cast<charts::LetterTest>(letters_->currentIndex()), swapped_};
}

void ChartsView::ShowChosen()
{
    const charts::ChartPlan* chart = Chosen();
    QChart* old = view_->chart();
    if (chart != nullptr) {
        QChart* drawn = charts::MakeChart(*chart, Options());
        if (decimalSeparator_ == ",") {
            // Qt Charts writes the axes' figures in the chart's locale.
            drawn->setLocale(QLocale(QLocale::German));
            drawn->setLocalizeNumbers(true);
        }
        view_->setChart(drawn);
        title_ = drawn->title();
        FitTitle();
    } else {
        view_->setChart(new QChart);
        title_.clear();
    }
    delete old;
    view_->setVisible(chart != nullptr);
    empty_->setVisible(chart == nullptr);
    const bool means = chart != nullptr && chart->Kind() == charts::ChartKind::Means;
    bars_->setEnabled(means);
    letters_->setEnabled(means);
    swap_->setEnabled(chart != nullptr && chart->Kind() == charts::ChartKind::Interaction);
    for (QPushButton* button : exports_)
        button->setEnabled(chart != nullptr);
}

void ChartsView::SetDecimalSeparator(std::string separator)
{
    decimalSeparator_ = std::move(separator);
    ShowChosen();
}

QChart* ChartsView::ShownChart() const
{
    return view_->chart();
}

void ChartsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitTitle();
}

// The title is escaped rich text (charts/chart_drawing.cpp): broken at its
// blanks, which no entity holds, into lines that fit the view.
void ChartsView::FitTitle()
{
    QChart* chart = view_->chart();
    if (chart == nullptr || title_.isEmpty())
        return;
    const QFontMetrics metrics(chart->titleFont());
    const int room = std::max(view_->width() - 2 * metrics.averageCharWidth() - 24, 80);
    const QString plain = QTextDocumentFragment::fromHtml(title_).toPlainText();
    if (metrics.horizontalAdvance(plain) <= room) {
        chart->setTitle(title_);
        return;
    }
    QStringList lines;
    QString line;
    for (const QString& word : plain.split(QLatin1Char(' '))) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > room) {
            lines << line.toHtmlEscaped();
            line = word;
        } else {
            line = longer;
        }
    }
    lines << line.toHtmlEscaped();
    chart->setTitle(lines.join(QStringLiteral("<br>")));
}

void ChartsView::Export(charts::Format format)
{
    const charts::ChartPlan* chart = Chosen();
    if (chart == nullptr)
        return;
    const ExportChoice& choice = kExports[static_cast<std::size_t>(format)];
    const QString extension = charts::Extension(format);
    const QString path = chooseFile_(
        this, FileRequest{tr("Save Chart as %1").arg(extension.toUpper()), tr(choice.filter), extension, true, QString()});
    if (path.isEmpty())
        return;
    try {
        charts::SaveChart(*chart, Options(), path, format, resolution_->value());
    } catch (const std::exception& error) {
        showError_(this, QString::fromStdString(error.what()));
    }
}

void ChartsView::Copy()
{
    if (const charts::ChartPlan* chart = Chosen())
        QGuiApplication::clipboard()->setImage(charts::ChartImage(*chart, Options(), resolution_->value()));
}

}  // namespace orvane::ui
