// Labelled tables in a design window: the role dialog driven as a user
// drives it, a paste from a spreadsheet giving the positional file's
// report, the data view's labelled margins and the export of the data.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "planning/plan.h"
#include "model/doses/results.h"
#include "ui/data_view.h"
#include "ui/design_window.h"
#include "ui/report_view.h"
#include "ui/role_dialog.h"
#include "ui/settings.h"
#include "ui/table_actions.h"
#include "ui/window_table.h"

using orvane::import::Roles;
using orvane::import::TextTable;
using orvane::ui::DesignWindow;
using orvane::ui::RoleCheck;
using orvane::ui::RoleChoice;
using orvane::ui::RoleDialog;

namespace {

// The folder comes from a macro the build must define as a string literal.
const QString kExamples = QStringLiteral(ORVANE_EXAMPLES);
// For a window's poll or run. The waits end as soon as their condition holds:
// the room is for a loaded machine and costs nothing otherwise.
constexpr int kWait = 30000;

// examples/block.csv as a spreadsheet copies it: tabs, a decimal comma.
const QString kPasted = QStringLiteral(
    "Plot\tNitrogen\tBlock\tYield\n"
    "1\tN0\t1\t10\n2\tN50\t1\t14,0\n3\tN100\t1\t9\n4\tN0\t2\t12\n5\tN50\t2\t15\n6\tN100\t2\t10\n"
    "7\tN0\t3\t11\n8\tN50\t3\t13\n9\tN100\t3\t8\n10\tN0\t4\t13\n11\tN50\t4\t16\n12\tN100\t4\t11\n");

// Finds the window description for a design. The reference returned points into what
// DesignWindowFrames() gives, so that list has to live on after the call, as long as the windows
// built from it.
const orvane::ui::WindowFrame& FrameOf(std::string_view design)
{
    for (const auto& frame : orvane::ui::DesignWindowFrames()) {
        if (frame.design == design)
            return frame;
    }
    // A misspelt design ends the test here by an exception, before a window could be built from a
    // wrong frame.
    throw std::invalid_argument("no window");
}

// Turns report lines into Qt strings, so that QCOMPARE can show the first line that differs.
QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return list;
}

// The reference the window tests compare with: the same design run directly on a positional file,
// with no window, dialog or table import involved. The sizes must be in the design's order, for
// block treatments before blocks, because such a file carries no labels to tell them.
QStringList PositionalReport(std::string_view design, std::vector<std::int32_t> sizes, const QString& file)
{
    orvane::Report report(".");
    orvane::RunInputs inputs;
    inputs.sizes = std::move(sizes);
    // The engine takes the path as bytes, so the name is encoded the way Qt itself encodes names
    // for the file system.
    inputs.dataFile = QFile::encodeName(file).toStdString();
    orvane::RunAnalysis(*orvane::FindDesign(design), inputs, report);
    return Lines(report.TakeLines());
}

// Picks `column` in the role's list as a user does: opening it, typing.
void Pick(RoleDialog& dialog, const char* role, const QString& column)
{
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("role_") + QLatin1String(role));
    // QVERIFY returns from this helper alone. The calling test is marked as failed but runs on, so
    // the lines after a Pick should not rest on it having worked.
    QVERIFY(box != nullptr);
    box->setFocus();
    // A closed combo box selects the entry that begins with the keys typed in quick succession. A
    // column whose name is the start of another's could therefore land on the wrong one, which the
    // comparison below would show.
    QTest::keyClicks(box, column);
    QCOMPARE(box->currentText(), column);
}

void ClickOk(RoleDialog& dialog)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    // A real click on the button, so an OK that is disabled does nothing here, just as for a user.
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// The column a role currently holds, read from the box on screen and not from the dialog's answer.
QString Shown(const RoleDialog& dialog, const char* role)
{
    return dialog.findChild<QComboBox*>(QStringLiteral("role_") + QLatin1String(role))->currentText();
}

// The role dialog as a user meets it, offscreen: the guess taken as it
// stands (OK), the dialog's answer and the error it shows recorded.
struct GuessTaker {
    // The signature is that of the window's role chooser. The tests pass the object through
    // std::ref, because a copy would record the counts and errors where the test cannot see them.
    std::optional<RoleChoice> operator()(QWidget* parent, std::string_view design, const TextTable& table,
                                         const RoleCheck& check, const Roles& remembered)
    {
        RoleDialog dialog(design, table, check, parent, remembered);
        // Shown without exec(), so no event loop is nested: the click below runs the check at
        // once, and the dialog has either closed or put up its error when ClickOk returns.
        dialog.show();
        ClickOk(dialog);
        ++shown;
        error = dialog.Error();
        // Read before the dialog goes out of scope. A refused choice leaves it visible with its
        // error, an accepted one hides it.
        stayedOpen = dialog.isVisible();
        if (dialog.result() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Choice();
    }
    int shown = 0;
    QString error;
    bool stayedOpen = false;
};

// The roles swapped from the guess on the first opening; on the next ones,
// what the dialog offers recorded and taken.
struct SwapThenRecord {
    // The answer depends on how often it was called: the first call makes the correction, the
    // later ones leave the boxes alone. What is on offer then can come only from the remembered
    // roles or from the guess.
    std::optional<RoleChoice> operator()(QWidget* parent, std::string_view design, const TextTable& table,
                                         const RoleCheck& check, const Roles& remembered)
    {
        RoleDialog dialog(design, table, check, parent, remembered);
        dialog.show();
        if (shown++ == 0) {
            // After this first pick both roles hold the column "block" for a moment. That is
            // harmless, since the choice is checked at OK, when the second pick has completed the
            // swap.
            Pick(dialog, "treatment", QStringLiteral("block"));
            Pick(dialog, "block", QStringLiteral("nitrogen"));
        } else {
            offered = {Shown(dialog, "treatment"), Shown(dialog, "block")};
        }
        ClickOk(dialog);
        if (dialog.result() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Choice();
    }
    int shown = 0;
    QStringList offered;
};

// The dialog with the covariate chosen beside the other roles.
struct CovariatePicker {
    // Built from the header and a guess, without the table and without the remembered roles. The
    // response, treatment and covariate are then picked outright, so the outcome does not hang on
    // what the guess made of "Diameter".
    std::optional<RoleChoice> operator()(QWidget* parent, std::string_view design, const TextTable& table,
                                         const RoleCheck& check, const Roles&)
    {
        RoleDialog dialog(design, table.header, orvane::import::GuessRoles(design, table), check, parent);
        dialog.show();
        Pick(dialog, "response", QStringLiteral("Yield"));
        Pick(dialog, "treatment", QStringLiteral("Machine"));
        Pick(dialog, "covariate", QStringLiteral("Diameter"));
        ClickOk(dialog);
        error = dialog.Error();
        if (dialog.result() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Choice();
    }
    QString error;
};

// Qt runs the private slots as tests: initTestCase once at the start, init before each test and
// each data row. A slot whose name ends in _data supplies the rows for the one it is named after.
class TableWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rolesAreGuessedFromNamesAndBalance_data();
    void rolesAreGuessedFromNamesAndBalance();
    void roleDialogStaysOpenWithTheErrorUntilCorrected();
    void droppedOrRecentTableOpensTheRoleDialog();
    void recentTableOffersTheRolesItWasRunWith();
    void openTableRemembersItsFolderAndFiles();
    void aFieldBookOpensInItsPlansLevelOrder();
    void roleDialogStartsFromTheGuessAndTakesCorrections();
    void roleDialogShowsTheTableAndWhatEachRoleHolds();
    void roleDialogTakesSpellingsAsOneByItsButton();
    void pasteGivesThePositionalReportAndItsData();
    void aTableThatFailsItsChecksIsRefusedWithTheCell();
    void aCovariateChosenInTheDialogAdjustsTheFurtherAnalyses();
    void dataViewOfAPositionalFile();
    void dataViewMarksLostValuesWithTheirEstimates();

private:
    // The folder is deleted with this object, after the last test, so the settings must not be
    // needed beyond it.
    QTemporaryDir settingsFolder_;
};

// The remembered settings go to a folder of this process, emptied before
// each test: in a shared location, the same tests of another build running
// beside these (the sanitizer builds, another checkout) would clear and
// fill them mid-test.
void TableWindowTest::initTestCase()
{
    QVERIFY(settingsFolder_.isValid());
    // Both formats are redirected, as the default one differs between platforms. This has to come
    // before the first QSettings object is made, because paths already in use are not moved.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder_.path());
    // QSettings objects made without arguments take their file name from these two, so they must
    // be set before one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneTest"));
    QCoreApplication::setApplicationName(QStringLiteral("table_window_tests"));
}

void TableWindowTest::init()
{
    // Without this the tests would depend on their order: the one on folders expects an empty
    // first folder, and others expect exactly one recent file.
    QSettings().clear();
}

void TableWindowTest::rolesAreGuessedFromNamesAndBalance_data()
{
    // Column types and order must match the values streamed into each row; Qt stops the test on a
    // mismatch of types.
    QTest::addColumn<QString>("design");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");  // "role=column,column"
    // examples/block.csv: no name says "treatment", and the plot numbers name the rows.
    QTest::newRow("plot numbers are no treatment")
        << "block" << "plot,nitrogen,block,yield\n1,N0,1,10\n2,N50,1,14\n3,N0,2,12\n4,N50,2,15\n"
        << QStringList{"response=yield", "treatment=nitrogen", "block=block"};
    // "Rep" stands first here, so position would make it the treatment; the shortened names have
    // to decide. The unit in brackets must not hide the word "Yield", and the full name is what
    // the role keeps.
    QTest::newRow("abbreviations and units")
        << "block" << "Rep,Trt,Yield (t/ha)\n1,a,3.1\n1,b,2.9\n2,a,3.3\n2,b,3.0\n"
        << QStringList{"response=Yield (t/ha)", "treatment=Trt", "block=Rep"};
    // "row" could pass for a row number, but it holds 1, 1, 2, 2, so it is a grouping and serves
    // as the block.
    QTest::newRow("variety and row") << "block" << "row,variety,kg\n1,x,5\n1,y,6\n2,x,7\n2,y,9\n"
                                     << QStringList{"response=kg", "treatment=variety", "block=row"};
    // No telling names: a code on every row is no factor; the numbers that
    // are no balanced levels are the response, whatever their place.
    QTest::newRow("by balance alone")
        << "block" << "code,grams,fert,field\nC1,5.5,lo,1\nC2,6.1,hi,1\nC3,5.9,lo,2\nC4,7.2,hi,2\nC5,5.1,lo,3\nC6,6.6,hi,3\n"
        << QStringList{"response=grams", "treatment=fert", "block=field"};
    // No name helps between "site" and "dose". Site A has three rows and B one, whereas each dose
    // has two, so the balanced column is taken although it stands second.
    QTest::newRow("balanced before unbalanced")
        << "complete" << "site,dose,y\nA,1,4\nA,2,5\nB,1,6\nA,2,7\n"
        << QStringList{"response=y", "treatment=dose"};
    // Two names contain "plot" and yet are factors; they must not be dropped as plot numbers are.
    QTest::newRow("split plot names")
        << "split" << "Block,Whole plot,Sub-plot,Yield\n1,a,x,1\n1,a,y,2\n1,b,x,3\n1,b,y,4\n"
        << QStringList{"response=Yield", "main=Whole plot", "sub=Sub-plot", "block=Block"};
    // The factors stand in the order B, A, so they are matched by name and not by place. "obs" has
    // a new number on each row and cannot be a factor.
    QTest::newRow("two factors") << "two-factor" << "B,A,obs,y\n1,1,1,5\n1,2,2,6\n2,1,3,7\n2,2,4,8\n"
                                 << QStringList{"response=y", "a=A", "b=B"};
    // Each of A, B and C holds -1 and 1 twice, while "no" has four different values. The role
    // takes a list, whose order is that of the columns.
    QTest::newRow("orthogonal factors, not the row numbers")
        << "orthogonal" << "no,A,B,C,y\n1,-1,-1,1,3\n2,1,-1,-1,4\n3,-1,1,-1,5\n4,1,1,1,6\n"
        << QStringList{"response=y", "factors=A,B,C"};
    // Nothing but row numbers left: the role still shows a column to correct.
    QTest::newRow("a role no column suits") << "complete" << "id,y\n1,5\n2,6\n"
                                            << QStringList{"response=y", "treatment=id"};
}

void TableWindowTest::rolesAreGuessedFromNamesAndBalance()
{
    QFETCH(QString, design);
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    Roles roles;
    // An entry such as "factors=A,B,C" is cut at the equals sign and then at the commas, which
    // gives one role with three columns. Column names in the data rows must therefore contain
    // neither character.
    for (const QString& entry : expected) {
        const QStringList parts = entry.split(QLatin1Char('='));
        for (const QString& column : parts[1].split(QLatin1Char(',')))
            roles[parts[0].toStdString()].push_back(column.toStdString());
    }
    const TextTable read = orvane::import::ReadCsv(table.toStdString(), "guess.csv");
    // The whole map is compared, so a role guessed in addition to the expected ones fails as well
    // as a wrong column.
    QVERIFY(orvane::import::GuessRoles(design.toStdString(), read) == roles);
}

// A choice the table does not fit is told in the dialog, which stays open
// for the correction: no file is picked again.
void TableWindowTest::roleDialogStaysOpenWithTheErrorUntilCorrected()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    window.SetDecimalSeparator(".");
    auto* tables = window.Tables();
    // The clipboard is replaced by a function, so the test neither reads nor overwrites that of
    // the desktop.
    tables->SetClipboardText([] { return kPasted; });
    QStringList boxes;
    tables->SetErrorBox([&](QWidget*, const QString& message) { boxes << message; });
    QStringList shownErrors;
    bool stayedOpen = false;
    // The program's own modal dialog, driven from inside its event loop.
    QTimer::singleShot(0, [&] {
        // The timer fires inside the event loop that the paste starts, where the role dialog is
        // the active modal widget. If another window or none were active, the early return would
        // leave the error list empty and the count checked below would fail.
        auto* dialog = qobject_cast<RoleDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // "Plot" has 12 levels with one row each, so no treatment can occur in each of the four
        // blocks and the check must refuse it.
        Pick(*dialog, "treatment", QStringLiteral("Plot"));
        ClickOk(*dialog);
        shownErrors << dialog->Error();
        stayedOpen = dialog->isVisible();
        auto* treatment = dialog->findChild<QComboBox*>(QStringLiteral("role_treatment"));
        treatment->setCurrentIndex(treatment->findText(QStringLiteral("Nitrogen")));
        ClickOk(*dialog);
        shownErrors << dialog->Error();
        // The way out if the correction was refused too: a dialog left open would keep the paste
        // from returning, and the test would hang instead of failing.
        if (dialog->isVisible())
            dialog->reject();
    });
    // This returns only once the dialog has closed, which is why the timer had to be set first.
    tables->pasteAction()->trigger();
    // The refusal belongs in the dialog alone; a message box on top of it would tell the same
    // error twice.
    QVERIFY(boxes.isEmpty());
    QCOMPARE(shownErrors.size(), 2);
    QVERIFY(!shownErrors[0].isEmpty());
    QVERIFY(stayedOpen);
    QCOMPARE(shownErrors[1], QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    // The corrected treatment, Nitrogen, has the levels N0, N50 and N100; the refused choice would
    // have given 12.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("3"));
}

// A table chosen again from Recent Files offers the roles of its last run,
// not the guess, so that a correction made once need not be made again.
void TableWindowTest::recentTableOffersTheRolesItWasRunWith()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    window.SetDecimalSeparator(".");
    SwapThenRecord roles;
    window.Tables()->SetRoleChooser(std::ref(roles));
    const QString table = kExamples + QStringLiteral("/block.csv");
    window.OpenDataFile(table);
    QTRY_COMPARE_WITH_TIMEOUT(roles.shown, 1, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    // With the roles swapped the treatment is the column "block", which has 4 levels. The
    // unswapped guess would show 3, so this proves that the correction reached the analysis.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("4"));
    // The path is taken from the list and not from `table`, so that the roles are looked up under
    // the name the list stores.
    window.OpenDataFile(orvane::ui::RecentFiles().front());
    QTRY_COMPARE_WITH_TIMEOUT(roles.shown, 2, kWait);
    // The guess would offer nitrogen and block, the other way round.
    QCOMPARE(roles.offered, (QStringList{QStringLiteral("block"), QStringLiteral("nitrogen")}));
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    // Another design's roles are its own.
    QVERIFY(orvane::ui::RememberedRoles(table, "complete").empty());
}

// Dropped on the window, or chosen again from Recent Files, a table asks for
// its roles as Open table does, whatever the size fields hold; a data file
// dropped before the sizes are typed is refused with the reason.
void TableWindowTest::droppedOrRecentTableOpensTheRoleDialog()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    window.SetDecimalSeparator(".");
    GuessTaker roles;
    window.Tables()->SetRoleChooser(std::ref(roles));
    // Lives outside the lambda because the events keep only a pointer to it; setUrls replaces the
    // file for each drop.
    QMimeData data;
    // Qt sends a drop only after an accepted enter, so both events are delivered by hand. The
    // result is true only if both were accepted, and a refusal at either stage counts as refused.
    const auto drop = [&](const QString& file) {
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&window, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&window, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    };
    auto* status = window.findChild<QLabel*>(QStringLiteral("StatusText"));
    // The size fields are still blank, and a positional file cannot be cut into treatments and
    // blocks without them.
    QVERIFY(!drop(kExamples + QStringLiteral("/block.txt")));
    QVERIFY2(status->text().startsWith(QStringLiteral("The data file was not opened")), qPrintable(status->text()));
    QCOMPARE(roles.shown, 0);

    QVERIFY(drop(kExamples + QStringLiteral("/block.csv")));
    // The dialog is waited for, since a dropped file need not be opened before the drop event
    // returns.
    QTRY_COMPARE_WITH_TIMEOUT(roles.shown, 1, kWait);
    QCOMPARE(roles.error, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    // The sizes are counted from the table's labels and written into the fields, which were empty
    // until now.
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("3"));
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("4"));
    QStringList shown;
    for (const std::string& line : window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->Lines())
        shown << QString::fromStdString(line);
    // The labelled table and the positional file hold the same observations, so the two reports
    // must agree line by line.
    QCOMPARE(shown, PositionalReport("block", {3, 4}, kExamples + QStringLiteral("/block.txt")));

    // Recent Files is there before any size is typed: a table needs none.
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->clear();
    window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->clear();
    // The window looks at its fields by polling, so the status clears a little after the edits and
    // has to be waited for.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString(), kWait);
    const QList<QAction*> fileActions = window.fileMenu()->actions();
    // Recent Files is recognised as the first entry with a submenu, which avoids depending on its
    // caption.
    const auto recent = std::find_if(fileActions.begin(), fileActions.end(),
                                     [](const QAction* action) { return action->menu() != nullptr; });
    QVERIFY(recent != fileActions.end() && (*recent)->isEnabled());
    // The refused block.txt is not listed, only the table that was opened.
    QCOMPARE(orvane::ui::RecentFiles(), QStringList{kExamples + QStringLiteral("/block.csv")});
    window.OpenDataFile(orvane::ui::RecentFiles().front());
    QTRY_COMPARE_WITH_TIMEOUT(roles.shown, 2, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    // Edit1 holds 3 again from the second run, so the block count is the one wrong field. "4.0"
    // equals a whole number but is not written as one, and the message quotes it as typed.
    window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("4.0"));
    QTRY_VERIFY_WITH_TIMEOUT(!status->text().isEmpty(), kWait);
    window.OpenDataFile(kExamples + QStringLiteral("/block.txt"));
    QCOMPARE(status->text(), QStringLiteral("The data file was not opened. The Number of Blocks (m) must be a whole "
                                            "number from 1 to 2147483647: \"4.0\" is not one."));
}

void TableWindowTest::openTableRemembersItsFolderAndFiles()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    auto* tables = window.Tables();
    QList<orvane::ui::FileRequest> requests;
    // The requests are kept so that the second can be compared with the first: what the dialog was
    // asked to start with is the subject here, not the file returned.
    tables->SetFileChooser([&](QWidget*, const orvane::ui::FileRequest& request) {
        requests << request;
        return kExamples + QStringLiteral("/block.csv");
    });
    GuessTaker roles;
    tables->SetRoleChooser(std::ref(roles));
    tables->openAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    tables->openAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    QCOMPARE(roles.shown, 2);
    QCOMPARE(requests.size(), 2);
    // The settings were cleared before the test, so the first request has no folder to start in.
    QCOMPARE(requests[0].folder, QString());
    // Compared as QDir, which ignores differences such as a trailing slash.
    QCOMPARE(QDir(requests[1].folder), QDir(kExamples));
    QVERIFY(requests[0].filter.endsWith(QStringLiteral(";;All files (*)")));
    // Opened twice, listed once: a repeat must not fill the list with copies.
    QCOMPARE(orvane::ui::RecentFiles(), QStringList{kExamples + QStringLiteral("/block.csv")});

    // A table named .txt is opened, but not listed: Recent Files would open it as a data file.
    QTemporaryDir folder;
    const QString named = folder.filePath(QStringLiteral("block-table.txt"));
    QVERIFY(QFile::copy(kExamples + QStringLiteral("/block.csv"), named));
    tables->SetFileChooser([&](QWidget*, const orvane::ui::FileRequest&) { return named; });
    tables->openAction()->trigger();
    // Compared without waiting: the Open table action calls the chooser before trigger() returns,
    // whereas the drops and recent files of the tests above are waited for.
    QCOMPARE(roles.shown, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    QCOMPARE(orvane::ui::RecentFiles(), QStringList{kExamples + QStringLiteral("/block.csv")});
}

// A field book opened in a design window numbers its levels as its plan
// (BOOK.plan.json beside it) does, not in the order the randomisation put
// them on the plots.
void TableWindowTest::aFieldBookOpensInItsPlansLevelOrder()
{
    // Neither sorting nor order of appearance yields this list: as text N120 and N160 come before
    // N40, and N40 is first in the field. Only the plan can supply it.
    const std::vector<std::string> rates{"N0", "N40", "N80", "N120", "N160"};
    orvane::planning::PlanRequest request;
    request.design = "block";
    // Five treatments in three blocks give 15 plots; the first size must equal the number of
    // rates.
    request.sizes = {5, 3};
    request.seed = 5;  // puts N40 on plot 101
    request.levels = {{"treatment", rates}};
    const orvane::planning::Plan plan = orvane::planning::MakePlan(request);
    QTemporaryDir folder;
    const QString book = folder.filePath(QStringLiteral("rates.csv"));
    std::string csv = "plot,block,treatment,row,column,response\r\n";
    int response = 0;
    // The responses are simply 1, 2, 3 and so on, since only the labels are checked and the
    // numbers merely have to be valid.
    for (const auto& row : orvane::planning::BookRows(plan))
        csv += row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "," + row[4] + "," + std::to_string(++response) +
               "\r\n";
    QFile file(book);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(csv.data(), static_cast<qint64>(csv.size())) ==
                                                   static_cast<qint64>(csv.size()));
    file.close();
    // The companion's name is derived from the book's own path. It must be the path opened below,
    // or the window would not find the plan.
    QFile companion(QString::fromStdString(orvane::planning::CompanionPath(book.toStdString())));
    const std::string json = orvane::planning::CompanionJson(plan);
    QVERIFY(companion.open(QIODevice::WriteOnly) && companion.write(json.data(), static_cast<qint64>(json.size())) ==
                                                        static_cast<qint64>(json.size()));
    // Closed before the window opens the book, as text still held in the buffer would be missing
    // from the file.
    companion.close();

    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    GuessTaker roles;
    window.Tables()->SetRoleChooser(std::ref(roles));
    window.Tables()->SetFileChooser([&](QWidget*, const orvane::ui::FileRequest&) { return book; });
    window.Tables()->openAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    QCOMPARE(roles.error, QString());
    // Checked first, because front() of an empty list is undefined and would crash the run instead
    // of failing this test.
    QVERIFY(!window.LastData().labels.empty());
    QCOMPARE(window.LastData().labels.front().labels, rates);
}

void TableWindowTest::roleDialogStartsFromTheGuessAndTakesCorrections()
{
    const std::vector<std::string> header{"Plot", "Nitrogen", "Block", "Yield"};
    // The empty last argument means that no check is run at OK. This is why "Plot" is accepted as
    // the treatment below, though the design could not use it.
    RoleDialog dialog("block", header, orvane::import::GuessRoles("block", header), {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(Shown(dialog, "response"), QStringLiteral("Yield"));
    QCOMPARE(Shown(dialog, "block"), QStringLiteral("Block"));
    // No name says "treatment", and "Plot" names the rows: the next column is guessed, and corrected.
    QCOMPARE(Shown(dialog, "treatment"), QStringLiteral("Nitrogen"));
    Pick(dialog, "treatment", QStringLiteral("Plot"));
    // The click goes to a point near the left edge, where the tick box is drawn; the default is
    // the middle of the widget, which may lie beside the label.
    QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("sortLevels")), Qt::LeftButton, {}, QPoint(4, 4));
    ClickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const RoleChoice choice = dialog.Choice();
    QVERIFY(choice.sortLevels);
    // The extra brackets keep the commas inside the braces from splitting the macro's argument.
    QVERIFY((choice.roles == Roles{{"response", {"Yield"}}, {"treatment", {"Plot"}}, {"block", {"Block"}}}));

    // A list role: the orthogonal design's factor columns, ticked.
    const std::vector<std::string> layout{"A", "B", "C", "y"};
    RoleDialog orthogonal("orthogonal", layout, orvane::import::GuessRoles("orthogonal", layout), {});
    auto* factors = orthogonal.findChild<QListWidget*>(QStringLiteral("role_factors"));
    // Item 2 is C, ticked by the guess. It is moved to the other list by hand: unticked here and
    // ticked under "columns", so that no column holds two roles.
    QCOMPARE(factors->item(2)->checkState(), Qt::Checked);
    factors->item(2)->setCheckState(Qt::Unchecked);
    orthogonal.findChild<QListWidget*>(QStringLiteral("role_columns"))->item(2)->setCheckState(Qt::Checked);
    QVERIFY((orthogonal.Choice().roles ==
             orvane::import::Roles{{"response", {"y"}}, {"factors", {"A", "B"}}, {"columns", {"C"}}}));
}

// 6 varieties in 4 replicates, with German names: a swap of treatment and
// block shows in the levels and in what the design needs before OK.
void TableWindowTest::roleDialogShowsTheTableAndWhatEachRoleHolds()
{
    std::string csv = "Parzelle;Wiederholung;Sorte;Ertrag (dt/ha)\n";
    int plot = 1;
    for (int rep = 1; rep <= 4; ++rep) {
        for (const char* variety : {"Tugela", "Kariega", "Duzi", "Elands", "Gariep", "Limpopo"}) {
            // The semicolon separates the fields because the yields use a decimal comma: plot 1
            // reads "51,5".
            csv += std::to_string(plot) + ";" + std::to_string(rep) + ";" + variety + ";" + std::to_string(50 + plot) + ",5\n";
            ++plot;
        }
    }
    const TextTable table = orvane::import::ReadCsv(csv, "sorten.csv");
    RoleDialog dialog("block", table, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* preview = dialog.findChild<QTableWidget*>(QStringLiteral("TablePreview"));
    QVERIFY(preview != nullptr);
    // The preview shows the first 5 of the 24 rows, enough to recognise the columns.
    QCOMPARE(preview->rowCount(), 5);
    QCOMPARE(preview->horizontalHeaderItem(2)->text(), QStringLiteral("Sorte"));
    QCOMPARE(preview->item(1, 2)->text(), QStringLiteral("Kariega"));
    // Shown as the file spells it, with the comma, not as the number it is read as.
    QCOMPARE(preview->item(0, 3)->text(), QStringLiteral("51,5"));
    auto* fit = dialog.findChild<QLabel*>(QStringLiteral("RoleFit"));
    QCOMPARE(fit->text(), QStringLiteral("Response (the observations): Ertrag (dt/ha)\n"
                                         "Treatment: Sorte, 6 levels\n"
                                         "Block: Wiederholung, 4 levels\n"
                                         "a Randomized Block Design of 6 treatments, 4 blocks needs each treatment "
                                         "once in each block: yes"));
    // After the swap the design still fits, 4 treatments by 6 blocks with each pair once, so no
    // check can catch it. The level counts are the user's one chance to notice, and they must
    // follow each pick.
    Pick(dialog, "treatment", QStringLiteral("Wiederholung"));
    Pick(dialog, "block", QStringLiteral("Sorte"));
    QCOMPARE(fit->text(), QStringLiteral("Response (the observations): Ertrag (dt/ha)\n"
                                         "Treatment: Wiederholung, 4 levels\n"
                                         "Block: Sorte, 6 levels\n"
                                         "a Randomized Block Design of 4 treatments, 6 blocks needs each treatment "
                                         "once in each block: yes"));
    // Blocks within treatments: their levels counted within each treatment.
    const TextTable nested =
        orvane::import::ReadCsv("trt,block,y\nA,a1,1\nA,a1,2\nA,a2,3\nA,a2,4\nB,b1,5\nB,b1,6\nB,b2,7\nB,b2,8\n", "n.csv");
    // The column has four different names, a1, a2, b1 and b2, but two within each treatment, and 2
    // is the figure shown and used for the design.
    RoleDialog within("nested", nested, {});
    QCOMPARE(within.findChild<QLabel*>(QStringLiteral("RoleFit"))->text(),
             QStringLiteral("Response (the observations): y\nTreatment: trt, 2 levels\n"
                            "Block (within its treatment): block, 2 levels\n"
                            "a Nested Design of 2 treatments, 2 blocks, 2 subsamples needs equally many blocks in each "
                            "treatment and equally many subsamples in each block: yes"));
    // Blocks within environments, the environments sites x years.
    const TextTable trial = orvane::import::ReadCsv(
        "site,year,block,entry,y\nS1,01,I,a,1\nS1,01,I,b,2\nS1,01,II,a,3\nS1,01,II,b,4\nS1,02,1,a,5\nS1,02,1,b,6\n"
        "S1,02,2,a,7\nS1,02,2,b,8\nS2,01,1,a,1\nS2,01,1,b,2\nS2,01,2,a,3\nS2,01,2,b,4\nS2,02,1,a,5\n"
        "S2,02,1,b,6\nS2,02,2,a,7\nS2,02,2,b,8\n",
        "trial.csv");
    RoleDialog sitesYears("multi-environment", trial, {});
    QCOMPARE(sitesYears.findChild<QLabel*>(QStringLiteral("RoleFit"))->text(),
             QStringLiteral("Response (the observations): y\nEnvironment (the site, with a year column): site, 2 levels\n"
                            "Treatment: entry, 2 levels\nBlock (within its environment): block, 2 levels\n"
                            "Year (environments are sites x years): year, 2 levels\n"
                            "a Multi-Environment Trial of 2 treatments, 4 environments, 2 blocks needs each treatment "
                            "once in each block of each environment: yes"));
    // Names that decide nothing: the guess says what it went by.
    const TextTable unnamed = orvane::import::ReadCsv("p,q,r\na,1,5\nb,1,6\na,2,7\nb,2,8\n", "t.csv");
    RoleDialog guessed("block", unnamed, {});
    QVERIFY(guessed.findChild<QLabel*>(QStringLiteral("RoleFit"))
                ->text()
                .contains(QStringLiteral("Treatment: p, 2 levels (no column's name says it: guessed from what the "
                                         "column holds)")));
    // A cell left out: the table fits with a plot lost; a cell twice: it does not.
    const TextTable lost = orvane::import::ReadCsv("t,b,y\na,1,5\nb,1,6\na,2,7\nb,2,\n", "t.csv");
    // The last line has no yield. Its plot is still in the layout, so the answer stays yes and the
    // gap is counted as a lost plot.
    RoleDialog withLost("block", lost, {});
    QVERIFY(withLost.findChild<QLabel*>(QStringLiteral("RoleFit"))->text().endsWith(QStringLiteral(": yes, with 1 plot lost")));
    const TextTable twice = orvane::import::ReadCsv("t,b,y\na,1,5\na,1,6\nb,1,7\nb,2,8\n", "t.csv");
    RoleDialog doubled("block", twice, {});
    QVERIFY(doubled.findChild<QLabel*>(QStringLiteral("RoleFit"))
                ->text()
                .endsWith(QStringLiteral(": no, treatment 'a' in block '1' has 2 observations (line 2, line 3); it "
                                         "takes one")));
}

void TableWindowTest::roleDialogTakesSpellingsAsOneByItsButton()
{
    const TextTable table =
        orvane::import::ReadCsv("treatment,block,y\nLocal check,1,5\nX,1,6\nLocal Check,2,7\nX,2,8\n", "t.csv");
    std::optional<orvane::import::ImportedTable> arranged;
    // The check runs the real import with the dialog's choice and keeps its result; an error
    // thrown by it becomes the text in the dialog. The sorting option is fixed, so only the
    // spelling choice varies.
    RoleDialog dialog("block", table, [&](const RoleChoice& choice) {
        arranged = orvane::import::Arrange("block", table, choice.roles,
                                           {.sortLevels = false, .mergeSpellings = choice.mergeSpellings});
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* merge = dialog.findChild<QPushButton*>(QStringLiteral("MergeSpellings"));
    // The offer is there before OK is pressed, as the two spellings are found on reading the
    // table.
    QVERIFY(merge->isVisible());
    auto* fit = dialog.findChild<QLabel*>(QStringLiteral("RoleFit"));
    // Local check, X and Local Check: until the user decides, the two spellings count as separate
    // levels.
    QVERIFY(fit->text().contains(QStringLiteral("Treatment: treatment, 3 levels\n")));
    ClickOk(dialog);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.Error(), QStringLiteral("treatment 'Local check' (line 2, 1 plot) and 'Local Check' (line 4, 1 "
                                            "plot): spell them alike in the table, take them as one level, or keep "
                                            "them as different levels"));
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("KeepSpellings"))->isVisible());
    // One click both makes the choice and accepts the dialog; no second OK is needed.
    QTest::mouseClick(merge, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.Choice().mergeSpellings && !dialog.Choice().exactSpellings);
    QVERIFY(fit->text().contains(QStringLiteral("Treatment: treatment, 2 levels\n")));
    // Two treatments in two blocks, so the merge reached the import and not just the text on
    // screen.
    QVERIFY(arranged && arranged->sizes == (std::vector<std::int32_t>{2, 2}));

    // Genotypes: kept apart by the other button.
    const TextTable genotypes =
        orvane::import::ReadCsv("genotype,block,y\nAA,1,1\nAa,1,2\naa,1,3\nAA,2,4\nAa,2,5\naa,2,6\n", "g.csv");
    RoleDialog apart("block", genotypes, [&](const RoleChoice& choice) {
        arranged = orvane::import::Arrange("block", genotypes, choice.roles,
                                           {.sortLevels = false, .exactSpellings = choice.exactSpellings});
    });
    apart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&apart));
    // Pressed without trying OK first, so keeping the spellings apart does not depend on having
    // seen the error.
    QTest::mouseClick(apart.findChild<QPushButton*>(QStringLiteral("KeepSpellings")), Qt::LeftButton);
    QCOMPARE(apart.result(), int(QDialog::Accepted));
    QVERIFY(apart.Choice().exactSpellings);
    // AA, Aa and aa in two blocks. The variable still held {2, 2} from the first dialog, so {3, 2}
    // can come only from this one.
    QVERIFY(arranged && arranged->sizes == (std::vector<std::int32_t>{3, 2}));
}

void TableWindowTest::pasteGivesThePositionalReportAndItsData()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    window.SetDecimalSeparator(".");
    window.show();
    auto* tables = window.Tables();
    tables->SetClipboardText([] { return kPasted; });
    QString error;
    tables->SetErrorBox([&](QWidget*, const QString& message) { error = message; });
    // The role dialog itself, offscreen, its guess taken.
    GuessTaker roles;
    tables->SetRoleChooser(std::ref(roles));
    // Nothing has been read yet, so there is nothing to export.
    QVERIFY(!tables->exportAction()->isEnabled());
    const QList<QAction*> fileActions = window.fileMenu()->actions();
    // Position matters as well as presence: paste has to stand before the menu's last two entries.
    QVERIFY(fileActions.indexOf(tables->pasteAction()) >= 0 &&
            fileActions.indexOf(tables->pasteAction()) < fileActions.size() - 2);
    tables->pasteAction()->trigger();
    QCOMPARE(error, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);

    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("3"));
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("4"));
    QStringList shown;
    for (const std::string& line : window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->Lines())
        shown << QString::fromStdString(line);
    // Pasted text with a decimal comma and the positional file on disk must lead to the same
    // report.
    QCOMPARE(shown, PositionalReport("block", {3, 4}, kExamples + QStringLiteral("/block.txt")));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("Button2"))->isEnabled());

    tables->showAction()->trigger();
    const auto& grid = tables->dataView()->Model();
    // Rows are treatments and columns are blocks, both labelled from the table. Headers count from
    // 0, so row 2 is N100, the third level.
    QCOMPARE(grid.headerData(2, Qt::Vertical).toString(), QStringLiteral("N100"));
    QCOMPARE(grid.headerData(3, Qt::Horizontal).toString(), QStringLiteral("4"));
    // The cell was pasted as "14,0"; the view shows the number, whereas the export further down
    // keeps the decimal as written.
    QCOMPARE(grid.data(grid.index(1, 0)).toString(), QStringLiteral("14"));

    QTemporaryDir directory;
    const QString exported = directory.filePath(QStringLiteral("block.txt"));
    tables->SetFileChooser([&](QWidget*, const orvane::ui::FileRequest&) { return exported; });
    QVERIFY(tables->exportAction()->isEnabled());
    tables->exportAction()->trigger();
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One line per treatment with the blocks across, which is the positional layout. "14,0" leaves
    // as 14.0: the comma becomes a point, and the digits the user typed are kept.
    QCOMPARE(file.readAll(), QByteArray("10 12 11 13\n14.0 15 13 16\n9 10 8 11\n"));
    // The way back: the exported file, read with the sizes alone, gives the report of the paste
    // again.
    QCOMPARE(PositionalReport("block", {3, 4}, exported), shown);
}

void TableWindowTest::aTableThatFailsItsChecksIsRefusedWithTheCell()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    auto* tables = window.Tables();
    tables->SetClipboardText([] { return QString(kPasted).replace(QStringLiteral("\t16\n"), QStringLiteral("\tn/a\n")); });
    QString error;
    tables->SetErrorBox([&](QWidget*, const QString& message) { error = message; });
    GuessTaker roles;
    tables->SetRoleChooser(std::ref(roles));
    tables->pasteAction()->trigger();
    // A pasted table has no file name, so the message calls it "the pasted table" and locates the
    // cell by line and column.
    QCOMPARE(roles.error, QStringLiteral("the pasted table, line 12, column 'Yield': 'n/a' is not a number"));
    QVERIFY(roles.stayedOpen);
    // The error was already told in the dialog; giving up afterwards must not bring it back in a
    // box.
    QCOMPARE(error, QString());
    QVERIFY(!window.Running());
    // No part of a report may appear for a table that was refused.
    QVERIFY(window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->IsEmpty());
}

void TableWindowTest::dataViewOfAPositionalFile()
{
    DesignWindow window(*orvane::FindDesign("two-factor"), FrameOf("two-factor"));
    window.SetFileChooser([](QWidget*, const orvane::ui::FileRequest&) { return kExamples + "/two-factor.txt"; });
    // Levels of a, levels of b and replicates, typed into Edit1 to Edit3 in that order.
    const QStringList sizes{"3", "2", "2"};
    for (int i = 0; i < sizes.size(); ++i)
        QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1)), sizes[i]);
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    // The button becomes usable once polling has found valid sizes; a click before that would be
    // lost.
    QTRY_VERIFY_WITH_TIMEOUT(open->isEnabled(), kWait);
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running() && window.Tables()->showAction()->isEnabled(), kWait);
    // The data came from a positional file already, so there is no labelled table to export.
    QVERIFY(!window.Tables()->exportAction()->isEnabled());
    window.Tables()->showAction()->trigger();
    const auto& grid = window.Tables()->dataView()->Model();
    // One row for each combination, 3 * 2 = 6, with the replicates as columns. The second factor
    // runs fastest, so row 3 counted from 0 is the second level of both: 1/1, 1/2, 2/1, 2/2.
    QCOMPARE(grid.rowCount(), 6);
    QCOMPARE(grid.headerData(3, Qt::Vertical).toString(), QStringLiteral("2 / 2"));
    QCOMPARE(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("2"));
    QCOMPARE(grid.data(grid.index(3, 1)).toString(), QStringLiteral("22"));
}

// examples/block-lost.txt: NA at treatment 2, block 2, whose least-squares
// estimate is 31.82447552 (R: predict(lm(y ~ blk + trt))); the cell shows the
// single nearest it, as the report's echo does.
void TableWindowTest::dataViewMarksLostValuesWithTheirEstimates()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    window.SetFileChooser([](QWidget*, const orvane::ui::FileRequest&) { return kExamples + "/block-lost.txt"; });
    const QStringList sizes{"4", "5"};
    for (int i = 0; i < sizes.size(); ++i)
        QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1)), sizes[i]);
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    QTRY_VERIFY_WITH_TIMEOUT(open->isEnabled(), kWait);
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running() && window.Tables()->showAction()->isEnabled(), kWait);
    window.Tables()->showAction()->trigger();
    const auto& grid = window.Tables()->dataView()->Model();
    // Index (1, 1) is treatment 2 in block 2, counting from 0. The brackets and the italics below
    // set the estimate apart from an observation, even where the tooltip is not seen.
    QCOMPARE(grid.data(grid.index(1, 1)).toString(), QStringLiteral("[31.8244762420654]"));
    QVERIFY(grid.data(grid.index(1, 1), Qt::FontRole).value<QFont>().italic());
    QVERIFY(grid.data(grid.index(1, 1), Qt::ToolTipRole).toString().startsWith(QStringLiteral("lost; estimated")));
    // An observed 30.2 shows the single nearest to it in the same way, so the long digits are not
    // a mark of an estimate.
    QCOMPARE(grid.data(grid.index(1, 0)).toString(), QStringLiteral("30.2000007629395"));
    // An invalid font means that the view uses its default; observed cells must not take over the
    // italics.
    QVERIFY(!grid.data(grid.index(1, 0), Qt::FontRole).isValid());
}

}  // namespace

// Montgomery, Design and Analysis of Experiments (5th ed.), Table 15.10,
// pasted with the diameter as covariate. R: emmeans(lm(y ~ machine + x,
// contrasts = list(machine = "contr.sum")), "machine").
void TableWindowTest::aCovariateChosenInTheDialogAdjustsTheFurtherAnalyses()
{
    const QString fibre = QStringLiteral(
        "Machine\tDiameter\tYield\nM1\t20\t36\nM1\t25\t41\nM1\t24\t39\nM1\t25\t42\nM1\t32\t49\n"
        "M2\t22\t40\nM2\t28\t48\nM2\t22\t39\nM2\t30\t45\nM2\t28\t44\n"
        "M3\t21\t35\nM3\t23\t37\nM3\t26\t42\nM3\t21\t34\nM3\t15\t32\n");
    DesignWindow window(*orvane::FindDesign("complete"), FrameOf("complete"));
    window.show();
    auto* tables = window.Tables();
    QString pasted = fibre;
    // Captured by reference, so the change made to `pasted` further down is what the second paste
    // reads.
    tables->SetClipboardText([&] { return pasted; });
    QString error;
    tables->SetErrorBox([&](QWidget*, const QString& message) { error = message; });
    CovariatePicker roles;
    tables->SetRoleChooser(std::ref(roles));
    tables->pasteAction()->trigger();
    QCOMPARE(roles.error, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), kWait);
    // Waited for separately from the run, because the further analyses need not be there when
    // Running() turns false.
    QTRY_VERIFY_WITH_TIMEOUT(window.LastAnalysis().has_value(), kWait);
    QVERIFY(window.LastAnalysis()->doseResults);
    const auto& ancova = window.LastAnalysis()->doseResults->covariance;
    QVERIFY(ancova);
    QCOMPARE(ancova->covariate, std::string("Diameter"));
    // Level 1 counted from 0 is M2. Its plain mean is 216 / 5 = 43.2, but its mean diameter of 26
    // lies above the overall 24.133. With the common slope of about 0.954 the adjusted mean is
    // 43.2 - 0.954 * 1.867, about 41.42, so an unadjusted mean would fail clearly.
    QVERIFY(std::abs(ancova->factors.at(0).levels.at(1).mean - 41.4192229038855) < 1e-10);

    // A cell that is not a number keeps the dialog open, naming its row.
    pasted.replace(QStringLiteral("M2\t30\t45"), QStringLiteral("M2\tn/a\t45"));
    tables->pasteAction()->trigger();
    QVERIFY2(roles.error.contains(QStringLiteral("row 10 holds \"n/a\"")), qPrintable(roles.error));
}

// Supplies main() with a QApplication, which the widgets need. Because the class with Q_OBJECT is
// declared in this source file and not in a header, its generated code has to be included at the
// end, after the declaration.
QTEST_MAIN(TableWindowTest)
#include "table_window_test.moc"
