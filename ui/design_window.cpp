#include "ui/design_window.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <optional>

#include "model/checked_run.h"
#include "stats/data_file.h"
#include "ui/further_view.h"
#include "ui/report_export.h"
#include "ui/charts_view.h"
#include "ui/look.h"
#include "ui/table_actions.h"
#include "ui/settings.h"
#include "ui/size_fields.h"

namespace orvane::ui {
namespace {

constexpr int kPollMilliseconds = 600;
constexpr int kProgressMilliseconds = 100;
constexpr int kProgressDelayMilliseconds = 500;  // a shorter run shows no progress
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

// The results list's text: the lines, one to a paragraph.
QString ListText(const std::vector<std::string>& lines)
{
    std::size_t length = 0;
    for (const std::string& line : lines)
        length += line.size() + 1;
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return QString::fromStdString(text);
}

QString StopReason(const std::exception& error)
{
    if (const auto* fault = dynamic_cast<const FloatingPointError*>(&error);
        fault != nullptr && fault->fault() == FloatingPointError::Fault::DivisionByZero &&
        dynamic_cast<const ZeroDivisorError*>(&error) == nullptr)
        return QStringLiteral("division by zero. A design size of 1 or a variance of 0 leaves nothing to test.");
    QString reason = QString::fromUtf8(error.what());
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    return reason;
}

// A warning of the engine as a sentence of the status line.
QString Sentence(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

}  // namespace

// The analysis runs on a thread of its own, so that the window stays
// responsive; the window waits for it in EndRun.
struct DesignWindow::Run {
    explicit Run(std::string separator) : report(std::move(separator))
    {
        report.Follow(&monitor);
        tally.keepValues = true;
    }
    RunMonitor monitor;
    Report report;
    std::int64_t valuesToRead = 0;  // 0 when not known beforehand
    std::exception_ptr error;
    QString text;  // of the results list, made on the run's thread too
    std::optional<model::AccurateAnalysis> analysis;
    // What the data view shows afterwards.
    DataTally tally;
    std::vector<std::int32_t> sizes;
    std::vector<import::FactorLabels> labels;
    std::shared_ptr<const std::string> tableText;
};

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

    memo1_ = new QPlainTextEdit(client_);
    memo1_->setObjectName(QStringLiteral("Memo1"));
    memo1_->setReadOnly(true);
    memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo1_->setUndoRedoEnabled(false);
    memo1_->setFont(ReportFont());
    memo1_->setAcceptDrops(false);
    memo1_->move(kLabelLeft, memoTop);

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
    BuildProgress();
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

DesignWindow::~DesignWindow()
{
    if (run_ != nullptr)
        run_->monitor.cancel = true;
    if (worker_.joinable())
        worker_.join();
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

// Memo1 grows with the window; Save As and the status text stay at its foot,
// and a long run's progress takes the status text's place.
void DesignWindow::PlaceAtBottom()
{
    const int width = client_->width();
    const int height = client_->height();
    const int memoTop = memo1_->y();
    memo1_->resize(width - kMemoRightMargin, std::max(height - kMemoBottomMargin - memoTop, 40));
    const int buttonTop = std::max(height - kButton2BottomMargin, memoTop + memo1_->height() + 13);
    button2_->setGeometry(kLabelLeft, buttonTop, 75, 25);
    const int statusLeft = button2_->geometry().right() + 9;
    status_->setGeometry(statusLeft, buttonTop + 1, width - kRightMargin - statusLeft, 36);
    progress_->setGeometry(statusLeft, buttonTop, width - kRightMargin - statusLeft, 25);
}

void DesignWindow::BuildProgress()
{
    progress_ = new QWidget(client_);
    progress_->setObjectName(QStringLiteral("RunProgress"));
    progress_->hide();
    auto* row = new QHBoxLayout(progress_);
    row->setContentsMargins(0, 0, 0, 0);
    progressBar_ = new QProgressBar(progress_);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    progressLines_ = new QLabel(progress_);
    progressLines_->setObjectName(QStringLiteral("ProgressLines"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), progress_);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (run_ != nullptr)
            run_->monitor.cancel = true;
    });
    row->addWidget(progressBar_, 1);
    row->addWidget(progressLines_);
    row->addWidget(cancel_);

    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName(QStringLiteral("ProgressTimer"));
    progressTimer_->setInterval(kProgressMilliseconds);
    connect(progressTimer_, &QTimer::timeout, this, &DesignWindow::ShowProgress);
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

void DesignWindow::Button1Click()
{
    ClearReport();
    status_->clear();
    RunInputs inputs = FixInputs();
    const QString file = ChooseFile(kOpenDialog, {QStringLiteral("Open ANOVA data file"), kOpenFilter,
                                                  kDefaultSuffix, false, {}});
    if (!file.isEmpty())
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
    inputs.dataFile = QFile::encodeName(file).toStdString();
    AddRecentFile(file);
    StartRun(std::move(inputs), {}, nullptr);
}

// The numbers read are kept for the data view, with a table's labels and text.
void DesignWindow::StartRun(RunInputs inputs, std::vector<import::FactorLabels> labels,
                            std::shared_ptr<const std::string> tableText)
{
    run_ = std::make_unique<Run>(decimalSeparator_);
    reportName_ = inputs.dataFile;
    run_->sizes = inputs.sizes;
    run_->labels = std::move(labels);
    run_->tableText = std::move(tableText);
    inputs.tally = &run_->tally;
    if (design_.figures != nullptr)
        run_->valuesToRead = design_.figures(inputs.sizes).valuesRead;
    SetRunning(true);
    runClock_.start();
    progressTimer_->start();
    worker_ = std::thread([this, run = run_.get(), inputs = std::move(inputs)] {
        try {
            std::vector<model::LevelLabels> levelLabels;
            for (const import::FactorLabels& factor : run->labels)
                levelLabels.push_back({factor.factor, factor.labels});
            run->analysis = model::RunChecked(design_, inputs, run->report, std::move(levelLabels));
        } catch (const std::exception&) {
            run->error = std::current_exception();
        }
        run->text = ListText(run->report.Lines());
        QMetaObject::invokeMethod(this, [this] { EndRun(); }, Qt::QueuedConnection);
    });
}

// Values read, while the data file is read; then the lines of the report.
void DesignWindow::ShowProgress()
{
    if (run_ == nullptr || runClock_.elapsed() < kProgressDelayMilliseconds)
        return;
    if (!progress_->isVisible()) {
        status_->hide();
        progress_->show();
    }
    const std::int64_t values = run_->monitor.valuesRead.load(std::memory_order_relaxed);
    const std::int64_t lines = run_->monitor.linesAdded.load(std::memory_order_relaxed);
    if (values < run_->valuesToRead) {
        // The run's limits keep the count within an int.
        progressBar_->setRange(0, static_cast<int>(run_->valuesToRead));
        progressBar_->setValue(static_cast<int>(values));
        progressBar_->setFormat(QStringLiteral("%L1 of %L2 values read").arg(values).arg(run_->valuesToRead));
        progressLines_->hide();
    } else {
        progressBar_->setRange(0, 0);
        progressLines_->setText(QStringLiteral("%L1 lines").arg(lines));
        progressLines_->show();
    }
}

void DesignWindow::EndRun()
{
    worker_.join();
    progressTimer_->stop();
    const std::unique_ptr<Run> run = std::move(run_);
    SetRunning(false);
    ShowReport(run->report.TakeLines(), run->text);
    lastData_ = {std::string(design_.id), run->sizes, std::move(run->tally.values), run->labels, run->tableText};
    emit DataRead();
    QStringList status;
    if (run->error) {
        try {
            std::rethrow_exception(run->error);
        } catch (const Cancelled&) {
            status_->setText(QStringLiteral("Cancelled"));
            emit RunEnded();
            return;
        } catch (const std::exception& error) {
            status << QStringLiteral("The analysis stopped: ") + StopReason(error);
        }
    } else {
        lastAnalysis_ = std::move(run->analysis);
        button2_->setEnabled(true);
    }
    for (const std::string& warning : run->report.Warnings())
        status << Sentence(QString::fromStdString(warning));
    ShowFitted(status_, status.join(QLatin1Char(' ')));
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
        progress_->hide();
        status_->show();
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
    const QString path =
        ChooseFile(kSaveDialog, {QStringLiteral("Save results as"), kFilter, kDefaultSuffix, true, {}});
    if (!path.isEmpty())
        SaveReport(path);
}

// Through a temporary file, so that a failed save leaves an earlier file as it was.
void DesignWindow::SaveReport(const QString& path)
{
    // Unbuffered, in chunks written to their end: Qt's commit replaces the
    // file even when the write of its last buffer fails (a full disk), and a
    // write cut short says why only when it is tried again.
    constexpr qsizetype kChunk = 1 << 20;
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    QByteArray chunk;
    for (std::size_t i = 0; written && i <= lines_.size(); ++i) {
        if (i < lines_.size())
            chunk.append(lines_[i].data(), static_cast<qsizetype>(lines_[i].size())).append("\r\n", 2);
        if (chunk.size() < kChunk && i < lines_.size())
            continue;
        for (qint64 done = 0; written && done < chunk.size();) {
            const qint64 count = file.write(chunk.constData() + done, chunk.size() - done);
            written = count > 0;
            done += count;
        }
        chunk.clear();
    }
    if (written && file.commit())
        return;
    const QString reason = file.errorString();
    file.cancelWriting();
    showError_(this, QStringLiteral("The results could not be saved as %1: %2").arg(path, reason));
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

void DesignWindow::ShowReport(std::vector<std::string> lines, const QString& text)
{
    lines_ = std::move(lines);
    memo1_->setPlainText(text);
    memo1_->moveCursor(QTextCursor::Start);
}

void DesignWindow::ClearReport()
{
    lines_.clear();
    lastAnalysis_.reset();
    FollowFurtherAnalyses();
    if (!memo1_->document()->isEmpty())
        memo1_->clear();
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
