#include "ui/design_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include "model/doses/results.h"
#include "stats/data_file.h"
#include "stats/shown_text.h"
#include "ui/analysis_run.h"
#include "ui/further_view.h"
#include "ui/report_export.h"
#include "ui/report_saving.h"
#include "ui/charts_view.h"
#include "ui/look.h"
#include "ui/mixed_model_menu.h"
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
// A window opens wide enough for this many columns of the report and tall
// enough for this many of its lines, within the screen.
constexpr int kReportColumns = 120;
constexpr int kReportRows = 24;
// The source and level key above the report take at most this many lines.
constexpr int kSourceLines = 3;
// A threshold changed after a run makes the report again after this pause.
constexpr int kRerunMilliseconds = 250;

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setMenuBar(menus_->Bar());
    layout->addWidget(client_);
    const int menuHeight = menus_->Bar()->sizeHint().height();
    menus_->Bar()->setGeometry(0, 0, frame.size.width(), menuHeight);
    client_->setGeometry({{0, menuHeight}, frame.size});
    resize(frame.size + QSize(0, menuHeight));
    // Below the table's size the controls would be cut.
    setMinimumSize(frame.size + QSize(0, menuHeight));

    const int lastFieldTop = BuildFields(design, frame.fieldLeft);
    const int memoTop = BuildThresholds(lastFieldTop + 40);

    button1_ = new QPushButton(QStringLiteral("Open ANOVA Data File"), client_);
    button1_->setObjectName(QStringLiteral("Button1"));
    button1_->setGeometry(kLabelLeft, memoTop - 40, 145, 25);
    button1_->setEnabled(false);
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

    source_ = new QLabel(client_);
    source_->setObjectName(QStringLiteral("ReportSource"));
    source_->setTextFormat(Qt::PlainText);
    source_->setWordWrap(true);
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source_->hide();

    button2_ = new QPushButton(QStringLiteral("Save As"), client_);
    button2_->setObjectName(QStringLiteral("Button2"));
    button2_->setEnabled(false);
    connect(button2_, &QPushButton::clicked, this, &DesignWindow::Button2Click);

    status_ = new QLabel(client_);
    status_->setObjectName(QStringLiteral("StatusText"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress_ = new RunProgress(client_);
    connect(progress_, &RunProgress::Showing, this, [this](bool shown) { status_->setVisible(!shown); });
    PlaceAtBottom();
    menus_->Follow(button1_, button2_);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(kPollMilliseconds);
    connect(timer1_, &QTimer::timeout, this, &DesignWindow::Timer1Timer);
    timer1_->start();

    rerun_ = new QTimer(this);
    rerun_->setObjectName(QStringLiteral("RerunTimer"));
    rerun_->setSingleShot(true);
    rerun_->setInterval(kRerunMilliseconds);
    connect(rerun_, &QTimer::timeout, this, [this] {
        if (!RunAgain()) {
            ClearReport();
            button2_->setEnabled(false);
        }
    });

    // Labelled tables: their actions in the File menu.
    tables_ = new TableActions(this);
    tables_->AddTo(menus_->FileMenu());
    (new ReportExport(this))->AddTo(menus_->FileMenu());

    // Large enough for the report's first screen, where the screen has the
    // room; then where the user left it.
    const QFontMetrics report(ReportFont());
    const int scrollBar = memo1_->verticalScrollBar()->sizeHint().width() + 2 * memo1_->frameWidth();
    const QSize wanted(std::max(frame.size.width(), kMemoRightMargin + scrollBar +
                                                        kReportColumns * report.horizontalAdvance(QLatin1Char('0'))),
                       std::max(frame.size.height(), memoTop + kMemoBottomMargin + scrollBar +
                                                         kReportRows * report.lineSpacing()) +
                           menuHeight);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen != nullptr ? screen->availableGeometry().size() * 9 / 10 : wanted;
    resize(wanted.boundedTo(room).expandedTo(minimumSize()));
    if (!restoreGeometry(QSettings().value(objectName() + QStringLiteral("/geometry")).toByteArray())) {
        if (frame.designedPosition)
            move(*frame.designedPosition);
        else
            CentreOnScreen(this);
    }
    KeepOnScreen(this);
}

void DesignWindow::closeEvent(QCloseEvent* event)
{
    RememberGeometry();
    QWidget::closeEvent(event);
}

void DesignWindow::RememberGeometry() const
{
    QSettings().setValue(objectName() + QStringLiteral("/geometry"), saveGeometry());
}

// The program ends with its windows open: they are remembered as they were.
DesignWindow::~DesignWindow()
{
    if (isVisible())
        RememberGeometry();
}

const std::vector<std::string>& DesignWindow::ReportLines() const
{
    return memo1_->Lines();
}

// The menus ask; the window answers.
void DesignWindow::BuildMenus()
{
    menus_ = new DesignMenus(this, design_.id);
    connect(menus_, &DesignMenus::OpenWanted, this, &DesignWindow::Button1Click);
    connect(menus_, &DesignMenus::SaveWanted, this, &DesignWindow::Button2Click);
    connect(menus_, &DesignMenus::RecentChosen, this, &DesignWindow::OpenChosenRecent);
    connect(menus_, &DesignMenus::FurtherWanted, this, &DesignWindow::ShowFurtherAnalyses);
    connect(menus_, &DesignMenus::ChartsWanted, this, &DesignWindow::ShowCharts);
    // The analysis shown follows a new transformation at once.
    connect(menus_, &DesignMenus::TransformChanged, this, [this] {
        if (furtherSource_ && !Running())
            StartFurther();
    });
    connect(menus_, &DesignMenus::ManualWanted, this, [this] {
        emit ManualWanted(QString::fromUtf8(design_.title.data(), static_cast<qsizetype>(design_.title.size())));
    });
    connect(this, &DesignWindow::RunEnded, this, &DesignWindow::FollowFurtherAnalyses);
}

// A file opens in the window of the design it was last run as, at its sizes.
void DesignWindow::OpenChosenRecent(const QString& file, const std::optional<RecentRun>& run)
{
    const DesignInfo* design = run ? FindDesign(run->design) : nullptr;
    if (design == nullptr || run->sizes.size() != design->fields.size())
        OpenDataFile(file);
    else if (design->id == design_.id)
        OpenRecent(file, run->sizes);
    else
        emit RecentElsewhere(std::string(design->id), file, run->sizes);
}

bool DesignWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize && status_ != nullptr) {
        PlaceAtBottom();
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
    // The designed place where the labels fit there at the window's font:
    // every window's labels have the one font.
    const int fieldLeft = std::max(designedLeft.value_or(0), kLabelLeft + widest + kLabelGap);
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
    if (!source_->isHidden()) {
        const int sourceWidth = width - kMemoRightMargin;
        const int sourceHeight =
            std::min(source_->heightForWidth(sourceWidth), kSourceLines * source_->fontMetrics().lineSpacing());
        source_->setGeometry(kLabelLeft, memoTop, sourceWidth, sourceHeight);
        memoTop += sourceHeight + 2;
    }
    if (!warningBanner_->isHidden()) {
        const int bannerWidth = width - kMemoRightMargin;
        const int room = std::max(height - kMemoBottomMargin - memoTop, 40) / 2;
        const int bannerHeight = std::min(warningBanner_->heightForWidth(bannerWidth), room);
        warningBanner_->setGeometry(kLabelLeft, memoTop, bannerWidth, bannerHeight);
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
    TakeMixedModelChoices(this, inputs);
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

void DesignWindow::OpenRecent(const QString& file, const std::vector<std::int32_t>& sizes)
{
    if (Running())
        return;
    // A table brings its own sizes.
    if (!IsTableFile(file)) {
        for (std::size_t i = 0; i < edits_.size() && i < sizes.size(); ++i)
            edits_[i]->setText(QString::number(sizes[i]));
        Timer1Timer();
    }
    OpenDataFile(file);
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
    tableOptions_ = {};
    if (const std::optional<import::MeasuredColumn>& covariate = table.covariate) {
        try {
            tableOptions_.covariateValues = model::doses::CovariateValues(covariate->name, covariate->cells,
                                                                          covariate->rows, covariate->decimalComma);
        } catch (const model::ModelError& error) {
            showError_(this, QString::fromUtf8(error.what()));
            return;
        }
        tableOptions_.covariate = covariate->name;
        tableOptions_.decimalComma = covariate->decimalComma;
    }
    RunInputs inputs = FixInputs();
    inputs.dataFile = table.name;
    inputs.dataText = table.dataText;
    sourceTable_ = table;
    sourceFile_.clear();
    // A book or table file is remembered with the design it was run as.
    const QString file = QFile::decodeName(QByteArray::fromStdString(table.name));
    // A table named .txt would open from Recent Files as a data file.
    if (IsTableFile(file) && QFileInfo(file).isFile())
        AddRecentFile(file, std::string(design_.id), table.sizes);
    StartRun(std::move(inputs), table.labels, table.dataText);
}

void DesignWindow::StartRun(RunInputs inputs, const QString& file)
{
    // A table's size beyond the fields (a trial's sites) is the table's: a
    // data file takes the fields' alone.
    inputs.sizes.resize(design_.fields.size());
    inputs.dataFile = QFile::encodeName(file).toStdString();
    AddRecentFile(file, std::string(design_.id), inputs.sizes);
    sourceFile_ = file;
    sourceTable_.reset();
    tableOptions_ = {};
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
    ShowWarnings(outcome.warnings);
    ShowSourceOfRun();
    // A stopped report may still come with its model, and so its further analyses.
    if (outcome.analysis) {
        furtherSource_ = FurtherSource{design_.id,
                                       lastData_.sizes,
                                       std::move(outcome.values),
                                       outcome.analysis->alpha,
                                       std::move(outcome.labels),
                                       std::move(outcome.analysis->warnings),
                                       sourceTable_ ? sourceTable_->response : std::string()};
        StartFurther();
    }
    emit RunEnded();
}

// The report stays as it is while its further analyses are made; a new
// transformation replaces those being made.
void DesignWindow::StartFurther()
{
    furtherRun_.reset();
    furtherCancelled_ = false;
    lastAnalysis_.reset();
    model::FurtherOptions options = furtherOptions_;
    options.transform = ChosenTransform();
    options.covariate = tableOptions_.covariate;
    options.covariateValues = tableOptions_.covariateValues;
    options.decimalComma = tableOptions_.decimalComma;
    furtherRun_ = std::make_unique<FurtherRun>(*furtherSource_, std::move(options));
    // By number: a run replaced meanwhile may leave its signal queued, and
    // its successor may take its address.
    connect(furtherRun_.get(), &FurtherRun::Ended, this, [this, number = ++furtherNumber_] {
        if (number == furtherNumber_)
            EndFurther();
    }, Qt::QueuedConnection);
    furtherRun_->Start();
    progress_->FollowFurther(furtherRun_.get());
    FollowFurtherAnalyses();
}

void DesignWindow::EndFurther()
{
    if (furtherRun_ == nullptr)
        return;
    FurtherRun::Outcome outcome = furtherRun_->Take();
    furtherRun_.reset();
    progress_->FollowFurther(nullptr);
    if (!outcome.analysis && outcome.error.empty()) {
        furtherCancelled_ = true;
        ShowFitted(status_, QStringLiteral("The further analyses were cancelled; the report stands. Further "
                                           "Analyses... or Charts... makes them again."));
    }
    lastAnalysis_ = std::move(outcome.analysis);
    if (lastAnalysis_ && !controlLabel_.empty() && !lastAnalysis_->factors.empty()) {
        // The control chosen earlier, where this run has a level of its label.
        const auto& levels = lastAnalysis_->factors.front().levels;
        const auto found = std::find_if(levels.begin(), levels.end(),
                                        [this](const model::LevelSummary& level) { return level.label == controlLabel_; });
        if (found != levels.end() && found->level != lastAnalysis_->control) {
            try {
                model::Recompare(*lastAnalysis_, {.compareAlpha = lastAnalysis_->compareAlpha, .control = found->level});
            } catch (const std::exception&) {
            }
        }
    }
    if (!outcome.error.empty()) {
        warnings_ << Sentence(outcome.error);
        const QString text = warnings_.join(QLatin1Char('\n'));
        warningBanner_->setText(text);
        warningBanner_->setToolTip(text);
        warningBanner_->show();
        PlaceAtBottom();
    }
    FollowFurtherAnalyses();
    emit FurtherReady();
}

void DesignWindow::SetComparisons(const model::FurtherOptions& options)
{
    if (!lastAnalysis_)
        return;
    model::Recompare(*lastAnalysis_, options);
    furtherOptions_.compareAlpha = options.compareAlpha;
    furtherOptions_.control = options.control;
    controlLabel_.clear();
    if (!lastAnalysis_->factors.empty()) {
        for (const model::LevelSummary& level : lastAnalysis_->factors.front().levels) {
            if (level.level == options.control)
                controlLabel_ = level.label;
        }
    }
    FollowFurtherAnalyses();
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
    if (const std::optional<QString> failure = ui::SaveReport(path, memo1_->Lines(), warnings_, reportName_))
        showError_(this, *failure);
}

// A report shown is made again at the new threshold; without one there is
// nothing to keep.
void DesignWindow::RadioButtonClick(bool checked)
{
    if (!checked)
        return;
    RememberThresholds();
    // A second click soon after makes one run, not two.
    if (!memo1_->IsEmpty() && (!sourceFile_.isEmpty() || sourceTable_)) {
        // The report shown is no longer of the thresholds chosen.
        button2_->setEnabled(false);
        status_->clear();
        rerun_->start();
        return;
    }
    ClearReport();
    button2_->setEnabled(false);
    status_->clear();
}

bool DesignWindow::RunAgain()
{
    if (Running() || !button1_->isEnabled())
        return false;
    if (sourceTable_) {
        const import::ImportedTable table = *sourceTable_;
        RunWithTable(table);
        return true;
    }
    if (sourceFile_.isEmpty())
        return false;
    const QString file = sourceFile_;
    ClearReport();
    status_->clear();
    StartRun(FixInputs(), file);
    return true;
}

// "Data: trial.txt" or "Table: trial.xlsx, response Ertrag", and for a
// table the key of the report's numbered levels.
void DesignWindow::ShowSourceOfRun()
{
    const QString caption = QString::fromStdString(WindowCaption(design_));
    QString source, key;
    if (sourceTable_) {
        const QString name = QString::fromStdString(ShownText(sourceTable_->name));
        source = QStringLiteral("Table: ") + name;
        // The window reads a spreadsheet's first sheet.
        if (import::IsSpreadsheet(sourceTable_->name))
            source += QStringLiteral(", first sheet");
        if (!sourceTable_->response.empty())
            source += QStringLiteral(", response ") + QString::fromStdString(ShownText(sourceTable_->response));
        QStringList factors;
        for (const import::FactorLabels& factor : sourceTable_->labels) {
            QStringList levels;
            for (std::size_t i = 0; i < factor.labels.size(); ++i)
                levels << QStringLiteral("x%1 = ").arg(i + 1) + QString::fromStdString(ShownText(factor.labels[i]));
            factors << QString::fromStdString(ShownText(factor.factor)) + QStringLiteral(": ") +
                           levels.join(QStringLiteral(", "));
        }
        key = factors.join(QStringLiteral("; "));
    } else if (!sourceFile_.isEmpty()) {
        source = QStringLiteral("Data: ") + QString::fromStdString(ShownText(QFile::encodeName(sourceFile_).toStdString()));
    }
    setWindowTitle(source.isEmpty() ? caption
                                    : caption + QStringLiteral(" - ") +
                                          QFileInfo(sourceTable_ ? QString::fromStdString(sourceTable_->name)
                                                                 : sourceFile_)
                                              .fileName());
    const QString text = key.isEmpty() ? source : source + QLatin1Char('\n') + key;
    source_->setText(text);
    source_->setToolTip(text);
    source_->setHidden(text.isEmpty());
    PlaceAtBottom();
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
    rerun_->stop();
    memo1_->Clear();
    if (!warnings_.isEmpty())
        ShowWarnings({});
    if (furtherRun_ != nullptr) {
        furtherRun_.reset();
        ++furtherNumber_;  // its signal, if queued, is for nobody
        progress_->FollowFurther(nullptr);
    }
    furtherSource_.reset();
    furtherCancelled_ = false;
    lastAnalysis_.reset();
    if (!source_->isHidden()) {
        source_->hide();
        setWindowTitle(QString::fromStdString(WindowCaption(design_)));
        PlaceAtBottom();
    }
    FollowFurtherAnalyses();
}

// Cancelled, they are made again when they are looked at.
void DesignWindow::MakeCancelledFurther()
{
    if (furtherCancelled_ && furtherSource_ && !lastAnalysis_ && !FurtherPending() && !Running()) {
        status_->clear();
        StartFurther();
    }
}

void DesignWindow::ShowFurtherAnalyses()
{
    MakeCancelledFurther();
    if (further_ == nullptr) {
        const QString title = QString::fromUtf8(design_.title.data(), static_cast<qsizetype>(design_.title.size()));
        further_ = new FurtherView(title, this);
        further_->setAttribute(Qt::WA_DeleteOnClose);
        further_->SetDecimalSeparator(decimalSeparator_);
        further_->SetErrorBox(showError_);
        further_->SetFileChooser([this](QWidget* parent, const FileRequest& request) {
            return ChooseFile(kFurtherDialog, request, parent);
        });
        // The window's analysis is the one shown: a choice made there holds for every output.
        further_->SetComparer([this](const model::FurtherOptions& options) {
            SetComparisons(options);
            return lastAnalysis_;
        });
        FollowFurtherAnalyses();
    }
    further_->show();
    further_->raise();
    further_->activateWindow();
}

void DesignWindow::ShowCharts()
{
    MakeCancelledFurther();
    if (charts_ == nullptr) {
        charts_ = new ChartsView({}, this);
        charts_->setAttribute(Qt::WA_DeleteOnClose);
        charts_->SetErrorBox(showError_);
        charts_->SetDecimalSeparator(decimalSeparator_);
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
    menus_->OfferFurther(lastAnalysis_.has_value() || FurtherPending() || furtherCancelled_);
    if (charts_ != nullptr)
        charts_->SetCharts(lastAnalysis_ ? charts::ChartsOf(*lastAnalysis_) : std::vector<charts::ChartPlan>{});
    if (further_ == nullptr)
        return;
    if (lastAnalysis_)
        further_->Update(*lastAnalysis_);
    else
        further_->Clear(FurtherPending());
}

}  // namespace orvane::ui
