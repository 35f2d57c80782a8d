// The window of further analyses, driven as a user drives it: its tables,
// copying them and saving them (through a stand-in for the file dialog).
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "model/runs/checked_run.h"
#include "ui/further_view.h"

using orvane::model::AccurateAnalysis;
using orvane::ui::FileRequest;
using orvane::ui::FurtherView;

namespace {

// The worked example of the complete design: 3 treatments of 4 replications
// with totals 46, 62 and 36 (means 11.5, 15.5 and 9). By hand: treatments SS
// 7256/4 - 144^2/12 = 86 on 2 df, error SS 12 on 9 df, F = 43 / (4/3) = 32.25.
// LSD at the comparisons' alpha 0.05: t(0.025; 9) = 2.262 (published t
// tables) times sqrt(2 * (4/3) / 4) is 1.85, so the differences 4 (1-2), 2.5
// (1-3) and 6.5 (2-3) all are significant: letters b, a, c. At 0.001:
// t(0.0005; 9) = 4.781 times the same is 3.90, so only 2.5 is not: b, a, b.
AccurateAnalysis WorkedExample()
{
    orvane::RunInputs inputs;
    inputs.sizes = {3, 4};
    inputs.dataFile = ORVANE_EXAMPLES "/complete.txt";
    orvane::Report report(".");
    return *orvane::model::RunChecked(*orvane::FindDesign("complete"), inputs, report);
}

// Identical values within each treatment: no error to compare by, nothing to
// test the assumptions on.
AccurateAnalysis Flat()
{
    const std::vector<double> values{5, 5, 5, 7, 7, 7};
    return orvane::model::Analyse({"complete", {2, 3}, values, 0.001, {}});
}

struct Harness {
    Harness() : view("Randomized Complete Design")
    {
        view.SetFileChooser([this](QWidget*, const FileRequest& request) {
            requests.append(request);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        view.SetErrorBox([this](QWidget*, const QString& message) { errors.append(message); });
        view.show();
    }

    QTabWidget* Tabs() const { return view.findChild<QTabWidget*>(QStringLiteral("FurtherTabs")); }
    QTableView* Table(int tab) const { return Tabs()->widget(tab)->findChild<QTableView*>(QStringLiteral("Table")); }
    QString Notes(int tab) const
    {
        const auto* notes = Tabs()->widget(tab)->findChild<QLabel*>(QStringLiteral("TableNotes"));
        return notes != nullptr ? notes->text() : QString();
    }
    QString Cell(int tab, int row, int column) const
    {
        const QAbstractItemModel* model = Table(tab)->model();
        return model->index(row, column).data().toString();
    }
    QString Heading() const { return view.findChild<QLabel*>(QStringLiteral("FurtherHeading"))->text(); }
    QPushButton* Button(const char* name) const { return view.findChild<QPushButton*>(QString::fromLatin1(name)); }

    FurtherView view;
    QStringList answers;
    QList<FileRequest> requests;
    QStringList errors;
};

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class FurtherViewTest : public QObject {
    Q_OBJECT

private slots:
    void saysSoUntilARunCompletes();
    void showsTheTablesOfTheWorkedExample();
    void notesAndWarningsStandUnderTheTables();
    void copiesTabSeparatedText();
    void copiesTheTableShownAsLatexAndMarkdown();
    void savesJsonAndCsvThroughTheDialog();
    void failedSaveReachesTheErrorBox();
    void labelsOpenAsTextInASpreadsheet();
    void thresholdAndControlRecomputeTheComparisons();
    void escapeAndCtrlWClose();
};

void FurtherViewTest::saysSoUntilARunCompletes()
{
    Harness h;
    QCOMPARE(h.view.windowTitle(), QStringLiteral("Further analyses - Randomized Complete Design"));
    QCOMPARE(h.Heading(), QStringLiteral("Run an analysis to see its further analyses."));
    QVERIFY(!h.Tabs()->isVisible());
    for (const char* name : {"CopyTable", "SaveJson", "SaveCsv"})
        QVERIFY2(!h.Button(name)->isEnabled(), name);

    h.view.Update(WorkedExample());
    QVERIFY(h.Tabs()->isVisible());
    QVERIFY(h.Button("SaveCsv")->isEnabled());
    h.view.Clear();
    QCOMPARE(h.Heading(), QStringLiteral("Run an analysis to see its further analyses."));
    QCOMPARE(h.Tabs()->count(), 0);
    QVERIFY(!h.Button("SaveJson")->isEnabled());
}

void FurtherViewTest::showsTheTablesOfTheWorkedExample()
{
    Harness h;
    h.view.Update(WorkedExample());
    QCOMPARE(h.Heading(), QStringLiteral("Double precision, exact p values; comparisons at alpha 0.05."));
    QStringList tabs;
    for (int i = 0; i < h.Tabs()->count(); ++i)
        tabs << h.Tabs()->tabText(i);
    QCOMPARE(tabs, (QStringList{"Variance analysis", "Means: treatments", "Pairs: treatments", "Letters: treatments",
                                "Methods: treatments", "Dunnett: treatments", "Assumptions", "Kruskal-Wallis",
                                "Rank pairs: Dunn"}));

    // Source, df, SS, MS, F, p, its mark, the error it is tested against.
    const QAbstractItemModel* table = h.Table(0)->model();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->headerData(2, Qt::Horizontal).toString(), QStringLiteral("SS"));
    for (int column : {0, 1, 2, 3, 4, 6, 7})
        QCOMPARE(h.Cell(0, 0, column), (QStringList{"TREATMENTS", "2", "86", "43", "32.25", "", "***", "ERROR"}[column]));
    for (int column : {0, 1, 2, 4, 6, 7})
        QCOMPARE(h.Cell(0, 1, column), (QStringList{"ERROR", "9", "12", "", "", "", "", ""}[column]));
    QCOMPARE(table->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);

    // Means, the SE of a mean from the error, sqrt(12 / 9 / 4), and the LSD letters.
    for (int row : {0, 1, 2}) {
        QCOMPARE(h.Cell(1, row, 1), (QStringList{"11.5", "15.5", "9"}[row]));
        QCOMPARE(h.Cell(1, row, 2), QStringLiteral("0.57735"));
        QCOMPARE(h.Cell(1, row, 4), (QStringList{"b", "a", "c"}[row]));
    }
    QVERIFY(h.Notes(1).contains(QStringLiteral("Levels sharing a letter do not differ significantly")));
    QCOMPARE(h.Table(2)->model()->rowCount(), 3);
    QCOMPARE(h.Cell(2, 2, 2), QStringLiteral("-6.5"));

    // A later run replaces the tables, and the tab looked at stays.
    h.Tabs()->setCurrentIndex(1);
    h.view.Update(Flat());
    QCOMPARE(h.Tabs()->currentIndex(), 1);
    QCOMPARE(h.Cell(1, 1, 1), QStringLiteral("7"));
}

void FurtherViewTest::notesAndWarningsStandUnderTheTables()
{
    Harness h;
    h.view.Update(Flat());
    const auto* warnings = h.view.findChild<QLabel*>(QStringLiteral("FurtherWarnings"));
    QVERIFY(warnings->isVisible());
    QVERIFY(warnings->text().contains(QStringLiteral("mean square of ERROR is 0")));
    QVERIFY(h.Notes(1).contains(QStringLiteral("\nNo pairwise comparisons")));
    // No test of the assumptions could be made: their table gives way to the notes.
    // The rank test's two tabs follow the assumption checks.
    const int checks = h.Tabs()->count() - 3;
    QCOMPARE(h.Tabs()->tabText(checks), QStringLiteral("Assumptions"));
    QVERIFY(!h.Table(checks)->isVisibleTo(&h.view));
    QVERIFY(h.Notes(checks).contains(QStringLiteral("Shapiro-Wilk test cannot be made")));

    h.view.Update(WorkedExample());
    // The worked example's report marks TREATMENTS "*" at an exact p below a tenth of alpha.
    QVERIFY(warnings->isVisibleTo(&h.view));
    QVERIFY(!warnings->text().contains(QStringLiteral("mean square of ERROR is 0")));
    QVERIFY(warnings->text().contains(QStringLiteral("the report marks TREATMENTS with *")));
}

void FurtherViewTest::copiesTabSeparatedText()
{
    Harness h;
    h.view.Update(WorkedExample());
    QClipboard* clipboard = QApplication::clipboard();
    const QString whole = QStringLiteral("Source\tdf\tSS\tMS\tF\tp\t\tTested against\n");

    // Nothing selected: the whole table with its headers, by key and by button.
    clipboard->clear();
    h.Table(0)->setFocus();
    QTest::keyClick(h.Table(0), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = clipboard->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);  // headers, two rows, and the last line's end
    QCOMPARE(lines[0] + QLatin1Char('\n'), whole);
    QVERIFY(lines[1].startsWith(QStringLiteral("TREATMENTS\t2\t86\t43\t32.25\t")));
    QVERIFY(lines[2].startsWith(QStringLiteral("ERROR\t9\t12\t1.33333\t")));

    // A selection: its cells in their places, the rest of its rectangle empty.
    QItemSelectionModel* selection = h.Table(0)->selectionModel();
    const QAbstractItemModel* model = h.Table(0)->model();
    selection->select(model->index(0, 0), QItemSelectionModel::Select);
    selection->select(model->index(1, 2), QItemSelectionModel::Select);
    QTest::keyClick(h.Table(0), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("TREATMENTS\t\t\n\t\t12\n"));

    // The button copies the whole table, selection or not.
    clipboard->clear();
    QTest::mouseClick(h.Button("CopyTable"), Qt::LeftButton);
    QVERIFY(clipboard->text().startsWith(whole + QStringLiteral("TREATMENTS\t2\t86\t")));

    // The table shown is the one copied, by the button or by the key where
    // the focus is elsewhere in the window.
    h.Tabs()->setCurrentIndex(1);
    QTest::mouseClick(h.Button("CopyTable"), Qt::LeftButton);
    const QString means = QStringLiteral("treatments\tMean\tSE\tn\tLSD\tTukey\n1\t11.5\t");
    QVERIFY(clipboard->text().startsWith(means));
    clipboard->clear();
    h.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.view));
    h.Tabs()->tabBar()->setFocus();
    QTest::keyClick(h.Tabs()->tabBar(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(clipboard->text().startsWith(means));
}

// Papers take '.' whatever the regional settings; each tab copies its own table.
void FurtherViewTest::copiesTheTableShownAsLatexAndMarkdown()
{
    Harness h;
    h.view.SetDecimalSeparator(",");
    h.view.Update(WorkedExample());
    QClipboard* clipboard = QApplication::clipboard();
    QTest::mouseClick(h.Button("CopyLatex"), Qt::LeftButton);
    const QString latex = clipboard->text();
    QVERIFY(latex.contains(QStringLiteral("\\begin{tabular}{lD{.}{.}{-1}")));
    QVERIFY(latex.contains(QStringLiteral("\\toprule")) && latex.contains(QStringLiteral("\\bottomrule")));
    QVERIFY2(latex.contains(QStringLiteral("TREATMENTS & 2 & 86.0 & 43.00 & 32.25 & ")), qPrintable(latex));

    h.Tabs()->setCurrentIndex(1);
    QTest::mouseClick(h.Button("CopyMarkdown"), Qt::LeftButton);
    const QString markdown = clipboard->text();
    QVERIFY(markdown.startsWith(QStringLiteral("**Means of the data by treatments")));
    QVERIFY2(markdown.contains(QStringLiteral("| 1 | 11.5 | 0.58 | 4 | b | b |")), qPrintable(markdown));

    // Of transformed data: the transformation's tab comes first and every
    // tab still copies its own table.
    orvane::RunInputs inputs;
    inputs.sizes = {3, 4};
    inputs.dataFile = ORVANE_EXAMPLES "/complete.txt";
    orvane::Report report(".");
    h.view.Update(*orvane::model::RunChecked(*orvane::FindDesign("complete"), inputs, report, {}, true, nullptr,
                                             {.transform = "log"}));
    QCOMPARE(h.Tabs()->tabText(0), QStringLiteral("Transformation"));
    h.Tabs()->setCurrentIndex(2);
    QTest::mouseClick(h.Button("CopyMarkdown"), Qt::LeftButton);
    QVERIFY2(clipboard->text().contains(QStringLiteral("| Back-transformed |")), qPrintable(clipboard->text()));
    h.Tabs()->setCurrentIndex(h.Tabs()->count() - 1);
    QTest::mouseClick(h.Button("CopyMarkdown"), Qt::LeftButton);
    QVERIFY2(clipboard->text().startsWith(QStringLiteral("**Dunn's pairwise test")), qPrintable(clipboard->text()));
}

void FurtherViewTest::savesJsonAndCsvThroughTheDialog()
{
    QTemporaryDir dir;
    Harness h;
    h.view.Update(WorkedExample());
    const QString json = dir.filePath(QStringLiteral("further.json"));
    const QString csv = dir.filePath(QStringLiteral("further.csv"));

    // A cancelled dialog writes nothing.
    QTest::mouseClick(h.Button("SaveJson"), Qt::LeftButton);
    QCOMPARE(h.requests.size(), 1);
    QVERIFY(h.requests[0].save);
    QCOMPARE(h.requests[0].defaultSuffix, QStringLiteral("json"));
    QVERIFY(QDir(dir.path()).isEmpty());

    h.answers = QStringList{json, csv};
    QTest::mouseClick(h.Button("SaveJson"), Qt::LeftButton);
    QTest::mouseClick(h.Button("SaveCsv"), Qt::LeftButton);
    QCOMPARE(h.requests[2].defaultSuffix, QStringLiteral("csv"));
    QVERIFY(h.errors.isEmpty());

    const QJsonObject document = QJsonDocument::fromJson(ReadBytes(json)).object();
    QCOMPARE(document[QStringLiteral("design")].toString(), QStringLiteral("complete"));
    const QJsonObject treatments = document[QStringLiteral("table")].toArray()[0].toObject();
    QCOMPARE(treatments[QStringLiteral("ss")].toDouble(), 86.0);
    QCOMPARE(treatments[QStringLiteral("F")].toDouble(), 32.25);

    const QByteArray text = ReadBytes(csv);
    QVERIFY(text.startsWith("Analysis of variance of the data\r\nSource,df,SS,MS,F,p,,Tested against\r\nTREATMENTS,2,86,43,"));
    QVERIFY(text.contains("\r\n\r\n\"Means of the data by treatments, with standard errors and letters of Fisher's LSD "
                          "and Tukey's HSD at alpha 0.05\"\r\n"));

    // Beside a decimal comma the fields part at semicolons.
    h.view.SetDecimalSeparator(",");
    h.answers = QStringList{csv};
    QTest::mouseClick(h.Button("SaveCsv"), Qt::LeftButton);
    QVERIFY(ReadBytes(csv).contains("\r\nERROR;9;12;1,33333;;;;\r\n"));
    QCOMPARE(h.Cell(0, 1, 3), QStringLiteral("1,33333"));
}

void FurtherViewTest::failedSaveReachesTheErrorBox()
{
    QTemporaryDir dir;
    Harness h;
    h.view.Update(WorkedExample());
    const QString path = dir.filePath(QStringLiteral("missing/further.csv"));
    h.answers = QStringList{path};
    QTest::mouseClick(h.Button("SaveCsv"), Qt::LeftButton);
    QCOMPARE(h.errors.size(), 1);
    QVERIFY(h.errors[0].startsWith(QStringLiteral("The further analyses could not be saved as ") + path + ": "));
    QVERIFY(!QFile::exists(path));
}

// Labels that a spreadsheet would run as formulas (OWASP's CSV injection:
// a first =, +, -, @, tab or carriage return) get a leading apostrophe in the
// CSV and in a copied table; numbers, negative ones included, stay numbers.
// Means 11.5, 15.5 and 9 (the worked example's): the pair 2-3 differs by -6.5.
void FurtherViewTest::labelsOpenAsTextInASpreadsheet()
{
    const std::vector<double> values{10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9};
    const QStringList labels{QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("-2+3"),
                             QStringLiteral("@SUM(A1)")};
    std::vector<std::string> given;
    for (const QString& label : labels)
        given.push_back(label.toStdString());
    QTemporaryDir dir;
    Harness h;
    h.view.Update(orvane::model::Analyse({"complete", {3, 4}, values, 0.001, {{"treatments", given}}}));
    const QString csv = dir.filePath(QStringLiteral("further.csv"));
    h.answers = QStringList{csv};
    QTest::mouseClick(h.Button("SaveCsv"), Qt::LeftButton);
    const QByteArray text = ReadBytes(csv);
    QVERIFY(text.contains("\r\n\"'=HYPERLINK(\"\"http://x\"\")\",11.5,"));
    QVERIFY(text.contains("\r\n'-2+3,15.5,"));
    QVERIFY(text.contains("\r\n'@SUM(A1),9,"));
    QVERIFY(text.contains("\r\n'-2+3,'@SUM(A1),-6.5,"));

    h.Tabs()->setCurrentIndex(1);
    QTest::mouseClick(h.Button("CopyTable"), Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.contains(QStringLiteral("\n'-2+3\t15.5\t")));
    QVERIFY(copied.contains(QStringLiteral("\n'@SUM(A1)\t9\t")));
    h.Tabs()->setCurrentIndex(2);
    QTest::mouseClick(h.Button("CopyTable"), Qt::LeftButton);
    QVERIFY(QApplication::clipboard()->text().contains(QStringLiteral("\n'-2+3\t'@SUM(A1)\t-6.5\t")));

    // Beside a decimal comma too.
    h.view.SetDecimalSeparator(",");
    h.answers = QStringList{csv};
    QTest::mouseClick(h.Button("SaveCsv"), Qt::LeftButton);
    QVERIFY(ReadBytes(csv).contains("\r\n'-2+3;'@SUM(A1);-6,5;"));
    QVERIFY(ReadBytes(csv).contains("\r\n'-2+3;15,5;"));
}

void FurtherViewTest::thresholdAndControlRecomputeTheComparisons()
{
    Harness h;
    auto* alpha = h.view.findChild<QComboBox*>(QStringLiteral("CompareAlpha"));
    auto* control = h.view.findChild<QComboBox*>(QStringLiteral("Control"));
    QVERIFY(alpha && control);
    QVERIFY(!alpha->isEnabled());
    h.view.Update(WorkedExample());
    QCOMPARE(alpha->currentText(), QStringLiteral("0.05"));
    QCOMPARE(control->count(), 3);

    // Each is reached by the Alt key of its label: Alt+T and Alt+O.
    QStringList mnemonics;
    for (const QLabel* label : h.view.findChildren<QLabel*>()) {
        if (label->buddy() == alpha || label->buddy() == control)
            mnemonics << label->text();
    }
    QCOMPARE(mnemonics, (QStringList{"Comparisons' &threshold:", "Dunnett's c&ontrol level:"}));
    alpha->setFocus();
    QTest::keyClick(alpha, Qt::Key_End);
    QCOMPARE(alpha->currentText(), QStringLiteral("0.001"));
    for (int row : {0, 1, 2})
        QCOMPARE(h.Cell(1, row, 4), (QStringList{"b", "a", "b"}[row]));
    QVERIFY(h.Tabs()->widget(2)->findChild<QLabel*>(QStringLiteral("TableTitle"))->text().contains("99.9 %"));

    // Dunnett against level 2: the first row is level 1, 11.5 - 15.5.
    control->setFocus();
    QTest::keyClick(control, Qt::Key_Down);
    QCOMPARE(control->currentData().toInt(), 2);
    QVERIFY(h.Tabs()->widget(5)->findChild<QLabel*>(QStringLiteral("TableTitle"))->text().contains("control 2:"));
    QCOMPARE(h.Cell(5, 0, 0), QStringLiteral("1"));
    QCOMPARE(h.Cell(5, 0, 1), QStringLiteral("-4"));
    QVERIFY(h.errors.isEmpty());

    // Labelled levels are chosen by label: level 3, "Tugela Dn".
    const std::vector<double> values{10, 12, 11, 13, 15, 14, 16, 17, 9, 8, 10, 9};
    h.view.Update(orvane::model::Analyse(
        {"complete", {3, 4}, values, 0.001, {{"treatments", {"Kavango", "Betta", "Tugela Dn"}}}}));
    QCOMPARE(control->itemText(2), QStringLiteral("3: Tugela Dn"));
    control->setCurrentIndex(2);
    QVERIFY(h.Tabs()->widget(5)->findChild<QLabel*>(QStringLiteral("TableTitle"))->text().contains(
        "control Tugela Dn:"));
    QCOMPARE(h.Cell(5, 0, 0), QStringLiteral("Kavango"));
    QCOMPARE(h.Cell(5, 0, 1), QStringLiteral("2.5"));  // 11.5 - 9
}

// As the charts' window: Escape and Ctrl+W close it.
void FurtherViewTest::escapeAndCtrlWClose()
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        Harness h;
        h.view.Update(WorkedExample());
        h.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.view));
        QTest::keySequence(&h.view, keys);
        QTRY_VERIFY(!h.view.isVisible());
    }
}

QTEST_MAIN(FurtherViewTest)
#include "further_view_test.moc"
