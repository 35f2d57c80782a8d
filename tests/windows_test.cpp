// The windows driven as a user drives them: typing, clicking, choosing files
// (through a stand-in for the dialogs) and reading the results list.
#include <cmath>

#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QtTest>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

#include "app/windows.h"
#include "import/table.h"
#include "ui/design_window.h"
#include "ui/charts_view.h"
#include "ui/further_view.h"
#include "ui/report_export.h"
#include "ui/look.h"
#include "ui/report_view.h"
#include "ui/settings.h"
#include "ui/table_actions.h"
#include "ui/window_table.h"
#include "ui/plan_window.h"
#include "planning/plan_map.h"

#include <QXmlStreamReader>

using orvane::DesignInfo;
using orvane::Report;
using orvane::RunInputs;
using orvane::ui::DesignWindow;
using orvane::ui::FileRequest;
using orvane::ui::ReportView;

namespace {

const QString kData = QStringLiteral(ORVANE_TEST_DATA);
const QString kWorkedData = kData + QStringLiteral("/complete/worked_example/data.txt");
const QString kWorkedReport = kData + QStringLiteral("/complete/worked_example/report.txt");
// One poll of a window. The waits end as soon as the poll comes, so the room
// for a loaded machine (sanitizer builds beside other tests on 2 cores) costs
// nothing when all is well.
constexpr int kPollWait = 15000;
// The harness's windows poll their fields this often, not every 600 ms: each
// test waits for a poll once or more, and the polls' outcomes are the same.
constexpr int kHarnessPoll = 10;
constexpr int kRunWait = 30000;  // a run of the worked example, on a loaded machine

// A design whose analysis records what the window hands it.
RunInputs g_probeInputs;
QString g_probeWarning;

void ProbeAnalysis(const RunInputs& inputs, Report& report)
{
    g_probeInputs = inputs;
    report.Add("probe report");
    if (!g_probeWarning.isEmpty())
        report.Warn(g_probeWarning.toStdString());
}

DesignInfo ProbeDesign(bool effectSizes, orvane::Analysis analysis)
{
    return {"probe",
            "One-Factor ANOVA",
            "Probe Design",
            {{'n', "Number of Treatments (n):", "treatments"}, {'m', "Number of Replications (m):", "replications"}},
            effectSizes,
            analysis};
}

const DesignInfo& Complete()
{
    return *orvane::FindDesign("complete");
}

const orvane::ui::WindowFrame& Form2Frame()
{
    return orvane::ui::DesignWindowFrames()[0];
}

QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// A complete design of 1400 treatments in 100 replications, whose further
// analyses (a million pairs) take seconds behind the report.
QByteArray LargeCompleteData()
{
    QByteArray data;
    for (int i = 0; i < 1400; ++i) {
        for (int j = 0; j < 100; ++j)
            data += QByteArray::number((i % 17) * 3 + (j * 13) % 50) + ' ';
        data += '\n';
    }
    return data;
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray WithCrLf(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// A run that goes on, a line a millisecond, until it is cancelled, having read
// half of its values when the design says how many it reads.
std::atomic<bool> g_slow{false};

void SlowAnalysis(const RunInputs&, Report& report)
{
    report.Add("first line");
    report.ValuesRead(500);
    for (int i = 0; g_slow && i < 60000; ++i) {
        report.Add("line");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

orvane::RunFigures ThousandValues(const std::vector<std::int32_t>&)
{
    return {1000, 0};
}

QAction* ActionWithKeys(const QWidget& window, const QKeySequence& keys)
{
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->shortcut() == keys)
            return action;
    }
    return nullptr;
}

// A design window with its dialogs replaced: the file chooser answers from a
// queue (an empty answer is a cancelled dialog) and the error box records.
struct Harness {
    explicit Harness(const DesignInfo& design, const orvane::ui::WindowFrame& frame = Form2Frame())
        : window(std::make_unique<DesignWindow>(design, frame))
    {
        window->SetDecimalSeparator(".");
        window->SetFileChooser([this](QWidget*, const FileRequest& request) {
            requests.append(request);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        window->SetErrorBox([this](QWidget*, const QString& message) { errors.append(message); });
        Find<QTimer>("Timer1")->setInterval(kHarnessPoll);
        window->show();
    }

    template <class T>
    T* Find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* Edit(int number) const { return window->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(number)); }
    QPushButton* Button1() const { return Find<QPushButton>("Button1"); }
    QPushButton* Button2() const { return Find<QPushButton>("Button2"); }
    ReportView* Memo() const { return Find<ReportView>("Memo1"); }
    QString Status() const { return Find<QLabel>("StatusText")->text(); }
    // The warnings above the report, or nothing while they are hidden.
    QString Banner() const
    {
        const auto* banner = Find<QLabel>("WarningBanner");
        return banner->isHidden() ? QString() : banner->text();
    }
    QStringList MemoLines() const
    {
        QStringList lines;
        for (const std::string& line : Memo()->Lines())
            lines << QString::fromStdString(line);
        return lines;
    }

    // Replaces the whole text at once, so that no poll sees a half-typed field.
    void Type(int number, const QString& text) const
    {
        QLineEdit* edit = Edit(number);
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, text);
    }
    void TypeSizes(const QStringList& sizes) const
    {
        for (int i = 0; i < sizes.size(); ++i)
            Type(i + 1, sizes[i]);
    }
    // Types the sizes and waits for the poll to enable the open button.
    [[nodiscard]] bool Enter(const QStringList& sizes) const
    {
        TypeSizes(sizes);
        return QTest::qWaitFor([this] { return Button1()->isEnabled(); }, kPollWait);
    }
    bool WaitForPoll() const
    {
        const QSignalSpy poll(Find<QTimer>("Timer1"), &QTimer::timeout);
        return QTest::qWaitFor([&poll] { return !poll.isEmpty(); }, kPollWait);
    }
    void Click(QAbstractButton* button) const
    {
        // Near the left edge: a radio button takes clicks on its indicator and text only.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Opens the file through the open button and waits for the run to end,
    // and its further analyses with it.
    void Run(const QString& file)
    {
        answers.append(file);
        QSignalSpy ended(window.get(), &DesignWindow::RunEnded);
        Click(Button1());
        if (!file.isEmpty() && ended.isEmpty())
            ended.wait(kRunWait);
        static_cast<void>(WaitForFurther());
    }
    [[nodiscard]] bool WaitForFurther() const
    {
        return QTest::qWaitFor([this] { return !window->FurtherPending(); }, kRunWait);
    }

    std::unique_ptr<DesignWindow> window;
    QStringList answers;
    QList<FileRequest> requests;
    QStringList errors;
};


// As root, file modes stop nobody: the operations that must be refused run
// under the effective user nobody. A normal user is refused by the modes alone.
class AsNobody {
public:
    AsNobody() : root_(geteuid() == 0)
    {
        if (root_ && seteuid(65534) != 0)
            qFatal("cannot become nobody");
    }
    ~AsNobody()
    {
        if (root_ && seteuid(0) != 0)
            qFatal("cannot become root again");
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool root_;
};

// A full disk: files may not grow beyond `bytes`, and a write past it fails
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &earlier_);
        rlimit limit = earlier_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &earlier_);
        std::signal(SIGXFSZ, signal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*signal_)(int);
    rlimit earlier_{};
};

// The report the engine writes for these sizes and data, as the reference for a window's.
QStringList EngineReport(const std::vector<std::int32_t>& sizes, const QString& path, float alpha = 0.001f,
                         float effect = 0.3f)
{
    Report report(".");
    RunInputs inputs;
    inputs.sizes = sizes;
    inputs.alpha = alpha;
    inputs.effectThreshold = effect;
    inputs.dataFile = QFile::encodeName(path).toStdString();
    orvane::RunAnalysis(Complete(), inputs, report);
    QStringList lines;
    for (const std::string& line : report.Lines())
        lines << QString::fromStdString(line);
    return lines;
}

// The data file of a bad-input row: `data` in a file of `directory`, or the
// stand-in that `kind` names: a missing file, a folder, a file that nobody may
// read ("locked"), or an absolute path taken as it is.
QString BadInputFile(const QTemporaryDir& directory, const QString& kind, const QByteArray& data)
{
    if (kind.startsWith(QLatin1Char('/')))
        return kind;
    const QString path = directory.filePath(kind.isEmpty() ? QStringLiteral("data.txt") : kind);
    if (kind == QLatin1String("folder")) {
        QDir().mkdir(path);
    } else if (kind != QLatin1String("missing")) {
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(data);
        out.close();
        if (kind == QLatin1String("locked"))
            QFile::setPermissions(path, {});
    }
    return path;
}

}  // namespace

class WindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startUpShowsOnlyTheMainWindow();
    void mainWindowButtonsShowTheirDesignWindows();
    void planWindowPlansAndItsFilledBookRuns();
    void planWindowOpensIncompleteBlockBooks();
    void planMapsShowEveryLabelWhole();
    void form2StandsWhereItsTableSays();
    void everyWindowFitsItsControls();
    void typingSizesEnablesTheOpenButton();
    void pollReadsWholeNumbers_data();
    void pollReadsWholeNumbers();
    void pollRejectsOtherText_data();
    void pollRejectsOtherText();
    void thresholdsReachTheRun();
    void runShowsTheWorkedExample();
    void designsOfTheModelRunInTheirWindows();
    void mixedModelChoicesReachTheRun();
    void decimalSeparatorReachesTheReport();
    void thresholdChangeRunsTheReportAgain_data();
    void thresholdChangeRunsTheReportAgain();
    void cancellingADialogChangesNothing();
    void saveAsIsOffWithoutAReport();
    void failingRunKeepsItsPartialReport_data();
    void failingRunKeepsItsPartialReport();
    void failingFirstRunLeavesSaveAsDisabled();
    void stoppedReportStillOffersFurtherAnalyses();
    void statusClears_data();
    void statusClears();
    void warningsShowAboveTheReportAndSaveBesideIt();
    void saveAsWritesCrLfLinesAndReplacesTheFile();
    void saveErrorReachesTheErrorBox();
    void badInputStopsWithAReason_data();
    void badInputStopsWithAReason();
    void harmlessInputGivesTheReport_data();
    void harmlessInputGivesTheReport();
    void shortAndLongFilesAreTold();
    void failedSaveKeepsTheEarlierFile_data();
    void failedSaveKeepsTheEarlierFile();
    void menuActionsDoWhatTheirButtonsDo();
    void manualOpensAtTheDesignsSection();
    void droppedFileOpensAsTheOpenButtonWould();
    void longRunShowsProgressAndCancels_data();
    void longRunShowsProgressAndCancels();
    void largeRunAnswersCancelInEveryPhase_data();
    void largeRunAnswersCancelInEveryPhase();
    void longReportShowsItsLinesAndCopies();
    void settingsPersistAcrossANewWindow();
    void furtherAnalysesFollowTheLastRun();
    void transformationChosenReachesTheNextRun();
    void chartsFollowTheLastRun();
    void exportReportWritesTheLastRun();
    void exportOptionsAreAskedByTheirKeys();
    void reportFontDrawsEveryCharacterAlike();
    void refusedSizesSayWhy_data();
    void refusedSizesSayWhy();
    void longTextsFitAtTheDefaultSizes();
    void chartsWindowCloses();
    void reportShowsBeforeTheFurtherAnalyses();
    void exportTakesTheThresholdAndControlShown();
    void recentFileOpensInItsDesignsWindow();
    void windowsOpenLargeOnScreenAndRememberTheirPlace();
    void labelsShareOneFontInEveryWindow();
    void mainWindowOffersOpenTableAndEveryDesign();
    void tableRunNamesItsSourceLevelsAndResponse();
    void recentRunsEditedByHandAreNoRuns_data();
    void recentRunsEditedByHandAreNoRuns();
    // Last: it runs and ends the application's event loop.
    void closingWindows();

private:
    QTemporaryDir settingsFolder_;
};

// The remembered settings go to a folder of this process, emptied before
// each test: in a shared location, the same tests of another build running
// beside these (the sanitizer builds, another checkout) would clear and
// fill them mid-test.
void WindowsTest::initTestCase()
{
    QVERIFY(settingsFolder_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder_.path());
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("windows_tests"));
}

void WindowsTest::init()
{
    QSettings().clear();
}

void WindowsTest::startUpShowsOnlyTheMainWindow()
{
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    orvane::app::TForm1& main = windows.MainWindow();
    QVERIFY(main.isVisible());
    QCOMPARE(main.windowTitle(), QStringLiteral("Orvane 1.0"));
    QCOMPARE(main.ClientArea()->size(), QSize(396, 656));
    QCOMPARE(main.ClientArea()->y() + 656, main.height());
    QVERIFY(!(main.windowFlags() & Qt::WindowMaximizeButtonHint));
    const QString methods = main.findChild<QLabel*>(QStringLiteral("Label2"))->text();
    for (const char* cited : {"Paulson", "Abramowitz and Stegun, formula 26.2.19", "Cohen"})
        QVERIFY2(methods.contains(QLatin1String(cited)), cited);
    QVERIFY(main.findChild<QLabel*>(QStringLiteral("Label3"))->text().contains(QStringLiteral("<a href")));

    // Captions and sizes as the windows' table gives them; labels and effect
    // sizes come from the design catalogue.
    struct Expected {
        const char* caption;
        QSize size;
        int fields;
        bool effectSizes;
        bool maximiseBox;
    };
    const Expected expected[] = {
        {"One-Factor ANOVA: Randomized Complete Design", {458, 542}, 2, true, false},
        {"One-Factor ANOVA: Randomized Block Design", {458, 542}, 2, true, false},
        {"One-Factor ANOVA: Randomized Block Design with Subsamples", {480, 556}, 3, true, false},
        {"One-Factor ANOVA: Nested Design", {472, 555}, 3, true, false},
        {"Two-Factor ANOVA: Two-Factor Classification", {472, 555}, 3, true, true},
        {"Two-Factor ANOVA: Two-Factor Randomized Complete Block Design", {524, 555}, 3, true, true},
        {"Multi-Factor ANOVA:  Split Design", {524, 555}, 3, false, false},
        {"Multi-Factor ANOVA: Orthogonal Design", {524, 619}, 5, false, false},
        {"One-Factor ANOVA: Latin Square Design", {458, 510}, 1, false, false},
        {"Multi-Factor ANOVA: Strip Plot Design", {524, 555}, 3, false, false},
        {"Multi-Factor ANOVA: Split-Split Plot Design", {524, 587}, 4, false, false},
        {"Multi-Factor ANOVA: Multi-Environment Trial", {524, 555}, 3, false, false},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        DesignWindow& window = windows.DesignWindow(i);
        const QByteArray form = "TForm" + QByteArray::number(static_cast<int>(i) + 2);
        QCOMPARE(window.objectName().toLatin1(), form);
        QVERIFY2(!window.isVisible(), form);
        QCOMPARE(window.windowTitle(), QString::fromLatin1(expected[i].caption));
        QCOMPARE(window.ClientArea()->size(), expected[i].size);
        QCOMPARE(bool(window.windowFlags() & Qt::WindowMaximizeButtonHint), expected[i].maximiseBox);
        QCOMPARE(window.findChildren<QLineEdit*>().size(), expected[i].fields);
        QCOMPARE(window.findChild<QRadioButton*>(QStringLiteral("RadioButton5")) != nullptr, expected[i].effectSizes);
        if (expected[i].effectSizes)
            QVERIFY(window.findChild<QRadioButton*>(QStringLiteral("RadioButton5"))->isChecked());
        QVERIFY(window.findChild<QRadioButton*>(QStringLiteral("RadioButton2"))->isChecked());
        const auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY2(timer->isActive(), form);
        QCOMPARE(timer->interval(), 600);
        QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled());
        QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("Button2"))->isEnabled());
        QVERIFY(window.findChild<ReportView*>(QStringLiteral("Memo1"))->IsEmpty());
    }
    const DesignWindow& orthogonal = windows.DesignWindow(7);
    QCOMPARE(orthogonal.findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("Number of Columns (m):"));
    QCOMPARE(orthogonal.findChild<QLineEdit*>(QStringLiteral("Edit4"))->y(), 115);
    QCOMPARE(orthogonal.findChild<QLineEdit*>(QStringLiteral("Edit5"))->y(), 147);

    // The poll runs while a window is hidden.
    DesignWindow& block = windows.DesignWindow(1);
    block.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("3"));
    block.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("4"));
    QTRY_VERIFY_WITH_TIMEOUT(block.findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled(), kPollWait);
    QVERIFY(!block.isVisible());
}

void WindowsTest::mainWindowButtonsShowTheirDesignWindows()
{
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    for (int i = 0; i < 8; ++i) {
        auto* button = windows.MainWindow().findChild<QPushButton*>(QStringLiteral("Button%1").arg(i + 1));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(windows.DesignWindow(static_cast<std::size_t>(i)).isVisible());
        if (i < 7)
            QVERIFY(!windows.DesignWindow(static_cast<std::size_t>(i) + 1).isVisible());
    }
    // The Designs menu offers every window, those without a button after a separator.
    auto* menu = windows.MainWindow().findChild<QMenuBar*>(QStringLiteral("MenuBar"))->actions().at(1)->menu();
    QCOMPARE(menu->title(), QStringLiteral("&Designs"));
    QList<QAction*> offered;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            offered << action;
    }
    const int frames = static_cast<int>(orvane::ui::DesignWindowFrames().size());
    QCOMPARE(offered.size(), frames);
    for (int i = 8; i < frames; ++i) {
        DesignWindow& window = windows.DesignWindow(static_cast<std::size_t>(i));
        QCOMPARE(offered[i]->text(), window.windowTitle());
        QVERIFY(!window.isVisible());
        offered[i]->trigger();
        QVERIFY(window.isVisible());
    }
}

// The Plan menu's window makes the plan its seed gives, saves the book, and
// the book filled in from the block example runs in the block design's window.
void WindowsTest::planWindowPlansAndItsFilledBookRuns()
{
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    QAction* plan = nullptr;
    for (QAction* action : windows.MainWindow().findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_P))
            plan = action;
    }
    QVERIFY(plan != nullptr);
    plan->trigger();
    orvane::ui::PlanWindow& planner = windows.Planner();
    QVERIFY(planner.isVisible());
    QStringList errors;
    planner.SetErrorBox([&](const QString& message) { errors << message; });
    planner.ChooseDesign("block");
    planner.SetSizes({3, 4});
    planner.SetSeed(11);
    QVERIFY(planner.MakePlan());
    QCOMPARE(planner.Plan()->plots.size(), std::size_t{12});
    planner.SetLabels("treatment", QStringLiteral("a,b"));
    QVERIFY(!planner.MakePlan());  // two labels for three treatments
    planner.SetLabels("treatment", QStringLiteral("N0,N40,N80"));
    planner.SetFactorName("treatment", QStringLiteral("nitrogen"));
    QVERIFY(planner.MakePlan());

    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.csv"));
    QVERIFY(planner.SaveBook(book));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("book.plan.json"))));
    QVERIFY(planner.SaveMap(dir.filePath(QStringLiteral("map.svg"))));
    QVERIFY(!planner.SaveMap(book));  // the map never replaces the book
    QCOMPARE(errors.size(), 1);
    // The example's yields, treatment by row and block by column.
    QFile example(QStringLiteral(ORVANE_TEST_DATA "/../../examples/block.txt"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    std::vector<QStringList> yields;
    for (const QByteArray& line : example.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            yields.push_back(QString::fromLatin1(line).simplified().split(QLatin1Char(' ')));
    }
    QFile written(book);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QByteArray filled;
    for (const QByteArray& line : written.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 4)
            continue;
        filled += line.trimmed();
        if (fields[0] != "plot")
            filled += yields.at(fields[2].mid(1).toUInt() / 40).at(fields[1].toInt() - 1).toLatin1();
        filled += "\r\n";
    }
    QFile out(book);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(filled) == filled.size());
    out.close();
    // The book's plan beside it tells its design and its factor's column,
    // whatever the window shows now.
    planner.ChooseDesign("complete");
    QVERIFY(planner.OpenForAnalysis(book));
    DesignWindow& block = windows.DesignWindow(1);
    QVERIFY(block.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!block.Running(), kPollWait);
    QCOMPARE(block.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("3"));
    QCOMPARE(block.findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("4"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !block.findChild<ReportView*>(QStringLiteral("Memo1"))->IsEmpty(), kPollWait);
    // The book is among Recent Files, as a block design's table of 3 x 4.
    QCOMPARE(orvane::ui::RecentFiles().value(0), QFileInfo(book).absoluteFilePath());
    const std::optional<orvane::ui::RecentRun> remembered = orvane::ui::RecentRunOf(book);
    QVERIFY(remembered && remembered->design == "block" && remembered->sizes == std::vector<std::int32_t>({3, 4}));
}

// The alpha-design's and the augmented design's books, planned in the window
// and filled in, open as their designs' tables and run.
void WindowsTest::planWindowOpensIncompleteBlockBooks()
{
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    orvane::ui::PlanWindow& planner = windows.Planner();
    planner.SetErrorBox([](const QString& message) { QFAIL(qPrintable(message)); });
    struct Case {
        std::string design;
        std::vector<std::int32_t> sizes;
        QString checks;
        std::size_t window, plots;
    };
    for (const Case& c : {Case{"alpha-lattice", {12, 3, 2}, {}, 12, 24}, Case{"augmented", {3, 7, 3}, "A,B,C", 13, 16}}) {
        planner.ChooseDesign(c.design);
        planner.SetSizes(c.sizes);
        if (!c.checks.isEmpty())
            planner.SetLabels("treatment", c.checks);
        planner.SetSeed(5);
        QVERIFY(planner.MakePlan());
        QCOMPARE(planner.Plan()->plots.size(), c.plots);
        const QString summary = planner.findChild<QLabel*>(QStringLiteral("PlanSummary"))->text();
        QCOMPARE(summary.contains(QStringLiteral("Efficiency factor 0.")), c.design == "alpha-lattice");
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("book.csv"));
        QVERIFY(planner.SaveBook(book));
        // Responses that differ plot by plot, so that the fit has an error.
        QFile written(book);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QByteArray filled;
        for (const QByteArray& line : written.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            filled += line.trimmed();
            const int plot = line.split(',').at(0).toInt();
            if (plot > 0)
                filled += QByteArray::number(50 + plot * 37 % 23);
            filled += "\r\n";
        }
        written.close();
        QFile out(book);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(filled) == filled.size());
        out.close();
        planner.ChooseDesign("complete");
        QVERIFY(planner.OpenForAnalysis(book));
        DesignWindow& design = windows.DesignWindow(c.window);
        QVERIFY(design.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!design.Running(), kPollWait);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            QCOMPARE(design.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1))->text(),
                     QString::number(c.sizes[i]));
        QTRY_VERIFY_WITH_TIMEOUT(!design.findChild<ReportView*>(QStringLiteral("Memo1"))->IsEmpty(), kPollWait);
        design.close();
    }
}

// Every plot of the map shows its number and its whole label (wrapped over
// lines, never cut), and the SVG stays XML whatever the labels hold; where
// the labels cannot fit, each plot's code and the legend's meaning of it.
void WindowsTest::planMapsShowEveryLabelWhole()
{
    using namespace orvane::planning;
    struct Case {
        std::string design;
        std::vector<std::int32_t> sizes;
        std::map<std::string, std::vector<std::string>> levels;
        bool codes;  // whether the labels are too long for the plots
    };
    std::vector<std::string> many;
    for (int i = 1; i <= 30; ++i)
        many.push_back("line " + std::to_string(i));
    const std::vector<Case> cases{
        {"split-split", {2, 3, 2, 2},
         {{"main", {"NoTill", "Conventional"}}, {"sub", {"Farm-A early", "Farm-B late sowing", "C"}},
          {"subsub", {"N0", "N120"}}}, false},
        {"nested", {2, 3, 2}, {{"treatment", {"Farm-A north slope", "Farm-B"}}}, false},
        {"subsamples", {3, 2, 4}, {{"treatment", {"a\xef\xbf\xbe", "b\xef\xbf\xbf", "<c>&"}}}, false},
        {"complete", {30, 2}, {{"treatment", many}}, false},
        {"block", {2, 2}, {{"treatment", {std::string(60, 'x'), "Cultivar-with-a-very-long-unbroken-name"}}}, true},
    };
    for (const Case& c : cases) {
        PlanRequest request;
        request.design = c.design;
        request.sizes = c.sizes;
        request.seed = 3;
        request.levels = c.levels;
        const Plan plan = MakePlan(request);
        const QByteArray svg = MapBytes(plan, MapFormat::Svg);
        QXmlStreamReader xml(svg);
        QStringList texts;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("text"))
                texts << xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(QString::fromStdString(c.design) + ": " + xml.errorString()));
        // U+FFFE and U+FFFF drawn as U+FFFD.
        auto shown = [](const std::string& text) {
            return QString::fromStdString(text).replace(QChar(0xfffe), QChar(QChar::ReplacementCharacter))
                .replace(QChar(0xffff), QChar(QChar::ReplacementCharacter));
        };
        qsizetype at = 0;
        for (const Plot& plot : plan.plots) {
            const QString number = QString::number(plot.number);
            while (at < texts.size() && texts[at] != number)
                ++at;
            QVERIFY2(at < texts.size(), qPrintable(QString::fromStdString(c.design) + ": no plot " + number));
            QString label = texts.mid(at + 1, 8).join(QLatin1Char(' ')).simplified();
            QString expected = shown(PlotText(plan, plot)).simplified();
            if (c.codes)
                expected = QStringLiteral("T%1").arg(plot.levels[0]);
            QVERIFY2(label.startsWith(expected), qPrintable(QString::fromStdString(c.design) + ", plot " + number +
                                                           ": '" + label + "' for '" + expected + "'"));
        }
        if (c.codes) {
            // The legend's lines, wrapped anywhere: compared without their spaces.
            const QString legend = texts.join(QString()).remove(QLatin1Char(' '));
            for (std::size_t level = 0; level < plan.labels[0].size(); ++level)
                QVERIFY(legend.contains(QStringLiteral("T%1=").arg(level + 1) + shown(plan.labels[0][level])));
        }
    }
}

void WindowsTest::closingWindows()
{
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    DesignWindow& form2 = windows.DesignWindow(0);
    auto* open = windows.MainWindow().findChild<QPushButton*>(QStringLiteral("Button1"));
    QTest::mouseClick(open, Qt::LeftButton);
    form2.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("3"));

    // A design window only hides, keeping its fields, and its button shows it again.
    form2.close();
    QVERIFY(!form2.isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(form2.isVisible());
    QCOMPARE(form2.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("3"));

    // Closing the main window ends the event loop, though a design window is open.
    QTimer::singleShot(0, &windows.MainWindow(), &QWidget::close);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

void WindowsTest::form2StandsWhereItsTableSays()
{
    Harness form(Complete());
    struct Place {
        const char* name;
        QRect geometry;  // an empty size: only the position is given
    };
    const Place places[] = {
        {"Label2", {32, 24, 0, 0}},         {"Label3", {32, 56, 0, 0}},         {"Label1", {32, 96, 0, 0}},         {"Panel3", {40, 112, 377, 33}},
        {"RadioButton4", {16, 8, 0, 0}},    {"RadioButton5", {136, 8, 0, 0}},   {"RadioButton6", {264, 8, 0, 0}},
        {"Label6", {32, 152, 0, 0}},        {"Panel2", {40, 176, 377, 25}},     {"RadioButton1", {16, 2, 0, 0}},
        {"RadioButton2", {136, 2, 0, 0}},   {"RadioButton3", {264, 2, 0, 0}},   {"Button1", {32, 208, 145, 25}},
        {"Memo1", {32, 248, 0, 0}},
    };
    for (const Place& place : places) {
        const QWidget* widget = form.Find<QWidget>(place.name);
        QVERIFY2(widget != nullptr, place.name);
        if (place.geometry.isEmpty())
            QCOMPARE(widget->pos(), place.geometry.topLeft());
        else
            QCOMPARE(widget->geometry(), place.geometry);
    }
    // The fields at 168, or further right where their labels need the room.
    for (const char* name : {"Edit1", "Edit2"}) {
        const QRect field = form.Find<QLineEdit>(name)->geometry();
        QVERIFY(field.left() >= 168 && field.right() == 416 && field.height() == 21);
    }
    QCOMPARE(form.Find<QLineEdit>("Edit2")->y(), 56);
    QCOMPARE(form.Find<QLabel>("Label3")->text(), QStringLiteral("Number of Replications (m):"));
    QCOMPARE(form.Find<QRadioButton>("RadioButton5")->text(), QStringLiteral("Intermediate effect"));
    QCOMPARE(form.Find<QLabel>("Label6")->text(), QStringLiteral("Acceptable Least p-value in Significance Testing:"));

    const ReportView* memo = form.Memo();
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

void WindowsTest::everyWindowFitsItsControls()
{
    orvane::app::Windows windows;
    for (std::size_t i = 0; i < 8; ++i) {
        const DesignWindow& window = windows.DesignWindow(i);
        const QRect inside = window.ClientArea()->rect();
        for (const QWidget* child : window.ClientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName().isEmpty())
                continue;
            QVERIFY2(inside.contains(child->geometry()),
                     qPrintable(window.objectName() + QLatin1Char('.') + child->objectName()));
        }
        const int button1 = window.findChild<QPushButton*>(QStringLiteral("Button1"))->geometry().bottom();
        const QRect memo = window.findChild<ReportView*>(QStringLiteral("Memo1"))->geometry();
        const int button2 = window.findChild<QPushButton*>(QStringLiteral("Button2"))->y();
        QVERIFY(button1 < memo.top() && memo.bottom() < button2);
        QVERIFY2(memo.height() >= 200, qPrintable(window.objectName()));
    }
}

void WindowsTest::typingSizesEnablesTheOpenButton()
{
    Harness form(Complete());
    QVERIFY(!form.Button1()->isEnabled());
    form.TypeSizes({"3", "4"});
    QTRY_VERIFY_WITH_TIMEOUT(form.Button1()->isEnabled(), kPollWait);
    QVERIFY(!form.Button2()->isEnabled());
}

void WindowsTest::pollReadsWholeNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("size");
    // Trimmed decimal with an optional sign, or hexadecimal after "$", "x" or "0x".
    QTest::newRow("blanks around") << " 5 " << 5;
    QTest::newRow("dollar hex") << "$A" << 10;
    QTest::newRow("0x hex") << "0x1f" << 31;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("largest") << "2147483647" << 2147483647;
}

void WindowsTest::pollReadsWholeNumbers()
{
    QFETCH(QString, typed);
    QFETCH(int, size);
    const DesignInfo probe = ProbeDesign(true, &ProbeAnalysis);
    Harness form(probe);
    QVERIFY(form.Enter({typed, "4"}));
    form.Run(QStringLiteral("data.txt"));
    QCOMPARE(g_probeInputs.sizes, (std::vector<std::int32_t>{size, 4}));
}

void WindowsTest::pollRejectsOtherText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("fraction") << "5.0";
    QTest::newRow("word") << "five";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-3";
    QTest::newRow("empty") << "";
    QTest::newRow("beyond 32 bits") << "2147483648";
    QTest::newRow("blank inside") << "1 2";
}

void WindowsTest::pollRejectsOtherText()
{
    QFETCH(QString, typed);
    const DesignInfo probe = ProbeDesign(true, &ProbeAnalysis);
    Harness form(probe);
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(QStringLiteral("data.txt"));
    QVERIFY(form.Button2()->isEnabled());
    QVERIFY(!form.Memo()->IsEmpty());

    form.Type(2, typed);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Button1()->isEnabled(), kPollWait);
    QVERIFY(!form.Button2()->isEnabled());
    QVERIFY(form.Memo()->IsEmpty());
}

void WindowsTest::thresholdsReachTheRun()
{
    const DesignInfo probe = ProbeDesign(true, &ProbeAnalysis);
    Harness form(probe);
    QVERIFY(form.Enter({"2", "2"}));
    form.Run(QStringLiteral("/data/one.txt"));
    QCOMPARE(g_probeInputs.alpha, 0.001f);
    QCOMPARE(g_probeInputs.effectThreshold, 0.3f);
    QCOMPARE(g_probeInputs.dataFile, std::string("/data/one.txt"));

    form.Click(form.Find<QRadioButton>("RadioButton1"));
    form.Click(form.Find<QRadioButton>("RadioButton6"));
    QVERIFY(form.Find<QRadioButton>("RadioButton1")->isChecked());
    QVERIFY(form.Find<QRadioButton>("RadioButton6")->isChecked());
    form.Run(QStringLiteral("data.txt"));
    QCOMPARE(g_probeInputs.alpha, 0.01f);
    QCOMPARE(g_probeInputs.effectThreshold, 0.5f);

    form.Click(form.Find<QRadioButton>("RadioButton3"));
    form.Click(form.Find<QRadioButton>("RadioButton4"));
    form.Run(QStringLiteral("data.txt"));
    QCOMPARE(g_probeInputs.alpha, 0.0001f);
    QCOMPARE(g_probeInputs.effectThreshold, 0.1f);
}

void WindowsTest::runShowsTheWorkedExample()
{
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    // The whole report reaches the list in one update, not line by line.
    const QSignalSpy updates(form.Memo(), &ReportView::Changed);
    form.Run(kWorkedData);
    QCOMPARE(updates.count(), 1);

    QCOMPARE(form.requests.size(), 1);
    QCOMPARE(form.requests[0].title, QStringLiteral("Open ANOVA data file"));
    QCOMPARE(form.requests[0].filter, QStringLiteral("Text Files (*.txt);;All files (*)"));
    QVERIFY(!form.requests[0].save);
    QCOMPARE(form.MemoLines(), ReadLines(kWorkedReport));
    QVERIFY(form.Button2()->isEnabled());
    QVERIFY(form.Button1()->isEnabled());
    QCOMPARE(form.Status(), QString());
}

// The strip plot's report in its window is its golden file; a layout that
// is not a Latin square leaves the list empty and says why.
void WindowsTest::designsOfTheModelRunInTheirWindows()
{
    Harness strip(*orvane::FindDesign("strip"), orvane::ui::DesignWindowFrames()[9]);
    QVERIFY(strip.Enter({"3", "4", "3"}));
    strip.Run(kData + QStringLiteral("/strip/worked_example/data.txt"));
    QCOMPARE(strip.MemoLines(), ReadLines(kData + QStringLiteral("/strip/worked_example/report.txt")));
    QVERIFY(strip.Button2()->isEnabled());

    Harness met(*orvane::FindDesign("multi-environment"), orvane::ui::DesignWindowFrames()[11]);
    QCOMPARE(met.window->windowTitle(), QStringLiteral("Multi-Factor ANOVA: Multi-Environment Trial"));
    QVERIFY(met.Enter({"8", "7", "3"}));
    met.Run(kData + QStringLiteral("/multi-environment/worked_example/data.txt"));
    QCOMPARE(met.MemoLines(), ReadLines(kData + QStringLiteral("/multi-environment/worked_example/report.txt")));
    QVERIFY(met.Button2()->isEnabled());
    // A table of sites x years gives the run a 4th size, the sites; a data
    // file run after it takes the window's three alone.
    std::string trial = "site,year,block,entry,y\n";
    for (const char* site : {"S1", "S2"})
        for (const char* year : {"01", "02"})
            for (int block = 1; block <= 2; ++block)
                for (int entry = 1; entry <= 2; ++entry)
                    trial += std::string(site) + "," + year + "," + std::to_string(block) + ",E" +
                             std::to_string(entry) + "," + std::to_string(block * 3 + entry * entry) + ".5\n";
    QSignalSpy ended(met.window.get(), &DesignWindow::RunEnded);
    met.window->RunWithTable(orvane::import::Arrange(
        "multi-environment", orvane::import::ReadCsv(trial, "trial.csv"),
        {{"response", {"y"}}, {"environment", {"site"}}, {"year", {"year"}}, {"treatment", {"entry"}}, {"block", {"block"}}}));
    QVERIFY(ended.wait(kRunWait));
    QVERIFY(met.MemoLines().contains(QStringLiteral("There are 2 treatments in 4 environments (2 sites x 2 years), 2 blocks in each.")));
    QVERIFY(met.Enter({"8", "7", "3"}));
    QVERIFY(met.WaitForPoll());
    met.Run(kData + QStringLiteral("/multi-environment/worked_example/data.txt"));
    QCOMPARE(met.MemoLines(), ReadLines(kData + QStringLiteral("/multi-environment/worked_example/report.txt")));

    QTemporaryDir dir;
    const QString notLatin = dir.filePath(QStringLiteral("not-latin.txt"));
    QFile file(notLatin);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1 2 3\n2 3 1\n2 1 3\n1 2 3 4 5 6 7 8 9\n");
    file.close();
    Harness latin(*orvane::FindDesign("latin-square"), orvane::ui::DesignWindowFrames()[8]);
    QVERIFY(latin.Enter({"3"}));
    latin.Run(notLatin);
    QVERIFY(latin.MemoLines().isEmpty());
    QVERIFY2(latin.Status().contains(QStringLiteral("treatment 2 is twice in column 1 (rows 2 and 3)")),
             qPrintable(latin.Status()));
}

// The incomplete-block designs' and the multi-environment trial's Options
// menu fits the treatments as random: the run reports BLUPs and
// heritability; the other designs have no such choice.
void WindowsTest::mixedModelChoicesReachTheRun()
{
    const auto& frames = orvane::ui::DesignWindowFrames();
    for (const auto& frame : frames) {
        const bool mixed = frame.design == std::string_view("alpha-lattice") ||
                           frame.design == std::string_view("augmented") ||
                           frame.design == std::string_view("multi-environment");
        QVERIFY2((Harness(*orvane::FindDesign(frame.design), frame).Find<QAction>("RandomTreatmentsAction") !=
                  nullptr) == mixed,
                 frame.design.data());
    }
    const auto frame = std::find_if(frames.begin(), frames.end(),
                                    [](const auto& f) { return f.design == std::string_view("alpha-lattice"); });
    QVERIFY(frame != frames.end());
    Harness alpha(*orvane::FindDesign("alpha-lattice"), *frame);
    QVERIFY(alpha.Enter({"24", "4", "3"}));
    const QString data = kData + QStringLiteral("/alpha-lattice/john_alpha.txt");
    alpha.Run(data);
    QVERIFY2(alpha.MemoLines().contains(QStringLiteral("  TESTS OF THE FIXED TERMS (Kenward-Roger)")),
             qPrintable(alpha.Status()));
    alpha.Find<QAction>("RandomTreatmentsAction")->trigger();
    alpha.Find<QAction>("SatterthwaiteAction")->trigger();
    alpha.Run(data);
    const QStringList lines = alpha.MemoLines();
    QVERIFY(lines.contains(QStringLiteral("  TESTS OF THE FIXED TERMS (Satterthwaite)")));
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [](const QString& line) { return line.startsWith(QStringLiteral("Heritability: standard")); }));

    Harness met(*orvane::FindDesign("multi-environment"), orvane::ui::DesignWindowFrames()[11]);
    QVERIFY(met.Enter({"8", "7", "3"}));
    met.Find<QAction>("RandomTreatmentsAction")->trigger();
    met.Run(kData + QStringLiteral("/multi-environment/worked_example/data.txt"));
    const QStringList metLines = met.MemoLines();
    QVERIFY2(std::any_of(metLines.begin(), metLines.end(),
                         [](const QString& line) {
                             return line.startsWith(QStringLiteral("Heritability of the entry means over the environments"));
                         }),
             qPrintable(met.Status()));
}

void WindowsTest::decimalSeparatorReachesTheReport()
{
    Harness form(Complete());
    form.window->SetDecimalSeparator(",");
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(form.MemoLines().contains(QStringLiteral("      x1                    11,5                  1,6667")));
}

void WindowsTest::thresholdChangeRunsTheReportAgain_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<float>("alpha");
    QTest::addColumn<float>("effect");
    QTest::newRow("p 0.0001") << "RadioButton3" << 0.0001f << 0.3f;
    QTest::newRow("small effect") << "RadioButton4" << 0.01f << 0.1f;
    QTest::newRow("large effect") << "RadioButton6" << 0.01f << 0.5f;
}

// The report shown is made again from its file at the new threshold, once:
// two clicks in a row make one run.
void WindowsTest::thresholdChangeRunsTheReportAgain()
{
    QFETCH(QString, radio);
    QFETCH(float, alpha);
    QFETCH(float, effect);
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(form.Button2()->isEnabled());

    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    form.Click(form.Find<QRadioButton>("RadioButton1"));
    form.Click(form.window->findChild<QRadioButton*>(radio));
    QVERIFY(!form.Memo()->IsEmpty());
    QVERIFY(ended.wait(kRunWait));
    QVERIFY(form.WaitForFurther());
    QCOMPARE(form.MemoLines(), EngineReport({3, 4}, kWorkedData, alpha, effect));
    QVERIFY(form.Button2()->isEnabled());
    QCOMPARE(ended.size(), 1);
    QTRY_VERIFY(form.window->LastAnalysis().has_value());
    // The model takes the threshold's decimal, not its single.
    QCOMPARE(static_cast<float>(form.window->LastAnalysis()->alpha), alpha);
}

void WindowsTest::cancellingADialogChangesNothing()
{
    const QTemporaryDir directory;
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    // A short file: a report with a warning above it.
    form.Run(BadInputFile(directory, QString(), "10 12 11 13 12 10 13 11 20 21\n"));
    const QStringList report = form.MemoLines();
    const QString banner = form.Banner();
    QVERIFY(!report.isEmpty() && !banner.isEmpty());

    form.Run(QString());
    QCOMPARE(form.MemoLines(), report);
    QCOMPARE(form.Banner(), banner);
    QVERIFY(form.Button2()->isEnabled());
    QCOMPARE(form.Status(), QString());
    form.Click(form.Button2());
    QCOMPARE(form.requests.last().title, QStringLiteral("Save results as"));
    QCOMPARE(form.MemoLines(), report);
    QVERIFY(QDir(directory.path()).entryList(QDir::Files) == QStringList{"data.txt"});
}

// A run that stops before its first line leaves nothing to save, whatever the run before left.
void WindowsTest::saveAsIsOffWithoutAReport()
{
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(form.Button2()->isEnabled());
    form.Type(1, QStringLiteral("65536"));
    form.Type(2, QStringLiteral("65536"));
    QVERIFY(form.WaitForPoll());
    form.Run(kWorkedData);
    QVERIFY(form.Memo()->IsEmpty());
    QVERIFY(form.Status().startsWith(QStringLiteral("The analysis stopped: the sizes")));
    QVERIFY(!form.Button2()->isEnabled());
    QAction* save = ActionWithKeys(*form.window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(save != nullptr && !save->isEnabled());
    const qsizetype asked = form.requests.size();
    save->trigger();
    QCOMPARE(form.requests.size(), asked);
}

void WindowsTest::failingRunKeepsItsPartialReport_data()
{
    QTest::addColumn<QString>("replications");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QString>("status");
    const QString dashes(40, QLatin1Char('-'));
    // The reports are the worked example's opening lines, cut where each fault falls.
    QTest::newRow("one replication leaves no error")
        << "1" << kWorkedData
        << QStringList{"          ANOVA DATA", "", "  10  ", "  12  ", "  11  ", dashes,
                       "There are 3 treatments, 1 replications."}
        << "The analysis stopped: with 1 replication the error has 0 degrees of freedom: each treatment needs at "
           "least 2 replications.";
    QTest::newRow("missing file") << "4" << kData + QStringLiteral("/no such file.txt")
                                  << QStringList{"          ANOVA DATA", ""} << "The analysis stopped: cannot open";
}

void WindowsTest::failingRunKeepsItsPartialReport()
{
    QFETCH(QString, replications);
    QFETCH(QString, file);
    QFETCH(QStringList, report);
    QFETCH(QString, status);
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(form.Button2()->isEnabled());

    form.Type(2, replications);
    QVERIFY(form.WaitForPoll());  // the run fixes the sizes that the last poll read
    form.Run(file);
    QCOMPARE(form.MemoLines(), report);
    QVERIFY(form.Status().startsWith(status));
    QVERIFY2(form.Button2()->isEnabled(), "a failing run keeps Save As as the earlier run left it");

    // Save As then writes the partial report, and not the status text.
    const QTemporaryDir directory;
    const QString saved = directory.filePath(QStringLiteral("partial.txt"));
    form.answers.append(saved);
    form.Click(form.Button2());
    QCOMPARE(ReadBytes(saved), WithCrLf(report));
}

void WindowsTest::failingFirstRunLeavesSaveAsDisabled()
{
    // A design without an analysis stands for every run that fails before its first line.
    const DesignInfo unavailable = ProbeDesign(true, nullptr);
    Harness form(unavailable);
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(form.Memo()->IsEmpty());
    QVERIFY(!form.Button2()->isEnabled());
    QCOMPARE(form.Status(), QStringLiteral("The analysis stopped: the Probe Design is not available yet."));
}

// PlantGrowth 100000 higher: the report stops at a negative variance of its
// single-precision sums, but the model of the numbers read is made, so the
// further analyses are offered beside the stopped report (treatments' SS
// 3.76634 by exact arithmetic).
void WindowsTest::stoppedReportStillOffersFurtherAnalyses()
{
    const QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shifted.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("100004.17 100005.58 100005.18 100006.11 100004.50 100004.61 100005.17 100004.53 100005.33 100005.14\n"
               "100004.81 100004.17 100004.41 100003.59 100005.87 100003.83 100006.03 100004.89 100004.32 100004.69\n"
               "100006.31 100005.12 100005.54 100005.50 100005.37 100005.29 100004.92 100006.15 100005.80 100005.26\n");
    file.close();
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "10"}));
    form.Run(path);
    QVERIFY2(form.Status().startsWith(QStringLiteral("The analysis stopped: a variance came out negative (")),
             qPrintable(form.Status()));
    QVERIFY(form.window->findChild<QAction*>(QStringLiteral("FurtherAnalysesAction"))->isEnabled());
    const auto& analysis = form.window->LastAnalysis();
    QVERIFY(analysis.has_value());
    QVERIFY(qAbs(analysis->table.at(0).ss - 3.76634) < 1e-8);
}

void WindowsTest::statusClears_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("a run starts") << "run";
    QTest::newRow("a threshold changes") << "threshold";
    QTest::newRow("a field turns invalid") << "field";
}

void WindowsTest::statusClears()
{
    QFETCH(QString, action);
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "1"}));
    form.Run(kWorkedData);
    QVERIFY(!form.Status().isEmpty());

    if (action == QLatin1String("run")) {
        form.Type(2, QStringLiteral("4"));
        QVERIFY(form.WaitForPoll());
        form.Run(kWorkedData);
        QCOMPARE(form.Status(), QString());
    } else if (action == QLatin1String("threshold")) {
        form.Click(form.Find<QRadioButton>("RadioButton1"));
        QCOMPARE(form.Status(), QString());
    } else {
        // The run's reason gives way to why the field is refused.
        form.Type(1, QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(form.Status().endsWith(QStringLiteral("\"x\" is not one.")), kPollWait);
    }
}

// Above the report, kept with it until the next run or until it is cleared,
// and saved beside it: the report's file holds the report alone.
void WindowsTest::warningsShowAboveTheReportAndSaveBesideIt()
{
    const DesignInfo probe = ProbeDesign(false, &ProbeAnalysis);
    Harness form(probe);
    QVERIFY(form.Find<QRadioButton>("RadioButton4") == nullptr);
    const QRect memoAlone = form.Memo()->geometry();
    g_probeWarning = QStringLiteral("column 2 holds a code that belongs to no level: \"a\x1b[2Jb\"");
    QVERIFY(form.Enter({"2", "2"}));
    form.Run(QStringLiteral("data.txt"));
    g_probeWarning.clear();
    const QString shown = QStringLiteral("Column 2 holds a code that belongs to no level: \"a\\x1b[2Jb\".");
    QCOMPARE(form.Banner(), shown);
    QCOMPARE(form.Status(), QString());
    QCOMPARE(form.MemoLines(), QStringList{"probe report"});
    // Under the line that names the data file, above the report.
    const QRect source = form.Find<QLabel>("ReportSource")->geometry();
    QCOMPARE(source.top(), memoAlone.top());
    QCOMPARE(form.Find<QLabel>("ReportSource")->text(), QStringLiteral("Data: data.txt"));
    const QRect banner = form.Find<QLabel>("WarningBanner")->geometry();
    QCOMPARE(banner.top(), source.bottom() + 3);
    QVERIFY(banner.bottom() < form.Memo()->y() && form.Memo()->geometry().bottom() == memoAlone.bottom());

    const QTemporaryDir directory;
    form.answers.append(directory.filePath(QStringLiteral("results.txt")));
    form.Click(form.Button2());
    QCOMPARE(ReadBytes(directory.filePath(QStringLiteral("results.txt"))), QByteArray("probe report\r\n"));
    QCOMPARE(ReadBytes(directory.filePath(QStringLiteral("results.warnings.txt"))), shown.toUtf8() + "\r\n");

    // The next run has none: the banner goes and the report takes its room again.
    form.Run(QStringLiteral("data.txt"));
    QCOMPARE(form.Banner(), QString());
    QCOMPARE(form.Memo()->y(), source.bottom() + 3);
    QCOMPARE(form.Memo()->geometry().bottom(), memoAlone.bottom());
    form.answers.append(directory.filePath(QStringLiteral("second")));
    form.Click(form.Button2());
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files),
             (QStringList{"results.txt", "results.warnings.txt", "second"}));
    QVERIFY(form.errors.isEmpty());
}

void WindowsTest::saveAsWritesCrLfLinesAndReplacesTheFile()
{
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);

    const QTemporaryDir directory;
    const QString saved = directory.filePath(QStringLiteral("results.txt"));
    {
        QFile earlier(saved);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(100000, 'x'));
    }
    form.answers.append(saved);
    form.Click(form.Button2());
    QCOMPARE(form.requests.last().title, QStringLiteral("Save results as"));
    QCOMPARE(form.requests.last().filter, QStringLiteral("Text Files (*.txt)"));
    QCOMPARE(form.requests.last().defaultSuffix, QStringLiteral("txt"));
    QVERIFY(form.requests.last().save);
    QCOMPARE(ReadBytes(saved), WithCrLf(ReadLines(kWorkedReport)));

    // A second report under the same name replaces the first.
    form.Click(form.Find<QRadioButton>("RadioButton1"));
    form.Run(kWorkedData);
    const QStringList second = form.MemoLines();
    QVERIFY(second != ReadLines(kWorkedReport));
    form.answers.append(saved);
    form.Click(form.Button2());
    QCOMPARE(ReadBytes(saved), WithCrLf(second));

    // A cancelled save dialog writes nothing.
    form.Click(form.Find<QRadioButton>("RadioButton2"));
    form.Run(kWorkedData);
    form.Click(form.Button2());
    QCOMPARE(ReadBytes(saved), WithCrLf(second));
    QVERIFY(form.errors.isEmpty());
}

void WindowsTest::saveErrorReachesTheErrorBox()
{
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);

    const QTemporaryDir directory;
    const QString unwritable = directory.filePath(QStringLiteral("no such directory/results.txt"));
    form.answers.append(unwritable);
    form.Click(form.Button2());
    QCOMPARE(form.errors.size(), 1);
    QVERIFY(form.errors[0].contains(unwritable));
    QVERIFY(!QFile::exists(unwritable));
    QVERIFY(form.Button2()->isEnabled());
    QCOMPARE(form.MemoLines(), ReadLines(kWorkedReport));
    QCOMPARE(form.Status(), QString());

    // Saved over its own data file (the same file through a link), the
    // report is refused and the data stay.
    const QString data = directory.filePath(QStringLiteral("data.txt"));
    QVERIFY(QFile::copy(kWorkedData, data));
    const QString link = directory.filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(data, link));
    form.Run(data);
    form.answers.append(link);
    form.Click(form.Button2());
    QCOMPARE(form.errors.size(), 2);
    QVERIFY2(form.errors[1].contains(QStringLiteral("which it would replace")), qPrintable(form.errors[1]));
    QCOMPARE(ReadLines(data), ReadLines(kWorkedData));
}

void WindowsTest::badInputStopsWithAReason_data()
{
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("file");  // a data file holding `data`, or a named stand-in
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("status");  // "%1": the data file's path

    // 3 treatments of 2 replications. Where a run stops, and why, by hand from
    // the report's layout: the heading is 2 lines, each treatment 1 echo line;
    // zeros leave no error variation, so the run ends under the means table.
    const QStringList sizes{"3", "2"};
    const QString dashes(80, QLatin1Char('-'));
    const QString zeros = QStringLiteral("The analysis stopped: the error mean square is 0: the values within every "
                                         "treatment are identical, so there is nothing to test the treatments "
                                         "against.");
    const auto fifth = [](const char* token) { return QByteArray("1 2\n3 4\n") + token + " 6\n"; };
    QTest::newRow("missing file") << sizes << "missing" << QByteArray() << 2 << "" << false
                                  << "The analysis stopped: cannot open %1: No such file or directory.";
    QTest::newRow("directory") << sizes << "folder" << QByteArray() << 2 << "" << false
                               << "The analysis stopped: cannot read %1: Is a directory.";
    QTest::newRow("unreadable file") << sizes << "locked" << QByteArray("1 2 3 4 5 6") << 2 << "" << false
                                     << "The analysis stopped: cannot open %1: Permission denied.";
    QTest::newRow("opens, cannot be read") << sizes << "/proc/self/mem" << QByteArray() << 2 << "" << false
                                           << "The analysis stopped: cannot read %1: Input/output error.";
    QTest::newRow("empty file") << sizes << "" << QByteArray() << 15 << dashes << false << zeros;
    QTest::newRow("blanks and line breaks") << sizes << "" << QByteArray("  \n\n\t \r\n") << 15 << dashes << false
                                            << zeros;
    QTest::newRow("binary file") << sizes << "" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << 2 << "" << false
                                 << "The analysis stopped: value 1 of %1 is not a number: \"\\x89PNG\".";
    QTest::newRow("200-character token")
        << sizes << "" << QByteArray(200, '1') << 2 << "" << false
        << "The analysis stopped: overflow: value 1 of %1 (" + QString(64, QLatin1Char('1')) +
               ") is beyond single precision.";
    for (const char* token : {"1,5", "inf", "nan", "0x10"}) {
        QTest::newRow(token) << sizes << "" << fifth(token) << 4 << "    3  4  " << false
                             << QStringLiteral("The analysis stopped: value 5 of %1 is not a number: \"%2\".")
                                    .arg(QStringLiteral("%1"), QLatin1String(token));
    }
    for (const char* token : {"1e39", "-1e39"}) {
        QTest::newRow(token) << sizes << "" << fifth(token) << 4 << "    3  4  " << false
                             << QStringLiteral("The analysis stopped: overflow: value 5 of %1 (%2) is beyond single "
                                               "precision.")
                                    .arg(QStringLiteral("%1"), QLatin1String(token));
    }
    // Sizes that pass the poll but not the limits stop before the first line.
    QTest::newRow("size $7FFFFFFF") << QStringList{"$7FFFFFFF", "1"} << "" << QByteArray() << 0 << "" << false
                                    << "The analysis stopped: the sizes n = 2147483647, m = 1 ask for 2147483647 "
                                       "numbers from the data file, more than the 10000000 that one run reads.";
    QTest::newRow("product beyond 32 bits") << QStringList{"65536", "65536"} << "" << QByteArray() << 0 << "" << false
                                            << "The analysis stopped: the sizes n = 65536, m = 65536 ask for "
                                               "4294967296 numbers from the data file, more than the 10000000 that "
                                               "one run reads.";
    QTest::newRow("levels beyond a pairwise table")
        << QStringList{"2001", "2"} << "" << QByteArray() << 0 << "" << false
        << "The analysis stopped: the sizes n = 2001, m = 2 ask for a pairwise table of 2001 levels, more than the "
           "2000 that one table holds.";
}

void WindowsTest::badInputStopsWithAReason()
{
    QFETCH(QStringList, sizes);
    QFETCH(QString, file);
    QFETCH(QByteArray, data);
    QFETCH(int, lineCount);
    QFETCH(QString, lastLine);
    QFETCH(bool, saveAs);
    QFETCH(QString, status);

    QTemporaryDir directory;
    QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther);
    const QString path = BadInputFile(directory, file, data);

    Harness form(Complete());
    QVERIFY(form.Enter(sizes));
    {
        const std::optional<AsNobody> nobody = file == QLatin1String("locked") ? std::make_optional<AsNobody>()
                                                                               : std::nullopt;
        form.Run(path);
    }
    const QStringList lines = form.MemoLines();
    QCOMPARE(lines.size(), lineCount);
    if (lineCount > 0)
        QCOMPARE(lines.last(), lastLine);
    QCOMPARE(form.Button2()->isEnabled(), saveAs);
    QCOMPARE(form.Status(), QString(status).replace(QLatin1String("%1"), path));
}

void WindowsTest::harmlessInputGivesTheReport_data()
{
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("report");

    // 1e-50 underflows single precision to 0: the report of a 0, echoed as "0".
    const QTemporaryDir directory;
    const QStringList zeroReport = EngineReport({3, 2}, BadInputFile(directory, QString(), "1 2\n3 4\n0 6\n"));
    QVERIFY(zeroReport.contains(QStringLiteral("    0  6  ")));
    QTest::newRow("1e-50") << QStringList{"3", "2"} << QByteArray("1 2\n3 4\n1e-50 6\n") << zeroReport;

    QByteArray crlfTabs = ReadBytes(kWorkedData);
    crlfTabs.replace(' ', '\t').replace("\n", "\r\n");
    QTest::newRow("CR LF and tabs") << QStringList{"3", "4"} << crlfTabs << ReadLines(kWorkedReport);
}

void WindowsTest::harmlessInputGivesTheReport()
{
    QFETCH(QStringList, sizes);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, report);
    const QTemporaryDir directory;
    const QString path = BadInputFile(directory, QString(), data);
    Harness form(Complete());
    QVERIFY(form.Enter(sizes));
    form.Run(path);
    QCOMPARE(form.MemoLines(), report);
    QVERIFY(form.Button2()->isEnabled());
    QCOMPARE(form.Status(), QString());
}

void WindowsTest::shortAndLongFilesAreTold()
{
    const QTemporaryDir directory;
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(BadInputFile(directory, QString(), "10 12 11 13 12 10 13 11 20 21\n"));
    QCOMPARE(form.Banner(), QStringLiteral("The file holds 10 numbers; this design reads 12 "
                                           "(3 treatments x 4 replications): the last 2 were taken as 0."));
    QCOMPARE(form.Status(), QString());
    QVERIFY(form.Button2()->isEnabled());
    form.Run(BadInputFile(directory, QString(), ReadBytes(kWorkedData) + "7 8\n"));
    QCOMPARE(form.MemoLines(), ReadLines(kWorkedReport));
    QVERIFY(form.Banner().contains(QStringLiteral("2 numbers after the last one this design reads "
                                                  "(3 treatments x 4 replications) were not read.")));
}

void WindowsTest::failedSaveKeepsTheEarlierFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only folder") << "read-only" << "Permission denied";
    QTest::newRow("full disk") << "full" << "File too large";
}

void WindowsTest::failedSaveKeepsTheEarlierFile()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(form.Button2()->isEnabled());

    QTemporaryDir directory;
    const QString saved = directory.filePath(QStringLiteral("results.txt"));
    const QByteArray earlier = "an earlier report\r\n";
    {
        QFile file(saved);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    form.answers.append(saved);
    if (failure == QLatin1String("read-only")) {
        QVERIFY(QFile::setPermissions(directory.path(), readOnly));
        const AsNobody nobody;
        form.Click(form.Button2());
    } else {
        // The report is 3708 bytes; the earlier file already holds more than may be written.
        const FileSizeLimit limit(earlier.size());
        form.Click(form.Button2());
    }
    QFile::setPermissions(directory.path(), readOnly | QFile::WriteOwner);

    QCOMPARE(form.errors.size(), 1);
    QVERIFY2(form.errors[0].startsWith(QStringLiteral("The results could not be saved as ") + saved),
             qPrintable(form.errors[0]));
    QVERIFY2(form.errors[0].endsWith(reason), qPrintable(form.errors[0]));
    QCOMPARE(ReadBytes(saved), earlier);
    QCOMPARE(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"results.txt"});
    QVERIFY(form.Button2()->isEnabled());
    QCOMPARE(form.MemoLines(), ReadLines(kWorkedReport));
}

void WindowsTest::menuActionsDoWhatTheirButtonsDo()
{
    Harness form(Complete());
    QAction* open = ActionWithKeys(*form.window, QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* save = ActionWithKeys(*form.window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* close = ActionWithKeys(*form.window, QKeySequence(Qt::CTRL | Qt::Key_W));
    QVERIFY(open != nullptr && save != nullptr && close != nullptr);
    QVERIFY(form.window->fileMenu()->actions().contains(open));
    QVERIFY(!open->isEnabled() && !save->isEnabled());

    QVERIFY(form.Enter({"3", "4"}));
    QVERIFY(open->isEnabled());
    QVERIFY(!save->isEnabled());
    form.answers.append(kWorkedData);
    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    open->trigger();
    QVERIFY(ended.wait(kRunWait));
    QCOMPARE(form.requests.last().title, QStringLiteral("Open ANOVA data file"));
    QCOMPARE(form.MemoLines(), ReadLines(kWorkedReport));
    QVERIFY(save->isEnabled());

    const QTemporaryDir directory;
    const QString saved = directory.filePath(QStringLiteral("results.txt"));
    form.answers.append(saved);
    save->trigger();
    QCOMPARE(form.requests.last().title, QStringLiteral("Save results as"));
    QCOMPARE(ReadBytes(saved), WithCrLf(ReadLines(kWorkedReport)));

    // A threshold change disables Save As, and its action with it.
    form.Click(form.Find<QRadioButton>("RadioButton1"));
    QVERIFY(!save->isEnabled());
    form.Type(1, QStringLiteral("x"));
    QTRY_VERIFY_WITH_TIMEOUT(!open->isEnabled(), kPollWait);

    close->trigger();
    QVERIFY(!form.window->isVisible());

    // The main window's Quit closes it, as its close box does.
    orvane::app::TForm1 main;
    main.show();
    const QSignalSpy closed(&main, &orvane::app::TForm1::Closed);
    ActionWithKeys(main, QKeySequence(Qt::CTRL | Qt::Key_Q))->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!main.isVisible());
    const QString about = orvane::app::TForm1::AboutText();
    for (const char* named : {"Orvane 1.0", "Paulson", "Qt", "LGPL-3", "CLI11", "BSD-3-Clause", "GPL-2 or later",
                              "QuaZip", "LGPL-2.1", "GoogleTest"})
        QVERIFY2(about.contains(QLatin1String(named)), named);
}

void WindowsTest::manualOpensAtTheDesignsSection()
{
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    QVERIFY(windows.Manual() == nullptr);

    // The main window's link and its Help menu both open the manual.
    emit windows.MainWindow().findChild<QLabel*>(QStringLiteral("Label3"))->linkActivated(QStringLiteral("#manual"));
    QVERIFY(windows.Manual() != nullptr && windows.Manual()->isVisible());
    // Whole on the offscreen platform's 800 x 600 screen.
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(windows.Manual()->frameGeometry()));
    windows.Manual()->hide();
    ActionWithKeys(windows.MainWindow(), QKeySequence(Qt::Key_F1))->trigger();
    QVERIFY(windows.Manual()->isVisible());
    const auto* text = windows.Manual()->findChild<QTextBrowser*>(QStringLiteral("ManualText"));
    QVERIFY(text->toPlainText().contains(QStringLiteral("Orvane user manual")));

    // Each design's Help opens it at that design's heading, not at a longer
    // heading that starts alike.
    const struct {
        std::size_t window;
        const char* heading;
    } sections[] = {{1, "Randomized block design (n treatments, m blocks)"},
                    {2, "Randomized block design with subsamples"},
                    {7, "Orthogonal design"}};
    for (const auto& section : sections) {
        ActionWithKeys(windows.DesignWindow(section.window), QKeySequence(Qt::Key_F1))->trigger();
        QVERIFY2(text->textCursor().block().text().startsWith(QLatin1String(section.heading)), section.heading);
    }

    // The find bar finds across the whole text.
    ActionWithKeys(*windows.Manual(), QKeySequence(Qt::CTRL | Qt::Key_F))->trigger();
    auto* find = windows.Manual()->findChild<QLineEdit*>(QStringLiteral("FindText"));
    QVERIFY(find->isVisible());
    QTest::keyClicks(find, QStringLiteral("Paulson"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(text->textCursor().selectedText(), QStringLiteral("Paulson"));
    QTest::keyClicks(find, QStringLiteral("xyzzy"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(windows.Manual()->findChild<QLabel*>(QStringLiteral("FindStatus"))->text(), QStringLiteral("Not found"));
}

void WindowsTest::droppedFileOpensAsTheOpenButtonWould()
{
    Harness form(Complete());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(kWorkedData)});
    const auto drop = [&] {
        const QPoint at = form.Memo()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.window.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.window.get(), &dropped);
        return dropped.isAccepted();
    };
    // Refused until the sizes are valid, saying why.
    QVERIFY(!drop());
    QVERIFY(form.Status().startsWith(QStringLiteral("The data file was not opened")));

    QVERIFY(form.Enter({"3", "4"}));
    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    QVERIFY(drop());
    QVERIFY(ended.wait(kRunWait));
    QVERIFY(form.requests.isEmpty());
    QCOMPARE(form.MemoLines(), ReadLines(kWorkedReport));
    QVERIFY(form.Button2()->isEnabled());

    // Two files at once are refused.
    data.setUrls({QUrl::fromLocalFile(kWorkedData), QUrl::fromLocalFile(kWorkedReport)});
    QVERIFY(!drop());
}

void WindowsTest::longRunShowsProgressAndCancels_data()
{
    QTest::addColumn<bool>("valuesKnown");
    QTest::newRow("reading values") << true;
    QTest::newRow("writing lines") << false;
}

void WindowsTest::longRunShowsProgressAndCancels()
{
    QFETCH(bool, valuesKnown);
    DesignInfo slow = ProbeDesign(true, &SlowAnalysis);
    if (valuesKnown)
        slow.figures = &ThousandValues;
    Harness form(slow);
    QVERIFY(form.Enter({"2", "2"}));
    g_slow = false;
    form.Run(QStringLiteral("data.txt"));
    QVERIFY(form.Button2()->isEnabled());

    g_slow = true;
    form.answers.append(QStringLiteral("data.txt"));
    QElapsedTimer clock;
    clock.start();
    form.Click(form.Button1());
    // The inputs wait for the run; no progress shows before half a second.
    QVERIFY(form.window->Running());
    QVERIFY(!form.Button1()->isEnabled() && !form.Button2()->isEnabled());
    QVERIFY(form.Edit(1)->isReadOnly());
    QVERIFY(!form.Find<QRadioButton>("RadioButton1")->isEnabled());
    auto* progress = form.Find<QWidget>("RunProgress");
    QVERIFY(!progress->isVisible());

    // Events go on being handled while the analysis runs.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), kRunWait);
    QVERIFY(clock.elapsed() >= 500);
    QVERIFY(form.window->Running());
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, kRunWait);
    const auto* bar = form.Find<QProgressBar>("ProgressBar");
    if (valuesKnown) {
        QCOMPARE(bar->maximum(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 500, kRunWait);
    } else {
        QCOMPARE(bar->maximum(), 0);  // busy, with the count of lines beside it
        QTRY_VERIFY(form.Find<QLabel>("ProgressLines")->text().endsWith(QStringLiteral(" lines")));
    }

    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    form.Click(form.Find<QPushButton>("CancelButton"));
    QVERIFY(ended.wait(kRunWait));
    g_slow = false;
    // As a stopped run: the lines so far, Save As as it was, and why.
    QCOMPARE(form.Status(), QStringLiteral("Cancelled"));
    const QStringList lines = form.MemoLines();
    QVERIFY(lines.size() > 1);
    QCOMPARE(lines.first(), QStringLiteral("first line"));
    QVERIFY(form.Button2()->isEnabled());
    QVERIFY(form.Button1()->isEnabled());
    QVERIFY(!form.Edit(1)->isReadOnly());
    QVERIFY(form.Find<QRadioButton>("RadioButton1")->isEnabled());
    QVERIFY(!progress->isVisible());
    QVERIFY(form.Find<QLabel>("StatusText")->isVisible());
}

void WindowsTest::largeRunAnswersCancelInEveryPhase_data()
{
    QTest::addColumn<QString>("phase");  // how the progress line ends when Cancel is pressed
    // The report of this run takes a few hundredths of a second, too short to
    // show a progress; longRunShowsProgressAndCancels cancels a report.
    QTest::newRow("further analyses") << QStringLiteral("the further analyses");
}

// 1400 treatments with differing means: a million pairs in the further
// analyses, which last a second or more behind the report shown. They must
// stop soon after Cancel, and leave the report; the wait allows it many
// times over on a loaded machine.
void WindowsTest::largeRunAnswersCancelInEveryPhase()
{
    QFETCH(QString, phase);
    const QByteArray data = LargeCompleteData();
    const QTemporaryDir directory;
    Harness form(Complete());
    QVERIFY(form.Enter({"1400", "100"}));
    form.answers.append(BadInputFile(directory, QString(), data));
    form.Click(form.Button1());
    const auto* lines = form.Find<QLabel>("ProgressLines");
    QTRY_VERIFY_WITH_TIMEOUT(lines->isVisible() && lines->text().endsWith(phase), kRunWait);
    const bool further = !phase.isEmpty();
    // The further analyses are made behind the report, which is whole.
    QCOMPARE(form.window->Running(), !further);
    QCOMPARE(form.window->FurtherPending(), further);

    QElapsedTimer clock;
    clock.start();
    const int reportLines = static_cast<int>(form.Memo()->Lines().size());
    form.Click(form.Find<QPushButton>("CancelButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!form.window->Running() && !form.window->FurtherPending(), 5000);
    qInfo("cancelled after %lld ms", clock.elapsed());
    QCOMPARE(form.Status(), further ? QStringLiteral("The further analyses were cancelled; the report stands. "
                                                     "Further Analyses... or Charts... makes them again.")
                                    : QStringLiteral("Cancelled"));
    QCOMPARE(form.MemoLines().first(), QStringLiteral("          ANOVA DATA"));
    if (further)
        QCOMPARE(static_cast<int>(form.Memo()->Lines().size()), reportLines);
    QVERIFY(!form.window->LastAnalysis().has_value());
    QVERIFY(!form.Find<QWidget>("RunProgress")->isVisible());
    if (further) {
        // Looked at, they are made again.
        form.window->findChild<QAction*>(QStringLiteral("FurtherAnalysesAction"))->trigger();
        QVERIFY(form.window->FurtherPending());
        QVERIFY(form.WaitForFurther());
        QVERIFY(form.window->LastAnalysis().has_value());
    }
}

// A report of long lines is kept as the run left it and drawn a screen at a
// time: its lines reach the view whole, the view scrolls to the end of the
// longest, and a selection across lines copies as text.
void WindowsTest::longReportShowsItsLinesAndCopies()
{
    ReportView view;
    view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view.resize(300, 200);
    view.show();
    const std::string wide(60000, '7');
    view.Show({"first", wide, "", "\xc3\xa9t\xc3\xa9 last"});
    QCOMPARE(view.Lines().size(), std::size_t{4});
    QCOMPARE(view.Lines()[1].size(), std::size_t{60000});
    const QScrollBar* across = view.horizontalScrollBar();
    QVERIFY(across->maximum() > 60000 * view.fontMetrics().horizontalAdvance(QLatin1Char('0')) - 300);
    // The wide line is drawn wherever it is scrolled to, and only it on its row.
    view.horizontalScrollBar()->setValue(across->maximum() / 2);
    const int rowHeight = view.fontMetrics().lineSpacing();
    const QImage shot = view.viewport()->grab().toImage();
    const auto inked = [&shot](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixelColor(x, y) != shot.pixelColor(0, 0))
                    return true;
            }
        }
        return false;
    };
    QVERIFY(inked(rowHeight, 2 * rowHeight));
    QVERIFY(!inked(0, rowHeight));
    view.horizontalScrollBar()->setValue(0);

    view.SelectAll();
    QCOMPARE(view.SelectedText(), QStringLiteral("first\n") + QString(60000, QLatin1Char('7')) +
                                      QStringLiteral("\n\n\u00e9t\u00e9 last"));
    // A drag from the second character of the first line to the third of the last.
    const int height = view.fontMetrics().lineSpacing();
    const int width = view.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    QWidget* inside = view.viewport();
    QTest::mousePress(inside, Qt::LeftButton, {}, QPoint(2 * width + width / 4, height / 2));
    QTest::mouseMove(inside, QPoint(4 * width + width / 4, 3 * height + height / 2));
    QTest::mouseRelease(inside, Qt::LeftButton, {}, QPoint(4 * width + width / 4, 3 * height + height / 2));
    QCOMPARE(view.SelectedText(),
             QStringLiteral("irst\n") + QString(60000, QLatin1Char('7')) + QStringLiteral("\n\n\u00e9t\u00e9"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), view.SelectedText());

    const QSignalSpy changed(&view, &ReportView::Changed);
    view.Clear();
    QVERIFY(view.IsEmpty());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(view.SelectedText(), QString());
}

void WindowsTest::settingsPersistAcrossANewWindow()
{
    const QTemporaryDir dataFolder;
    const QTemporaryDir saveFolder;
    const QString data = dataFolder.filePath(QStringLiteral("data.txt"));
    QVERIFY(QFile::copy(kWorkedData, data));
    {
        Harness form(Complete());
        QVERIFY(form.requests.isEmpty());
        form.Click(form.Find<QRadioButton>("RadioButton1"));
        form.Click(form.Find<QRadioButton>("RadioButton6"));
        QVERIFY(form.Enter({"3", "4"}));
        form.Run(data);
        QCOMPARE(form.requests.last().folder, QString());
        form.answers.append(saveFolder.filePath(QStringLiteral("report.txt")));
        form.Click(form.Button2());
    }

    Harness form(Complete());
    QVERIFY(form.Find<QRadioButton>("RadioButton1")->isChecked());
    QVERIFY(form.Find<QRadioButton>("RadioButton6")->isChecked());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(QString());
    QCOMPARE(form.requests.last().folder, dataFolder.path());

    // The recent file runs at once, with the remembered thresholds.
    QMenu* recent = nullptr;
    for (QAction* action : form.window->fileMenu()->actions()) {
        if (action->menu() != nullptr)
            recent = action->menu();
    }
    QVERIFY(recent != nullptr && recent->menuAction()->isEnabled());
    emit recent->aboutToShow();
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(recent->actions().first()->text(), data);
    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    recent->actions().first()->trigger();
    QVERIFY(ended.wait(kRunWait));
    const QStringList lines = form.MemoLines();
    QCOMPARE(lines, EngineReport({3, 4}, data, 0.01f, 0.5f));
    form.Click(form.Button2());
    QCOMPARE(form.requests.last().folder, saveFolder.path());

    // Another design window keeps its own thresholds.
    Harness other(Complete(), orvane::ui::DesignWindowFrames()[1]);
    QVERIFY(other.Find<QRadioButton>("RadioButton2")->isChecked());
    QVERIFY(other.Find<QRadioButton>("RadioButton5")->isChecked());
}

// The charts' numbers and drawing are checked in their own tests; here the
// window's Analysis menu opens them for the last complete run.
void WindowsTest::chartsFollowTheLastRun()
{
    Harness form(Complete());
    QAction* action = form.window->findChild<QAction*>(QStringLiteral("ChartsAction"));
    QVERIFY(form.window->analysisMenu()->actions().contains(action));
    QVERIFY(!action->isEnabled());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(action->isEnabled());
    action->trigger();
    auto* view = form.window->findChild<orvane::ui::ChartsView*>();
    QVERIFY(view != nullptr && view->isVisible());
    auto* list = view->findChild<QListWidget*>();
    QVERIFY(list != nullptr);
    // The means of the treatments, the residuals and their Q-Q plot.
    QCOMPARE(list->count(), 3);

    // Sizes refused clear the report, and the charts with it.
    form.Type(1, QStringLiteral("x"));
    QTRY_VERIFY_WITH_TIMEOUT(!action->isEnabled(), kPollWait);
    QCOMPARE(list->count(), 0);
}

// The worked example's tables are checked in the view's own test; here the
// view follows its window: opened from the menu, emptied when the report is,
// filled again by the next run, saving through the window's dialogs.
// The worked example's figures are checked by hand above
// (furtherAnalysesFollowTheLastRun); here, that they reach the document.
void WindowsTest::exportReportWritesTheLastRun()
{
    Harness form(Complete());
    form.window->SetDecimalSeparator(",");
    QAction* action = ActionWithKeys(*form.window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    QVERIFY(action != nullptr && form.window->fileMenu()->actions().contains(action));
    QVERIFY(!action->isEnabled());
    auto* exporter = form.window->findChild<orvane::ui::ReportExport*>();
    QStringList answers;
    exporter->SetFileChooser([&answers](QWidget*, const FileRequest&) { return answers.takeFirst(); });
    exporter->SetErrorBox([&form](QWidget*, const QString& message) { form.errors.append(message); });
    int asked = 0;
    exporter->SetOptionsChooser([&asked](QWidget*, orvane::exporting::Options& options) {
        // The first export asks for the report; later ones are offered that choice again.
        if (asked++ == 0)
            options.withReport = true;
        else if (!options.withReport)
            return false;
        return true;
    });

    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(action->isEnabled());
    QTemporaryDir dir;
    answers = QStringList{dir.filePath(QStringLiteral("run.html")), dir.filePath(QStringLiteral("run.md")),
                          dir.filePath(QStringLiteral("run.docx"))};
    action->trigger();
    const QByteArray html = ReadBytes(dir.filePath(QStringLiteral("run.html")));
    QVERIFY(html.contains("<h1>Analysis of variance: Randomized Complete Design</h1>"));
    QVERIFY(html.contains("<td>TREATMENTS</td><td class=\"n\">2</td><td class=\"n\">86,0</td>"));
    QVERIFY(html.contains(form.window->ReportLines().front().c_str()));
    QCOMPARE(html.count("<svg"), 3);
    // Tables for papers take '.' whatever the regional settings.
    action->trigger();
    QVERIFY(ReadBytes(dir.filePath(QStringLiteral("run.md"))).contains("| TREATMENTS | 2 | 86.0 |"));
    action->trigger();
    QCOMPARE(form.errors.size(), 1);
    QVERIFY(form.errors[0].contains(QStringLiteral("must end in .html, .odt, .pdf, .tex or .md")));

    // The data file itself is never replaced by its export.
    const QString data = dir.filePath(QStringLiteral("data.md"));
    QVERIFY(QFile::copy(kWorkedData, data));
    form.Run(data);
    answers = QStringList{data};
    action->trigger();
    QCOMPARE(form.errors.size(), 2);
    QCOMPARE(ReadBytes(data), ReadBytes(kWorkedData));
}

// The export's dialog: each choice by its Alt key, OK takes them, Cancel none.
void WindowsTest::exportOptionsAreAskedByTheirKeys()
{
    orvane::exporting::Options options;
    // What the dialog showed, read before it closes whatever it shows.
    bool reportTicked = false, orderFocused = false, pairsTicked = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        dialog->activateWindow();
        if (QTest::qWaitForWindowActive(dialog)) {
            // A button's Alt key clicks it after a short animation.
            auto* report = dialog->findChild<QCheckBox*>(QStringLiteral("ExportWithReport"));
            QTest::keyClick(dialog, Qt::Key_R, Qt::AltModifier);
            reportTicked = QTest::qWaitFor([report] { return report->isChecked(); }, 2000);
            QTest::keyClick(dialog, Qt::Key_M, Qt::AltModifier);
            auto* order = dialog->findChild<QComboBox*>(QStringLiteral("ExportMeansOrder"));
            orderFocused = order->hasFocus();
            QTest::keyClick(order, Qt::Key_Down);
        }
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(orvane::ui::ShowExportOptions(nullptr, options));
    QVERIFY(reportTicked);
    QVERIFY(orderFocused);
    QVERIFY(options.withReport);
    QVERIFY(options.byMean);
    QVERIFY(!options.allPairs);

    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        dialog->activateWindow();
        if (QTest::qWaitForWindowActive(dialog)) {
            auto* pairs = dialog->findChild<QCheckBox*>(QStringLiteral("ExportAllPairs"));
            QTest::keyClick(dialog, Qt::Key_P, Qt::AltModifier);
            pairsTicked = QTest::qWaitFor([pairs] { return pairs->isChecked(); }, 2000);
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(!orvane::ui::ShowExportOptions(nullptr, options));
    QVERIFY(pairsTicked);
    QVERIFY(!options.allPairs);
}

void WindowsTest::furtherAnalysesFollowTheLastRun()
{
    Harness form(Complete());
    QAction* action = form.window->findChild<QAction*>(QStringLiteral("FurtherAnalysesAction"));
    QVERIFY(form.window->analysisMenu()->actions().contains(action));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QVERIFY(!action->isEnabled());

    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QVERIFY(action->isEnabled());
    action->trigger();
    auto* view = form.window->findChild<orvane::ui::FurtherView*>();
    QVERIFY(view != nullptr && view->isVisible());
    QCOMPARE(view->windowTitle(), QStringLiteral("Further analyses - Randomized Complete Design"));
    const auto* heading = view->findChild<QLabel*>(QStringLiteral("FurtherHeading"));
    QCOMPARE(heading->text(), QStringLiteral("Double precision, exact p values; comparisons at alpha 0.05."));
    QVERIFY(view->TableText().startsWith(
        QStringLiteral("Source\tdf\tSS\tMS\tF\tp\t\tTested against\nTREATMENTS\t2\t86\t")));

    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("further.json"));
    form.answers.append(json);
    view->SaveJson();
    QCOMPARE(form.requests.last().title, QStringLiteral("Save further analyses as JSON"));
    QVERIFY(ReadBytes(json).contains("\"F\": 32.25"));

    // A new threshold makes the report again, and its further analyses with it.
    form.Click(form.Find<QRadioButton>("RadioButton1"));
    QTRY_VERIFY_WITH_TIMEOUT(form.window->LastAnalysis() && form.window->LastAnalysis()->alpha == 0.01, kRunWait);
    QVERIFY(action->isEnabled());
    QCOMPARE(heading->text(), QStringLiteral("Double precision, exact p values; comparisons at alpha 0.05."));
    // Refused sizes clear it.
    form.Type(1, QStringLiteral("x"));
    QTRY_VERIFY_WITH_TIMEOUT(!action->isEnabled(), kPollWait);
    QCOMPARE(heading->text(), QStringLiteral("Run an analysis to see its further analyses."));
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);

    // Closed, the view is let go; the menu makes a new one.
    view->close();
    QTRY_VERIFY(form.window->findChild<orvane::ui::FurtherView*>() == nullptr);
    action->trigger();
    QVERIFY(form.window->findChild<orvane::ui::FurtherView*>()->TableText().contains(QStringLiteral("\t86\t")));
}

void WindowsTest::transformationChosenReachesTheNextRun()
{
    Harness form(Complete());
    auto* none = form.window->findChild<QAction*>(QStringLiteral("TransformAction_none"));
    auto* roots = form.window->findChild<QAction*>(QStringLiteral("TransformAction_sqrt"));
    QVERIFY(none != nullptr && roots != nullptr);
    QVERIFY(none->isChecked() && !roots->isChecked());
    roots->trigger();
    QVERIFY(roots->isChecked() && !none->isChecked());
    QCOMPARE(QSettings().value(QStringLiteral("further/transform")).toString(), QStringLiteral("sqrt"));

    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    const auto& analysis = form.window->LastAnalysis();
    QVERIFY(analysis.has_value() && analysis->transformation.has_value());
    QCOMPARE(analysis->transformation->name, std::string("sqrt"));
    // sqrt(10), sqrt(12), sqrt(11), sqrt(13): their mean squared.
    const double root = (std::sqrt(10.0) + std::sqrt(12.0) + std::sqrt(11.0) + std::sqrt(13.0)) / 4;
    QVERIFY(qAbs(*analysis->factors.at(0).levels.at(0).backTransformed - root * root) < 1e-12);

    // Chosen after the run, it remakes the further analyses shown, and leaves the report.
    const QStringList report = form.MemoLines();
    none->trigger();
    QVERIFY(form.window->FurtherPending());
    QVERIFY(form.WaitForFurther());
    QVERIFY(analysis.has_value() && !analysis->transformation.has_value());
    QCOMPARE(analysis->factors.at(0).levels.at(0).mean, 11.5);  // (10 + 12 + 11 + 13) / 4
    QCOMPARE(form.MemoLines(), report);
}

// What the user sees: every character of a report as wide as the next.
// Fonts are not asked whether they are fixed pitch: fontconfig says Noto
// Sans Mono, a common default monospace, is not.
void WindowsTest::reportFontDrawsEveryCharacterAlike()
{
    Harness form(Complete());
    const QFontMetricsF metrics(form.Find<QWidget>("Memo1")->font());
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    QVERIFY(zero > 0);
    for (const QChar c : QStringLiteral("iIlmMwW123456789.,-+|=*: "))
        QVERIFY2(metrics.horizontalAdvance(c) == zero, qPrintable(QString(c)));
    // The test of advances tells a proportional font.
    QVERIFY(!orvane::ui::EqualAdvances(QFont(QStringLiteral("Sans Serif")), orvane::ui::kReportCharacters));
}

void WindowsTest::refusedSizesSayWhy_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    QTest::newRow("fraction") << "5.0"
                              << "The Number of Replications (m) must be a whole number from 1 to 2147483647: "
                                 "\"5.0\" is not one.";
    QTest::newRow("zero") << "0" << "The Number of Replications (m) must be at least 1, not 0.";
    QTest::newRow("empty") << "" << "Type the Number of Replications (m) to open a data file.";
    QTest::newRow("control bytes shown escaped") << QStringLiteral("4\x7f")
                                                 << "The Number of Replications (m) must be a whole number from 1 to "
                                                    "2147483647: \"4\\x7f\" is not one.";
}

void WindowsTest::refusedSizesSayWhy()
{
    QFETCH(QString, typed);
    QFETCH(QString, status);
    Harness form(Complete());
    // A window not yet typed in asks nothing.
    QVERIFY(form.WaitForPoll());
    QCOMPARE(form.Status(), QString());
    form.Edit(1)->setText(QStringLiteral("3"));
    form.Edit(2)->setText(typed);  // as pasted: typing drops control characters
    QTRY_COMPARE_WITH_TIMEOUT(form.Status(), status, kPollWait);
    QVERIFY(!form.Button1()->isEnabled());
    form.Type(2, QStringLiteral("4"));
    QTRY_COMPARE_WITH_TIMEOUT(form.Status(), QString(), kPollWait);
    QVERIFY(form.Button1()->isEnabled());
}

// Texts set at run time fit the room the window gives them at its default
// size, or wrap there: the status beside Save As, the manual's images, the
// chart titles in their list.
void WindowsTest::longTextsFitAtTheDefaultSizes()
{
    const auto fits = [](const QLabel* label) {
        return label->heightForWidth(label->width()) <= label->height();
    };
    for (std::size_t i = 0; i < orvane::ui::DesignWindowFrames().size(); ++i) {
        const auto& frame = orvane::ui::DesignWindowFrames()[i];
        Harness form(*orvane::FindDesign(frame.design), frame);
        form.Type(1, QStringLiteral("5.0"));
        QTRY_VERIFY_WITH_TIMEOUT(!form.Status().isEmpty(), kPollWait);
        QVERIFY2(fits(form.Find<QLabel>("StatusText")), qPrintable(form.window->objectName()));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(kWorkedData)});
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.window.get(), &enter);
        QDropEvent dropped(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.window.get(), &dropped);
        QVERIFY(form.Status().startsWith(QStringLiteral("The data file was not opened")));
        QVERIFY2(fits(form.Find<QLabel>("StatusText")), qPrintable(form.window->objectName()));
    }
    // A run's reason for stopping.
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "1"}));
    form.Run(kWorkedData);
    QVERIFY(form.Status().startsWith(QStringLiteral("The analysis stopped: with 1 replication")));
    QVERIFY(fits(form.Find<QLabel>("StatusText")));

    orvane::app::Windows windows;
    ActionWithKeys(windows.DesignWindow(6), QKeySequence(Qt::Key_F1))->trigger();
    const auto* manual = windows.Manual()->findChild<QTextBrowser*>(QStringLiteral("ManualText"));
    QTRY_VERIFY(manual->viewport()->width() > 0);
    int images = 0;
    for (QTextBlock block = manual->document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextImageFormat image = piece.fragment().charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            ++images;
            QVERIFY2(image.width() > 0 && image.width() <= manual->viewport()->width(), qPrintable(image.name()));
        }
    }
    QVERIFY(images > 0);

    Harness charts(Complete());
    QVERIFY(charts.Enter({"3", "4"}));
    charts.Run(kWorkedData);
    charts.window->findChild<QAction*>(QStringLiteral("ChartsAction"))->trigger();
    const auto* list = charts.window->findChild<orvane::ui::ChartsView*>()->findChild<QListWidget*>();
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        const QRect place = list->visualItemRect(item);
        const QRect needed =
            list->fontMetrics().boundingRect(QRect(0, 0, place.width(), 1000), Qt::TextWordWrap, item->text());
        QVERIFY2(place.right() <= list->viewport()->width() && needed.height() <= place.height(),
                 qPrintable(item->text()));
    }
}

// Its Close button, Escape and Ctrl+W close the charts' window, as they
// close the other windows of a run.
void WindowsTest::chartsWindowCloses()
{
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    QAction* open = form.window->findChild<QAction*>(QStringLiteral("ChartsAction"));
    const auto view = [&] { return form.window->findChild<orvane::ui::ChartsView*>(); };
    open->trigger();
    QTest::mouseClick(view()->findChild<QPushButton*>(QStringLiteral("CloseCharts")), Qt::LeftButton);
    QVERIFY(view() == nullptr || !view()->isVisible());
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        QTRY_VERIFY(view() == nullptr);
        open->trigger();
        const QList<QAction*> actions = view()->actions();
        const auto close = std::find_if(actions.begin(), actions.end(),
                                        [&](const QAction* action) { return action->shortcuts().contains(keys); });
        QVERIFY2(close != actions.end(), qPrintable(keys.toString()));
        (*close)->trigger();
        QVERIFY(!view()->isVisible());
    }
}


// A report of 1400 treatments shows at once; its million pairs follow, and
// the view opened meanwhile says they are being made, then shows them.
void WindowsTest::reportShowsBeforeTheFurtherAnalyses()
{
    const QByteArray data = LargeCompleteData();
    const QTemporaryDir directory;
    Harness form(Complete());
    QVERIFY(form.Enter({"1400", "100"}));
    form.answers.append(BadInputFile(directory, QString(), data));
    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    QSignalSpy ready(form.window.get(), &DesignWindow::FurtherReady);
    form.Click(form.Button1());
    QVERIFY(ended.wait(kRunWait));
    QVERIFY(ready.isEmpty() && form.window->FurtherPending());
    QCOMPARE(form.MemoLines().first(), QStringLiteral("          ANOVA DATA"));
    QVERIFY(form.Button2()->isEnabled() && form.Button1()->isEnabled());
    auto* further = form.window->findChild<QAction*>(QStringLiteral("FurtherAnalysesAction"));
    QVERIFY(further->isEnabled());
    further->trigger();
    const auto* heading = form.window->findChild<orvane::ui::FurtherView*>()->findChild<QLabel*>(
        QStringLiteral("FurtherHeading"));
    QCOMPARE(heading->text(), QStringLiteral("The further analyses are being made..."));
    QVERIFY(ready.wait(kRunWait));
    QVERIFY(form.window->LastAnalysis().has_value());
    QCOMPARE(form.window->LastAnalysis()->factors.at(0).lsd.size(), std::size_t{1400 * 1399 / 2});
    QCOMPARE(heading->text(), QStringLiteral("Double precision, exact p values; comparisons at alpha 0.05."));
}

// The threshold and control chosen in the further analyses' window reach
// the export: the worked example at 0.001 against level 2 (the intervals at
// 99.9 %, Dunnett's comparisons with the control 2).
void WindowsTest::exportTakesTheThresholdAndControlShown()
{
    Harness form(Complete());
    QVERIFY(form.Enter({"3", "4"}));
    form.Run(kWorkedData);
    form.window->findChild<QAction*>(QStringLiteral("FurtherAnalysesAction"))->trigger();
    auto* view = form.window->findChild<orvane::ui::FurtherView*>();
    view->findChild<QComboBox*>(QStringLiteral("CompareAlpha"))->setCurrentIndex(3);
    auto* control = view->findChild<QComboBox*>(QStringLiteral("Control"));
    control->setCurrentIndex(1);
    QCOMPARE(form.window->LastAnalysis()->compareAlpha, 0.001);
    QCOMPARE(form.window->LastAnalysis()->control, 2);

    auto* exporter = form.window->findChild<orvane::ui::ReportExport*>();
    QTemporaryDir dir;
    const QString md = dir.filePath(QStringLiteral("run.md"));
    exporter->SetFileChooser([&md](QWidget*, const FileRequest&) { return md; });
    exporter->SetOptionsChooser([](QWidget*, orvane::exporting::Options&) { return true; });
    exporter->Export();
    const QByteArray text = ReadBytes(md);
    QVERIFY(text.contains("with the control 2"));
    QVERIFY(!text.contains("with the control 1"));
    QVERIFY(text.contains("99.9 %"));
    QVERIFY(!text.contains("95 %"));

    // The choice holds for the next run of the window, the control by its label.
    form.Run(kWorkedData);
    QCOMPARE(form.window->LastAnalysis()->compareAlpha, 0.001);
    QCOMPARE(form.window->LastAnalysis()->control, 2);
    QCOMPARE(control->currentData().toInt(), 2);
}

// A split-plot file run in its window, then picked from the Recent Files of
// the Complete window, runs in the split window at its own sizes.
void WindowsTest::recentFileOpensInItsDesignsWindow()
{
    orvane::app::Windows windows;
    DesignWindow& complete = windows.DesignWindow(0);
    DesignWindow* split = windows.WindowOf("split");
    QVERIFY(split != nullptr);
    const QString data = kData + QStringLiteral("/split/worked_example/data.txt");
    split->SetFileChooser([&data](QWidget*, const FileRequest&) { return data; });
    split->findChild<QTimer*>(QStringLiteral("Timer1"))->setInterval(kHarnessPoll);
    for (int i = 0; i < 3; ++i)
        split->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1))->setText(QString::number(std::array{3, 2, 4}[i]));
    QTRY_VERIFY_WITH_TIMEOUT(split->findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled(), kPollWait);
    QSignalSpy ended(split, &DesignWindow::RunEnded);
    split->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QVERIFY(ended.wait(kRunWait));
    const QStringList golden = ReadLines(kData + QStringLiteral("/split/worked_example/report.txt"));

    // Another split-plot run elsewhere first, so that the run from the menu shows.
    for (int i = 0; i < 3; ++i)
        split->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1))->setText(QStringLiteral("1"));
    QMenu* recent = nullptr;
    for (QAction* action : complete.fileMenu()->actions()) {
        if (action->menu() != nullptr)
            recent = action->menu();
    }
    QVERIFY(recent != nullptr);
    emit recent->aboutToShow();
    QVERIFY(!recent->actions().isEmpty());
    QVERIFY(recent->actions().first()->text().endsWith(QStringLiteral("(Split-Plot Design)")) ||
            recent->actions().first()->text().contains(QStringLiteral("Split")));
    recent->actions().first()->trigger();
    QVERIFY(split->isVisible());
    QVERIFY(!complete.Running());
    QTRY_VERIFY_WITH_TIMEOUT(!split->Running() && ended.size() == 2, kRunWait);
    QStringList shown;
    for (const std::string& line : split->ReportLines())
        shown << QString::fromStdString(line);
    QCOMPARE(shown, golden);
    QCOMPARE(split->findChild<QLineEdit*>(QStringLiteral("Edit3"))->text(), QStringLiteral("4"));
    QVERIFY(complete.ReportLines().empty());
}

// On the offscreen platform's 800 x 600 screen: every design window opens
// within the screen, at least at the size its controls need and never below
// it, with a report list wider than the designed one; moved and resized, a
// new window of the program opens where it was left.
void WindowsTest::windowsOpenLargeOnScreenAndRememberTheirPlace()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect left;
    {
        orvane::app::Windows windows;
        for (std::size_t i = 0; i < orvane::ui::DesignWindowFrames().size(); ++i) {
            DesignWindow& window = windows.DesignWindow(i);
            const QSize designed = orvane::ui::DesignWindowFrames()[i].size;
            const QString name = window.objectName();
            QVERIFY2(window.minimumWidth() >= designed.width() && window.minimumHeight() > designed.height(),
                     qPrintable(name));
            QVERIFY2(window.width() >= window.minimumWidth() && window.height() >= window.minimumHeight(),
                     qPrintable(name));
            QVERIFY2(screen.contains(window.frameGeometry().topLeft()) &&
                         window.width() <= std::max(screen.width(), window.minimumWidth()),
                     qPrintable(name));
            QVERIFY2(window.width() > designed.width(), qPrintable(name));
        }
        DesignWindow& block = windows.DesignWindow(1);
        block.show();
        QVERIFY(QTest::qWaitForWindowExposed(&block));
        block.resize(block.minimumWidth() + 31, block.minimumHeight() + 7);
        block.move(screen.topLeft() + QPoint(17, 13));
        QTRY_COMPARE(block.size(), QSize(block.minimumWidth() + 31, block.minimumHeight() + 7));
        left = block.geometry();
        block.close();
    }
    orvane::app::Windows again;
    DesignWindow& block = again.DesignWindow(1);
    QCOMPARE(block.size(), left.size());
    // The offscreen platform's frame margins may shift a hidden window's restored place a little.
    QVERIFY((block.geometry().topLeft() - left.topLeft()).manhattanLength() <= 8);
    QSettings().remove(block.objectName() + QStringLiteral("/geometry"));
}

// The size fields' labels keep the window's font: the Complete and Block
// windows' fields make room for them as the others' do.
void WindowsTest::labelsShareOneFontInEveryWindow()
{
    orvane::app::Windows windows;
    const qreal points = windows.DesignWindow(2).findChild<QLabel*>(QStringLiteral("Label2"))->font().pointSizeF();
    for (std::size_t i = 0; i < orvane::ui::DesignWindowFrames().size(); ++i) {
        const DesignWindow& window = windows.DesignWindow(i);
        const auto* label = window.findChild<QLabel*>(QStringLiteral("Label2"));
        QVERIFY2(label->font().pointSizeF() == points, qPrintable(window.objectName()));
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(window.objectName()));
    }
}

// Twelve buttons, one for each of the first design windows in order; Open Table opens a
// table in the window of the design it was last run as, or of the one chosen.
void WindowsTest::mainWindowOffersOpenTableAndEveryDesign()
{
    orvane::app::Windows windows;
    orvane::app::TForm1& main = windows.MainWindow();
    // The designs beyond the twelve buttons are offered by the Designs menu alone.
    for (std::size_t i = 0; i < 12; ++i) {
        auto* button = main.findChild<QPushButton*>(QStringLiteral("Button%1").arg(i + 1));
        QVERIFY(button != nullptr && main.ClientArea()->rect().contains(button->geometry()));
        button->click();
        QVERIFY(windows.DesignWindow(i).isVisible());
        windows.DesignWindow(i).hide();
    }
    const QString table = QStringLiteral(ORVANE_TEST_DATA "/../../examples/block.csv");
    main.SetFileChooser([&table](QWidget*, const FileRequest&) { return table; });
    QStringList offered;
    main.SetDesignChooser([&offered](QWidget*, const QStringList& titles) {
        offered = titles;
        return static_cast<int>(titles.size()) + 1;  // cancelled
    });
    // The design windows' role dialogs answer as cancelled: the table reaches them.
    int asked = 0;
    for (const char* design : {"block", "split"}) {
        windows.WindowOf(design)->Tables()->SetRoleChooser(
            [&asked](QWidget*, std::string_view, const orvane::import::TextTable&, const orvane::ui::RoleCheck&,
                     const orvane::import::Roles&)
                -> std::optional<orvane::ui::RoleChoice> {
                ++asked;
                return std::nullopt;
            });
    }
    QSignalSpy wanted(&main, &orvane::app::TForm1::TableWanted);
    main.findChild<QAction*>(QStringLiteral("OpenTable"))->trigger();
    QCOMPARE(offered.size(), 12);
    QVERIFY(wanted.isEmpty());
    main.SetDesignChooser([](QWidget*, const QStringList& titles) {
        return static_cast<int>(titles.indexOf(QStringLiteral("One-Factor ANOVA: Randomized Block Design")));
    });
    main.OpenTable();
    QCOMPARE(wanted.size(), 1);
    QCOMPARE(wanted.last().at(1).toString(), QStringLiteral("block"));
    QTRY_COMPARE(asked, 1);
    QVERIFY(windows.WindowOf("block")->isVisible());
    // Run before as a split plot: asked nothing.
    orvane::ui::AddRecentFile(table, "split", {3, 2, 4});
    main.SetDesignChooser([](QWidget*, const QStringList&) { return -1; });
    main.OpenTable();
    QCOMPARE(wanted.size(), 2);
    QCOMPARE(wanted.last().at(1).toString(), QStringLiteral("split"));
    QTRY_COMPARE(asked, 2);
    QVERIFY(windows.WindowOf("split")->isVisible());
}

// A run from a table: the title and the line above the report name the
// table and its response, the key spells the report's x1, x2, x3; the
// charts label the response axis with the column's name, take the decimal
// comma, and break a title too wide for the view instead of cutting it.
void WindowsTest::tableRunNamesItsSourceLevelsAndResponse()
{
    Harness form(Complete());
    form.window->SetDecimalSeparator(",");
    QFile data(kWorkedData);
    QVERIFY(data.open(QIODevice::ReadOnly));
    orvane::import::ImportedTable table{{3, 4},
                                        std::make_shared<const std::string>(data.readAll().toStdString()),
                                        {{"treatments", {"Tugela Dn", "Betta", "Kavango"}}},
                                        "/trials/sorten.csv",
                                        "Ertrag (dt/ha) nach Trocknung"};
    QSignalSpy ended(form.window.get(), &DesignWindow::RunEnded);
    form.window->RunWithTable(table);
    QVERIFY(ended.wait(kRunWait));
    QVERIFY(form.WaitForFurther());
    QCOMPARE(form.window->windowTitle(),
             QStringLiteral("One-Factor ANOVA: Randomized Complete Design - sorten.csv"));
    QCOMPARE(form.Find<QLabel>("ReportSource")->text(),
             QStringLiteral("Table: /trials/sorten.csv, response Ertrag (dt/ha) nach Trocknung\n"
                            "treatments: x1 = Tugela Dn, x2 = Betta, x3 = Kavango"));

    form.window->findChild<QAction*>(QStringLiteral("ChartsAction"))->trigger();
    auto* view = form.window->findChild<orvane::ui::ChartsView*>();
    QVERIFY(view != nullptr);
    QChart* chart = view->ShownChart();
    const auto axes = chart->axes(Qt::Vertical);
    QVERIFY(!axes.isEmpty());
    QCOMPARE(axes.first()->titleText(), QStringLiteral("Ertrag (dt/ha) nach Trocknung"));
    QVERIFY(chart->localizeNumbers());
    QCOMPARE(chart->locale().decimalPoint(), QStringLiteral(","));

    // At its narrowest, the chart is 600 pixels wide: too narrow for the title on one line.
    view->resize(view->minimumSizeHint().width(), view->height());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QTRY_VERIFY(view->ShownChart()->title().contains(QStringLiteral("<br>")));
    const QFontMetrics metrics(view->ShownChart()->titleFont());
    const auto* chartView = view->findChild<QChartView*>();
    for (const QString& line : view->ShownChart()->title().split(QStringLiteral("<br>")))
        QVERIFY2(metrics.horizontalAdvance(line) < chartView->width(), qPrintable(line));
    view->resize(1600, view->height());
    QTRY_VERIFY(!view->ShownChart()->title().contains(QStringLiteral("<br>")));
    // The source goes with the report.
    form.Type(1, QStringLiteral("x"));
    QTRY_VERIFY_WITH_TIMEOUT(form.Find<QLabel>("ReportSource")->isHidden(), kPollWait);
    QCOMPARE(form.window->windowTitle(), QStringLiteral("One-Factor ANOVA: Randomized Complete Design"));
}

void WindowsTest::recentRunsEditedByHandAreNoRuns_data()
{
    QTest::addColumn<QVariant>("design");
    QTest::addColumn<QVariantList>("sizes");
    QTest::newRow("no design") << QVariant(QString()) << QVariantList{3, 4};
    QTest::newRow("a size of 0") << QVariant(QStringLiteral("block")) << QVariantList{3, 0};
    QTest::newRow("a negative size") << QVariant(QStringLiteral("block")) << QVariantList{3, -4};
    QTest::newRow("a word") << QVariant(QStringLiteral("block")) << QVariantList{3, QStringLiteral("four")};
    QTest::newRow("a fraction") << QVariant(QStringLiteral("block")) << QVariantList{3, 4.5};
    QTest::newRow("beyond 32 bits") << QVariant(QStringLiteral("block")) << QVariantList{3, qlonglong(1) << 40};
    QTest::newRow("nine sizes") << QVariant(QStringLiteral("block")) << QVariantList(9, 2);
}

// The settings are the user's file: what does not read as a design and a
// few positive sizes opens as a file never run, never at sizes made up.
void WindowsTest::recentRunsEditedByHandAreNoRuns()
{
    QFETCH(QVariant, design);
    QFETCH(QVariantList, sizes);
    orvane::ui::AddRecentFile(kWorkedData, "block", {3, 4});
    QVERIFY(orvane::ui::RecentRunOf(kWorkedData).has_value());
    QSettings settings;
    QVariantMap runs = settings.value(QStringLiteral("recentRuns")).toMap();
    runs[QFileInfo(kWorkedData).absoluteFilePath()] =
        QVariantMap{{QStringLiteral("design"), design}, {QStringLiteral("sizes"), sizes}};
    settings.setValue(QStringLiteral("recentRuns"), runs);
    QVERIFY(!orvane::ui::RecentRunOf(kWorkedData).has_value());
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
