#include "ui/design_window.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <span>
#include <string_view>

#include "stats/data_file.h"
#include "stats/output_file.h"
#include "stats/shown_text.h"
#include "ui/analysis_run.h"
#include "ui/further_view.h"
#include "ui/report_export.h"
#include "ui/charts_view.h"
#include "ui/look.h"
#include "ui/report_view.h"
#include "ui/run_progress.h"
#include "ui/table_actions.h"
#include "ui/settings.h"
#include "ui/transform_menu.h"
#include "ui/size_fields.h"

namespace orvane::ui {
namespace {

constexpr int kPollMilliseconds = 600;
constexpr int kLabelLeft = 32;
constexpr int kRightMargin = 41;        // from the fields' and the groups' right edge to the window's
constexpr int kMemoRightMargin = 73;    // Memo1 is as wide as the window less this
constexpr int kMemoBottomMargin = 77;   // from Memo1's bottom to the window's
constexpr int kButton2BottomMargin = 64;
constexpr int kFieldHeight = 21;
constexpr int kLabelGap = 8;  // between a field's label and the field
constexpr int kRadioHeight = 17;

// Two fields stand at 24 and 56; three to five at these tops, about 32 pixels apart.
constexpr std::array<int, 2> kTwoFieldTops{24, 56};
constexpr std::array<int, 5> kFieldTops{20, 52, 83, 115, 147};
// Label1 and Label6 head the threshold groups.
constexpr std::array<const char*, 5> kFieldLabelNames{"Label2", "Label3", "Label4", "Label5", "Label7"};

const QString kOpenDialog = QStringLiteral("openData");
const QString kSaveDialog = QStringLiteral("saveReport");
const QString kFurtherDialog = QStringLiteral("saveFurther");
const QString kChartsDialog = QStringLiteral("saveCharts");
const QString kFilter = QStringLiteral("Text Files (*.txt)");
// Data files are often named otherwise (.dat, no ending).
const QString kOpenFilter = kFilter + QStringLiteral(";;All files (*)");
const QString kDefaultSuffix = QStringLiteral("txt");

const std::array<QString, 3> kEffectTexts{QStringLiteral("Small effect"), QStringLiteral("Intermediate effect"),
                                          QStringLiteral("Large effect")};
constexpr std::array<int, 3> kRadioLefts{16, 136, 264};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(at);
    label->adjustSize();
    return label;
}

// A borderless panel, so that its radio buttons form a group of their own.
std::vector<QRadioButton*> RadioGroup(QWidget* parent, const char* panelName, QRect place, int firstNumber,
                                      const std::vector<QString>& texts, int checked, int radioTop)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(panelName));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setGeometry(place);
    std::vector<QRadioButton*> buttons;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto* button = new QRadioButton(texts[i], panel);
        button->setObjectName(QStringLiteral("RadioButton%1").arg(firstNumber + static_cast<int>(i)));
        const int right = i + 1 < kRadioLefts.size() ? kRadioLefts[i + 1] - 4 : place.width();
        button->setGeometry(kRadioLefts[i], radioTop, right - kRadioLefts[i], kRadioHeight);
        FitText(button, button->size());
        button->setChecked(static_cast<int>(i) == checked);
        buttons.push_back(button);
    }
    return buttons;
}

template <std::size_t N>
int DefaultChoice(const std::array<ThresholdChoice, N>& choices, float value)
{
    const auto found = std::find_if(choices.begin(), choices.end(), [value](const auto& c) { return c.value == value; });
    return static_cast<int>(found - choices.begin());
}

// The first checked button's value; with none checked, the default.
template <std::size_t N>
float Chosen(const std::vector<QRadioButton*>& buttons, const std::array<ThresholdChoice, N>& choices,
             float fallback)
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked())
            return choices[i].value;
    }
    return fallback;
}

QString StopReason(const std::exception& error)
{
    QString reason = QString::fromStdString(StopExplained(error));
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

// Whether the text holds a control character (C0, DEL, C1) or broken UTF-8.
bool Unsafe(std::string_view text)
{
    return HoldsControl(text) || !IsValidUtf8(text);
}

// A warning of the engine as a sentence of the banner. The engine shows the
// labels and names it quotes escaped already; a warning that still holds a
// control byte is escaped whole, so that it cannot forge a line of the
// banner or of the warnings' file.
QString Sentence(const std::string& warning)
{
    QString text = QString::fromStdString(Unsafe(warning) ? ShownText(warning) : warning);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// Writes the lines, each ended by CR LF, through OutputFile: a failed save
// leaves an earlier file as it was, a link there is replaced rather than
// written through, and the data file is never overwritten by its report.
// Returns why it failed.
std::optional<QString> WriteLines(const QString& path, const std::vector<std::string>& lines,
                                  const std::string& dataFile)
{
    constexpr std::size_t kChunk = 1 << 20;
    const std::string target = QFile::encodeName(path).toStdString();
    try {
        const std::vector<std::string> inputs{dataFile};
        OutputFile file(target, dataFile.empty() ? std::span<const std::string>() : inputs);
        std::string chunk;
        for (const std::string& line : lines) {
            chunk.append(line).append("\r\n");
            if (chunk.size() >= kChunk) {
                file.Write(chunk);
                chunk.clear();
            }
        }
        file.Write(chunk);
        file.Commit();
        return std::nullopt;
    } catch (const OutputFileError& error) {
        return QString::fromStdString(error.Reason());
    }
}

// Where a report saved as NAME.txt keeps its warnings: NAME.warnings.txt.
QString WarningsFile(const QString& report)
{
    const QFileInfo info(report);
    const QString name =
        info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 ? info.completeBaseName()
                                                                               : info.fileName();
    return info.dir().filePath(name + QStringLiteral(".warnings.txt"));
}

}  // namespace

DesignWindow::DesignWindow(const DesignInfo& design, const WindowFrame& frame, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          (frame.maximiseBox ? Qt::WindowMaximizeButtonHint : Qt::WindowFlags())),
      design_(design),
      sizes_(design.fields.size(), 0),
      decimalSeparator_(QLocale::system().decimalPoint().toStdString()),
      chooseFile_(ShowFileDialog),
      showError_(ShowErrorBox)
{
    setObjectName(frame.form);
    setWindowTitle(QString::fromStdString(WindowCaption(design)));
    setFont(WindowFont(8));
    setAcceptDrops(true);

    // The controls keep their places in an area of the table's size under
    // the menu bar; the window is taller by the bar.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->installEventFilter(this);
    BuildMenus();
    BuildFurtherAnalyses();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setMenuBar(menuBar_);
    layout->addWidget(client_);
    const int menuHeight = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, frame.size.width(), menuHeight);
    client_->setGeometry({{0, menuHeight}, frame.size});
    resize(frame.size + QSize(0, menuHeight));
    if (frame.designedPosition)
        move(*frame.designedPosition);
    else
        CentreOnScreen(this);

    const int lastFieldTop = BuildFields(design, frame.fieldLeft);
    const int memoTop = BuildThresholds(lastFieldTop + 40);

    button1_ = new QPushButton(QStringLiteral("Open ANOVA Data File"), client_);
    button1_->setObjectName(QStringLiteral("Button1"));
    button1_->setGeometry(kLabelLeft, memoTop - 40, 145, 25);
    button1_->setEnabled(false);
    button1_->installEventFilter(this);
    connect(button1_, &QPushButton::clicked, this, &DesignWindow::Button1Click);

    memo1_ = new ReportView(client_);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setFont(ReportFont());
    memo1_->move(kLabelLeft, memoTop);
    memoTop_ = memoTop;

    // Above the report, where warnings cannot be missed.
    warningBanner_ = new QLabel(client_);
    warningBanner_->setObjectName(QStringLiteral("WarningBanner"));
    warningBanner_->setTextFormat(Qt::PlainText);
    warningBanner_->setWordWrap(true);
    warningBanner_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    warningBanner_->setFrameShape(QFrame::Box);
    warningBanner_->setMargin(3);
    warningBanner_->setAutoFillBackground(true);
    QPalette caution = warningBanner_->palette();
    caution.setColor(QPalette::Window, QColor(255, 243, 205));
    caution.setColor(QPalette::WindowText, QColor(90, 60, 0));
    warningBanner_->setPalette(caution);
    warningBanner_->hide();

    button2_ = new QPushButton(QStringLiteral("Save As"), client_);
    button2_->setObjectName(QStringLiteral("Button2"));
    button2_->setEnabled(false);
    button2_->installEventFilter(this);
    connect(button2_, &QPushButton::clicked, this, &DesignWindow::Button2Click);

    status_ = new QLabel(client_);
    status_->setObjectName(QStringLiteral("StatusText"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress_ = new RunProgress(client_);
    connect(progress_, &RunProgress::Showing, this, [this](bool shown) { status_->setVisible(!shown); });
    PlaceAtBottom();

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kPollMilliseconds);
    connect(timer1_, &QTimer::timeout, this, &DesignWindow::Timer1Timer);
    timer1_->start();

    // Labelled tables: their actions in the File menu.
    tables_ = new TableActions(this);
    tables_->AddTo(fileMenu_);
    (new ReportExport(this))->AddTo(fileMenu_);
}

DesignWindow::~DesignWindow() = default;

const std::vector<std::string>& DesignWindow::ReportLines() const
{
    return memo1_->Lines();
}

void DesignWindow::BuildMenus()
{
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    const auto add = [this](QMenu* menu, const QString& text, const QKeySequence& keys, auto slot) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    fileMenu_ = menuBar_->addMenu(QStringLiteral("&File"));
    openAction_ = add(fileMenu_, QStringLiteral("&Open Data File..."), QKeySequence(Qt::CTRL | Qt::Key_O),
                      &DesignWindow::Button1Click);
    saveAction_ = add(fileMenu_, QStringLiteral("&Save Report As..."), QKeySequence(Qt::CTRL | Qt::Key_S),
                      &DesignWindow::Button2Click);
    openAction_->setEnabled(false);
    saveAction_->setEnabled(false);
    recentMenu_ = fileMenu_->addMenu(QStringLiteral("&Recent Files"));
    connect(recentMenu_, &QMenu::aboutToShow, this, &DesignWindow::FillRecentMenu);
    fileMenu_->addSeparator();
    add(fileMenu_, QStringLiteral("&Close"), QKeySequence(Qt::CTRL | Qt::Key_W), &QWidget::close);

    // Greyed while it holds nothing.
    analysisMenu_ = menuBar_->addMenu(QStringLiteral("&Analysis"));
    analysisMenu_->menuAction()->setEnabled(false);
    analysisMenu_->installEventFilter(this);

    AddTransformMenu(menuBar_);

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    add(help, QStringLiteral("&Manual"), QKeySequence(Qt::Key_F1), [this] {
        emit ManualWanted(QString::fromUtf8(design_.title.data(), static_cast<qsizetype>(design_.title.size())));
    });
}

void DesignWindow::FillRecentMenu()
{
    recentMenu_->clear();
    for (const QString& file : RecentFiles()) {
        QAction* action = recentMenu_->addAction(QString(file).replace(QLatin1Char('&'), QLatin1String("&&")));
        connect(action, &QAction::triggered, this, [this, file] { OpenDataFile(file); });
    }
    if (recentMenu_->isEmpty())
        recentMenu_->addAction(QStringLiteral("No recent files"))->setEnabled(false);
}

bool DesignWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize && status_ != nullptr) {
        PlaceAtBottom();
    } else if (event->type() == QEvent::EnabledChange && watched == button1_) {
        openAction_->setEnabled(button1_->isEnabled());
    } else if (event->type() == QEvent::EnabledChange && watched == button2_) {
        saveAction_->setEnabled(button2_->isEnabled());
    } else if (watched == analysisMenu_ &&
               (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)) {
        // The action is counted once the event is handled.
        QTimer::singleShot(0, this, [this] { analysisMenu_->menuAction()->setEnabled(!analysisMenu_->isEmpty()); });
    }
    return QWidget::eventFilter(watched, event);
}

// One local file: a table at any time, a data file while the open button
// is available; a data file dropped before then is refused, saying why.
void DesignWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void DesignWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    if (IsTableFile(urls.front().toLocalFile()) || button1_->isEnabled())
        event->acceptProposedAction();
    OpenDataFile(urls.front().toLocalFile());
}

// Returns the top of the last field.
int DesignWindow::BuildFields(const DesignInfo& design, std::optional<int> designedLeft)
{
    const bool two = design.fields.size() <= kTwoFieldTops.size();
    int top = 0;
    std::vector<QLabel*> labels;
    int widest = 0;
    for (std::size_t i = 0; i < design.fields.size(); ++i) {
        labels.push_back(MakeLabel(client_, kFieldLabelNames[i], QString::fromStdString(design.fields[i].label), {}));
        widest = std::max(widest, labels.back()->sizeHint().width());
    }
    const int fieldLeft = designedLeft.value_or(kLabelLeft + widest + kLabelGap);
    const QSize room(fieldLeft - kLabelLeft - kLabelGap, kFieldHeight);

    // The labels share the largest size at which each fits before its field.
    qreal points = client_->font().pointSizeF();
    for (QLabel* label : labels) {
        FitText(label, room);
        points = std::min(points, label->font().pointSizeF());
    }
    for (std::size_t i = 0; i < labels.size(); ++i) {
        top = two ? kTwoFieldTops[i] : kFieldTops[i];
        QFont font = labels[i]->font();
        font.setPointSizeF(points);
        labels[i]->setFont(font);
        labels[i]->setGeometry({{kLabelLeft, top}, room});
        labels[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

        auto* edit = new QLineEdit(client_);
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setGeometry(fieldLeft, top, client_->width() - kRightMargin - fieldLeft, kFieldHeight);
        labels[i]->setBuddy(edit);
        edit->setAcceptDrops(false);  // a dropped file goes to the window
        edits_.push_back(edit);
    }
    return top;
}

// The effect-size group (where the design has one) and the p-value group
// from `top` down; returns the top of Memo1.
int DesignWindow::BuildThresholds(int top)
{
    const int groupWidth = client_->width() - kRightMargin - 40;
    if (design_.effectSizes) {
        MakeLabel(client_, "Label1", QStringLiteral("Acceptable Least Effect Size:"), {kLabelLeft, top});
        effectButtons_ = RadioGroup(client_, "Panel3", {40, top + 16, groupWidth, 33}, 4,
                                    {kEffectTexts.begin(), kEffectTexts.end()},
                                    SavedChoice(EffectKey(), DefaultChoice(kEffectSizeThresholds,
                                                                           kDefaultEffectSizeThreshold)),
                                    8);
        top += 56;
    }
    MakeLabel(client_, "Label6", QStringLiteral("Acceptable Least p-value in Significance Testing:"),
              {kLabelLeft, top});
    std::vector<QString> levels;
    for (const ThresholdChoice& choice : kSignificanceLevels)
        levels.push_back(QString::fromUtf8(choice.name.data(), static_cast<qsizetype>(choice.name.size())));
    significanceButtons_ = RadioGroup(client_, "Panel2", {40, top + 24, groupWidth, 25}, 1, levels,
                                      SavedChoice(SignificanceKey(), DefaultChoice(kSignificanceLevels,
                                                                                   kDefaultSignificanceLevel)),
                                      2);

    for (QRadioButton* button : significanceButtons_)
        connect(button, &QRadioButton::toggled, this, &DesignWindow::RadioButtonClick);
    for (QRadioButton* button : effectButtons_)
        connect(button, &QRadioButton::toggled, this, &DesignWindow::RadioButtonClick);
    return top + 96;
}

// Memo1 grows with the window, below the warnings when there are any (on at
// most half its room); Save As and the status text stay at its foot, and a
// long run's progress takes the status text's place.
void DesignWindow::PlaceAtBottom()
{
    const int width = client_->width();
    const int height = client_->height();
    int memoTop = memoTop_;
    if (!warningBanner_->isHidden()) {
        const int bannerWidth = width - kMemoRightMargin;
        const int room = std::max(height - kMemoBottomMargin - memoTop_, 40) / 2;
        const int bannerHeight = std::min(warningBanner_->heightForWidth(bannerWidth), room);
        warningBanner_->setGeometry(kLabelLeft, memoTop_, bannerWidth, bannerHeight);
        memoTop += bannerHeight + 4;
    }
    memo1_->setGeometry(kLabelLeft, memoTop, width - kMemoRightMargin,
                        std::max(height - kMemoBottomMargin - memoTop, 40));
    const int buttonTop = std::max(height - kButton2BottomMargin, memoTop + memo1_->height() + 13);
    button2_->setGeometry(kLabelLeft, buttonTop, 75, 25);
    const int statusLeft = button2_->geometry().right() + 9;
    status_->setGeometry(statusLeft, buttonTop + 1, width - kRightMargin - statusLeft, 36);
    progress_->setGeometry(statusLeft, buttonTop, width - kRightMargin - statusLeft, 25);
}

QString DesignWindow::SignificanceKey() const
{
    return objectName() + QStringLiteral("/significance");
}

QString DesignWindow::EffectKey() const
{
    return objectName() + QStringLiteral("/effectSize");
}

// The stored index of a threshold group's choice, if it is one of its three.
int DesignWindow::SavedChoice(const QString& key, int fallback) const
{
    bool valid = false;
    const int saved = QSettings().value(key).toInt(&valid);
    return valid && saved >= 0 && saved < 3 ? saved : fallback;
}

void DesignWindow::RememberThresholds() const
{
    QSettings settings;
    const auto checkedIndex = [](const std::vector<QRadioButton*>& buttons) {
        const auto found = std::find_if(buttons.begin(), buttons.end(), [](auto* b) { return b->isChecked(); });
        return static_cast<int>(found - buttons.begin());
    };
    settings.setValue(SignificanceKey(), checkedIndex(significanceButtons_));
    if (!effectButtons_.empty())
        settings.setValue(EffectKey(), checkedIndex(effectButtons_));
}

void DesignWindow::Timer1Timer()
{
    bool valid = true;
    for (std::size_t i = 0; i < edits_.size() && valid; ++i) {
        const auto size = ParseWholeNumber(edits_[i]->text().toStdString());
        if (size)
            sizes_[i] = *size;
        valid = size.has_value();
    }
    if (valid && std::all_of(sizes_.begin(), sizes_.end(), [](std::int32_t size) { return size > 0; })) {
        if (!button1_->isEnabled())
            status_->clear();  // why the sizes were refused
        button1_->setEnabled(true);
        return;
    }
    button1_->setEnabled(false);
    button2_->setEnabled(false);
    ClearReport();
    ShowSizesProblem(status_, design_, edits_);
}

RunInputs DesignWindow::FixInputs() const
{
    RunInputs inputs;
    inputs.sizes = sizes_;
    inputs.alpha = Chosen(significanceButtons_, kSignificanceLevels, kDefaultSignificanceLevel);
    if (design_.effectSizes)
        inputs.effectThreshold = Chosen(effectButtons_, kEffectSizeThresholds, kDefaultEffectSizeThreshold);
    return inputs;
}

// A cancelled dialog leaves the report as it was.
void DesignWindow::Button1Click()
{
    RunInputs inputs = FixInputs();
    const QString file = ChooseFile(kOpenDialog, {QStringLiteral("Open ANOVA data file"), kOpenFilter,
                                                  kDefaultSuffix, false, {}});
    if (file.isEmpty())
        return;
    ClearReport();
    status_->clear();
    StartRun(std::move(inputs), file);
}

void DesignWindow::OpenDataFile(const QString& file)
{
    if (tables_->OpenFile(file))
        return;
    if (!button1_->isEnabled()) {
        if (!Running())
            ShowFitted(status_, DataFileRefusal(design_, edits_));
        return;
    }
    ClearReport();
    status_->clear();
    StartRun(FixInputs(), file);
}

// The dialog opens in the folder its last answer came from.
QString DesignWindow::ChooseFile(const QString& dialog, FileRequest request, QWidget* parent)
{
    request.folder = LastFolder(dialog);
    const QString file = chooseFile_(parent != nullptr ? parent : this, request);
    if (!file.isEmpty())
        RememberFolder(dialog, file);
    return file;
}

void DesignWindow::RunWithTable(const import::ImportedTable& table)
{
    if (Running())
        return;
    ClearReport();
    status_->clear();
    for (std::size_t i = 0; i < edits_.size() && i < table.sizes.size(); ++i)
        edits_[i]->setText(QString::number(table.sizes[i]));
    sizes_ = table.sizes;
    RunInputs inputs = FixInputs();
    inputs.dataFile = table.name;
    inputs.dataText = table.dataText;
    StartRun(std::move(inputs), table.labels, table.dataText);
}

void DesignWindow::StartRun(RunInputs inputs, const QString& file)
{
    // A table's size beyond the fields (a trial's sites) is the table's: a
    // data file takes the fields' alone.
    inputs.sizes.resize(design_.fields.size());
    inputs.dataFile = QFile::encodeName(file).toStdString();
    AddRecentFile(file);
    StartRun(std::move(inputs), {}, nullptr);
}

// The numbers read are kept for the data view, with a table's labels and text.
void DesignWindow::StartRun(RunInputs inputs, std::vector<import::FactorLabels> labels,
                            std::shared_ptr<const std::string> tableText)
{
    reportName_ = inputs.dataFile;
    SetRunning(true);
    run_ = std::make_unique<AnalysisRun>(design_, std::move(inputs), decimalSeparator_, std::move(labels),
                                         std::move(tableText));
    run_->SetFurtherOptions({.transform = ChosenTransform()});
    connect(run_.get(), &AnalysisRun::Ended, this, &DesignWindow::EndRun, Qt::QueuedConnection);
    run_->Start();
    progress_->Follow(run_.get());
}

void DesignWindow::EndRun()
{
    AnalysisRun::Outcome outcome = run_->Take();
    progress_->Follow(nullptr);
    run_.reset();
    SetRunning(false);
    ShowReport(std::move(outcome.lines));
    lastData_ = std::move(outcome.data);
    emit DataRead();
    if (!outcome.error)
        button2_->setEnabled(true);
    if (memo1_->IsEmpty())
        button2_->setEnabled(false);
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const Cancelled&) {
            status_->setText(QStringLiteral("Cancelled"));
            emit RunEnded();
            return;
        } catch (const std::exception& error) {
            ShowFitted(status_, QStringLiteral("The analysis stopped: ") + StopReason(error));
        }
    }
    // A stopped report may still come with its model.
    lastAnalysis_ = std::move(outcome.analysis);
    ShowWarnings(outcome.warnings);
    emit RunEnded();
}

// While a run lasts its inputs stay as they are and the poll rests; Save As
// waits for its end, which restores it or enables it.
void DesignWindow::SetRunning(bool running)
{
    if (running) {
        saveEnabledBeforeRun_ = button2_->isEnabled();
        timer1_->stop();
    } else {
        timer1_->start();
    }
    for (QLineEdit* edit : edits_)
        edit->setReadOnly(running);
    for (const auto* group : {&significanceButtons_, &effectButtons_}) {
        if (!group->empty())
            group->front()->parentWidget()->setEnabled(!running);
    }
    button1_->setEnabled(!running);
    button2_->setEnabled(!running && saveEnabledBeforeRun_);
}

void DesignWindow::Button2Click()
{
    if (memo1_->IsEmpty())
        return;
    const QString path =
        ChooseFile(kSaveDialog, {QStringLiteral("Save results as"), kFilter, kDefaultSuffix, true, {}});
    if (!path.isEmpty())
        SaveReport(path);
}

// The report as it is, and its warnings, if any, beside it: the report's
// lines stay those of the analysis.
void DesignWindow::SaveReport(const QString& path)
{
    if (const std::optional<QString> reason = WriteLines(path, memo1_->Lines(), reportName_)) {
        showError_(this, QStringLiteral("The results could not be saved as %1: %2").arg(path, *reason));
        return;
    }
    if (warnings_.isEmpty())
        return;
    std::vector<std::string> lines;
    for (const QString& warning : warnings_)
        lines.push_back(warning.toStdString());
    const QString beside = WarningsFile(path);
    if (const std::optional<QString> reason = WriteLines(beside, lines, reportName_))
        showError_(this, QStringLiteral("The warnings could not be saved as %1: %2").arg(beside, *reason));
}

void DesignWindow::RadioButtonClick(bool checked)
{
    if (!checked)
        return;
    RememberThresholds();
    ClearReport();
    button2_->setEnabled(false);
    status_->clear();
}

void DesignWindow::ShowReport(std::vector<std::string> lines)
{
    memo1_->Show(std::move(lines));
}

// Kept until the report goes.
void DesignWindow::ShowWarnings(const std::vector<std::string>& warnings)
{
    warnings_.clear();
    for (const std::string& warning : warnings)
        warnings_ << Sentence(warning);
    const QString text = warnings_.join(QLatin1Char('\n'));
    warningBanner_->setText(text);
    warningBanner_->setToolTip(text);
    warningBanner_->setHidden(warnings_.isEmpty());
    PlaceAtBottom();
}

void DesignWindow::ClearReport()
{
    memo1_->Clear();
    if (!warnings_.isEmpty())
        ShowWarnings({});
    lastAnalysis_.reset();
    FollowFurtherAnalyses();
}

void DesignWindow::BuildFurtherAnalyses()
{
    furtherAction_ = analysisMenu_->addAction(QStringLiteral("&Further Analyses..."));
    furtherAction_->setObjectName(QStringLiteral("FurtherAnalysesAction"));
    furtherAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    furtherAction_->setEnabled(false);
    connect(furtherAction_, &QAction::triggered, this, &DesignWindow::ShowFurtherAnalyses);
    chartsAction_ = analysisMenu_->addAction(QStringLiteral("&Charts..."));
    chartsAction_->setObjectName(QStringLiteral("ChartsAction"));
    chartsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    chartsAction_->setEnabled(false);
    connect(chartsAction_, &QAction::triggered, this, &DesignWindow::ShowCharts);
    connect(this, &DesignWindow::RunEnded, this, &DesignWindow::FollowFurtherAnalyses);
}

void DesignWindow::ShowFurtherAnalyses()
{
    if (further_ == nullptr) {
        const QString title = QString::fromUtf8(design_.title.data(), static_cast<qsizetype>(design_.title.size()));
        further_ = new FurtherView(title, this);
        further_->setAttribute(Qt::WA_DeleteOnClose);
        further_->SetDecimalSeparator(decimalSeparator_);
        further_->SetErrorBox(showError_);
        further_->SetFileChooser([this](QWidget* parent, const FileRequest& request) {
            return ChooseFile(kFurtherDialog, request, parent);
        });
        FollowFurtherAnalyses();
    }
    further_->show();
    further_->raise();
    further_->activateWindow();
}

void DesignWindow::ShowCharts()
{
    if (charts_ == nullptr) {
        charts_ = new ChartsView({}, this);
        charts_->setAttribute(Qt::WA_DeleteOnClose);
        charts_->SetErrorBox(showError_);
        charts_->SetFileChooser([this](QWidget* parent, const FileRequest& request) {
            return ChooseFile(kChartsDialog, request, parent);
        });
        FollowFurtherAnalyses();
    }
    charts_->show();
    charts_->raise();
    charts_->activateWindow();
}

// The views of the further analyses and charts show the last complete run, or nothing.
void DesignWindow::FollowFurtherAnalyses()
{
    furtherAction_->setEnabled(lastAnalysis_.has_value());
    chartsAction_->setEnabled(lastAnalysis_.has_value());
    if (charts_ != nullptr)
        charts_->SetCharts(lastAnalysis_ ? charts::ChartsOf(*lastAnalysis_) : std::vector<charts::ChartPlan>{});
    if (further_ == nullptr)
        return;
    if (lastAnalysis_)
        further_->Update(*lastAnalysis_);
    else
        further_->Clear();
}

}  // namespace orvane::ui
