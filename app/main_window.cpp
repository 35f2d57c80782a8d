#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QInputDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "designs/catalogue.h"
#include "ui/look.h"
#include "ui/settings.h"

namespace orvane::app {
namespace {

const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);

// Below the buttons (whose texts and places, and their headings', come
// from the catalogue): the guide, the methods and the manual's link.
constexpr int kGuideTop = 508;
constexpr int kButtonLeft = 40;
constexpr QSize kButtonSize(305, 25);

const char* const kMethods =
    "Methods: Paulson's normalisation of the F distribution; Abramowitz and Stegun, formula 26.2.19; "
    "Cohen's effect sizes.";
const char* const kManual =
    "The <a href=\"#manual\">user manual</a> (Help, F1) shows how to lay out the data files.";

// The designs the buttons offer, in the order of the design windows.
std::vector<const DesignInfo*> ButtonDesigns()
{
    std::vector<const DesignInfo*> designs;
    for (const DesignInfo& design : Designs()) {
        if (!design.window.button.empty())
            designs.push_back(&design);
    }
    return designs;
}

QString Latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The design, by its window's caption, from a list; -1 when cancelled.
int AskDesign(QWidget* parent, const QStringList& titles)
{
    bool chosen = false;
    const QString title = QInputDialog::getItem(parent, QStringLiteral("Open table"),
                                                QStringLiteral("Analyse the table as:"), titles, 0, false, &chosen);
    return chosen ? static_cast<int>(titles.indexOf(title)) : -1;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, qreal points, const QColor& colour)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(ui::WindowFont(points));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel* WrappedLabel(QWidget* parent, const char* name, const char* text, QRect place)
{
    QLabel* label = MakeLabel(parent, name, text, 9, Qt::black);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(place);
    ui::FitText(label, place.size());
    return label;
}

}  // namespace

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm1"));
    chooseFile_ = ui::ShowFileDialog;
    chooseDesign_ = AskDesign;
    setWindowTitle(QStringLiteral("Orvane 1.0"));
    setFont(ui::WindowFont(8));

    // The controls keep their places in a 396 by 656 area under the menu bar.
    const QSize clientSize(396, 656);
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MenuBar"));
    BuildMenus(bar);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setMenuBar(bar);
    layout->addWidget(client_);
    const int menuHeight = bar->sizeHint().height();
    bar->setGeometry(0, 0, clientSize.width(), menuHeight);
    client_->setGeometry({{0, menuHeight}, clientSize});
    resize(clientSize + QSize(0, menuHeight));
    ui::CentreOnScreen(this);

    for (const DesignInfo& design : Designs()) {
        const WindowFacts& facts = design.window;
        if (!facts.heading.empty()) {
            const std::string group(design.group);
            QLabel* label = MakeLabel(client_, std::string(facts.heading).c_str(), group.c_str(), 10, kNavy);
            label->move(facts.headingAt.x, facts.headingAt.y);
            label->adjustSize();
        }
    }
    for (const DesignInfo* design : ButtonDesigns()) {
        auto* button = new QPushButton(QString::fromStdString(ButtonText(*design)), client_);
        button->setObjectName(Latin1(design->window.button));
        button->setFont(ui::WindowFont(10));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, kBlue);
        button->setPalette(palette);
        button->setGeometry({{kButtonLeft, design->window.buttonTop}, kButtonSize});
        ui::FitText(button, kButtonSize);
    }
    QLabel* guide = MakeLabel(client_, "Label4", "User Manual Guide", 9, Qt::black);
    guide->move(40, kGuideTop);
    guide->adjustSize();
    WrappedLabel(client_, "Label2", kMethods, {40, kGuideTop + 22, 305, 39});
    QLabel* manual = WrappedLabel(client_, "Label3", kManual, {40, kGuideTop + 72, 298, 26});
    manual->setTextFormat(Qt::RichText);
    manual->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(manual, &QLabel::linkActivated, this, &TForm1::ManualWanted);
}

void TForm1::BuildMenus(QMenuBar* bar)
{
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QAction* table = file->addAction(QStringLiteral("Open &Table..."));
    table->setObjectName(QStringLiteral("OpenTable"));
    table->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(table, &QAction::triggered, this, &TForm1::OpenTable);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    // Every design, as the buttons.
    designs_ = bar->addMenu(QStringLiteral("&Designs"));

    QMenu* plan = bar->addMenu(QStringLiteral("&Plan"));
    QAction* planning = plan->addAction(QStringLiteral("Plan an &Experiment..."));
    planning->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(planning, &QAction::triggered, this, &TForm1::PlanWanted);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    QAction* manual = help->addAction(QStringLiteral("&Manual"));
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    connect(manual, &QAction::triggered, this, &TForm1::ManualWanted);
    QAction* about = help->addAction(QStringLiteral("&About Orvane"));
    connect(about, &QAction::triggered, this,
            [this] { QMessageBox::about(this, QStringLiteral("About Orvane"), AboutText()); });
}

QString TForm1::AboutText()
{
    return QStringLiteral(
               "<h3>Orvane %1</h3>"
               "<p>The analysis of variance of designed experiments.</p>"
               "<p>%2</p>"
               "<p>Orvane is built with these libraries:</p><ul>"
               "<li>Qt %3 (LGPL-3), the windows;</li>"
               "<li>CLI11 (BSD-3-Clause), the command line's options;</li>"
               "<li>R's standalone maths library, Rmath (GPL-2 or later), distributions;</li>"
               "<li>QuaZip (LGPL-2.1), reading spreadsheet files;</li>"
               "<li>GoogleTest (BSD-3-Clause), only to test it.</li></ul>")
        .arg(QStringLiteral(ORVANE_VERSION), QString::fromLatin1(kMethods), QString::fromLatin1(qVersion()));
}

void TForm1::Offer(const std::vector<QWidget*>& designWindows)
{
    for (QWidget* window : designWindows) {
        for (const DesignInfo* design : ButtonDesigns()) {
            if (Latin1(design->window.form) == window->objectName()) {
                auto* button = findChild<QPushButton*>(Latin1(design->window.button));
                connect(button, &QPushButton::clicked, window, &QWidget::show);
            }
        }
        QAction* action = designs_->addAction(window->windowTitle());
        connect(action, &QAction::triggered, window, &QWidget::show);
    }
}

// The table opens in the window of the design it was last run as, or of
// the design the user names.
void TForm1::OpenTable()
{
    const QString file = chooseFile_(this, {QStringLiteral("Open table"),
                                            QStringLiteral("Tables (*.csv *.tsv *.xlsx *.ods);;All files (*)"),
                                            QString(), false, ui::LastFolder(QStringLiteral("openTable"))});
    if (file.isEmpty())
        return;
    ui::RememberFolder(QStringLiteral("openTable"), file);
    if (const std::optional<ui::RecentRun> recent = ui::RecentRunOf(file); recent && FindDesign(recent->design)) {
        emit TableWanted(file, QString::fromStdString(recent->design));
        return;
    }
    const std::vector<const DesignInfo*> offered = ButtonDesigns();
    QStringList titles;
    for (const DesignInfo* design : offered)
        titles << QString::fromStdString(WindowCaption(*design));
    const int chosen = chooseDesign_(this, titles);
    if (chosen >= 0 && chosen < static_cast<int>(offered.size()))
        emit TableWanted(file, Latin1(offered[static_cast<std::size_t>(chosen)]->id));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit Closed();
}

}  // namespace orvane::app
