// Labelled tables in a design window: the role dialog driven as a user
// drives it, a paste from a spreadsheet giving the positional file's
// report, the data view's labelled margins and the export of the data.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/data_view.h"
#include "ui/design_window.h"
#include "ui/report_view.h"
#include "ui/role_dialog.h"
#include "ui/table_actions.h"
#include "ui/window_table.h"

using orvane::ui::DesignWindow;
using orvane::ui::RoleChoice;
using orvane::ui::RoleDialog;

namespace {

const QString kExamples = QStringLiteral(ORVANE_EXAMPLES);

// examples/block.csv as a spreadsheet copies it: tabs, a decimal comma.
const QString kPasted = QStringLiteral(
    "Plot\tNitrogen\tBlock\tYield\n"
    "1\tN0\t1\t10\n2\tN50\t1\t14,0\n3\tN100\t1\t9\n4\tN0\t2\t12\n5\tN50\t2\t15\n6\tN100\t2\t10\n"
    "7\tN0\t3\t11\n8\tN50\t3\t13\n9\tN100\t3\t8\n10\tN0\t4\t13\n11\tN50\t4\t16\n12\tN100\t4\t11\n");

const orvane::ui::WindowFrame& FrameOf(std::string_view design)
{
    for (const auto& frame : orvane::ui::DesignWindowFrames()) {
        if (frame.design == design)
            return frame;
    }
    throw std::invalid_argument("no window");
}

QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return list;
}

QStringList PositionalReport(std::string_view design, std::vector<std::int32_t> sizes, const QString& file)
{
    orvane::Report report(".");
    orvane::RunInputs inputs;
    inputs.sizes = std::move(sizes);
    inputs.dataFile = QFile::encodeName(file).toStdString();
    orvane::RunAnalysis(*orvane::FindDesign(design), inputs, report);
    return Lines(report.TakeLines());
}

// Picks `column` in the role's list as a user does: opening it, typing.
void Pick(RoleDialog& dialog, const char* role, const QString& column)
{
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("role_") + QLatin1String(role));
    QVERIFY(box != nullptr);
    box->setFocus();
    QTest::keyClicks(box, column);
    QCOMPARE(box->currentText(), column);
}

void ClickOk(RoleDialog& dialog)
{
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

class TableWindowTest : public QObject {
    Q_OBJECT

private slots:
    void roleDialogStartsFromTheGuessAndTakesCorrections();
    void pasteGivesThePositionalReportAndItsData();
    void aTableThatFailsItsChecksIsRefusedWithTheCell();
    void dataViewOfAPositionalFile();
};

void TableWindowTest::roleDialogStartsFromTheGuessAndTakesCorrections()
{
    const std::vector<std::string> header{"Plot", "Nitrogen", "Block", "Yield"};
    RoleDialog dialog("block", header, orvane::import::GuessRoles("block", header));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("role_response"))->currentText(), QStringLiteral("Yield"));
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("role_block"))->currentText(), QStringLiteral("Block"));
    // No name says "treatment": the first free column is guessed, and corrected.
    QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("role_treatment"))->currentText(), QStringLiteral("Plot"));
    Pick(dialog, "treatment", QStringLiteral("Nitrogen"));
    QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("sortLevels")), Qt::LeftButton, {}, QPoint(4, 4));
    ClickOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const RoleChoice choice = dialog.Choice();
    QVERIFY(choice.sortLevels);
    QVERIFY((choice.roles ==
             orvane::import::Roles{{"response", {"Yield"}}, {"treatment", {"Nitrogen"}}, {"block", {"Block"}}}));

    // A list role: the orthogonal design's factor columns, ticked.
    const std::vector<std::string> layout{"A", "B", "C", "y"};
    RoleDialog orthogonal("orthogonal", layout, orvane::import::GuessRoles("orthogonal", layout));
    auto* factors = orthogonal.findChild<QListWidget*>(QStringLiteral("role_factors"));
    QCOMPARE(factors->item(2)->checkState(), Qt::Checked);
    factors->item(2)->setCheckState(Qt::Unchecked);
    orthogonal.findChild<QListWidget*>(QStringLiteral("role_columns"))->item(2)->setCheckState(Qt::Checked);
    QVERIFY((orthogonal.Choice().roles ==
             orvane::import::Roles{{"response", {"y"}}, {"factors", {"A", "B"}}, {"columns", {"C"}}}));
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
    // The role dialog itself, offscreen, corrected by the user.
    tables->SetRoleChooser([](QWidget* parent, std::string_view design, const std::vector<std::string>& header)
                               -> std::optional<RoleChoice> {
        RoleDialog dialog(design, header, orvane::import::GuessRoles(design, header), parent);
        dialog.show();
        Pick(dialog, "treatment", QStringLiteral("Nitrogen"));
        ClickOk(dialog);
        return dialog.Choice();
    });
    QVERIFY(!tables->exportAction()->isEnabled());
    const QList<QAction*> fileActions = window.fileMenu()->actions();
    QVERIFY(fileActions.indexOf(tables->pasteAction()) >= 0 &&
            fileActions.indexOf(tables->pasteAction()) < fileActions.size() - 2);
    tables->pasteAction()->trigger();
    QCOMPARE(error, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running(), 5000);

    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("3"));
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("4"));
    QStringList shown;
    for (const std::string& line : window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->Lines())
        shown << QString::fromStdString(line);
    QCOMPARE(shown, PositionalReport("block", {3, 4}, kExamples + QStringLiteral("/block.txt")));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("Button2"))->isEnabled());

    tables->showAction()->trigger();
    const auto& grid = tables->dataView()->Model();
    QCOMPARE(grid.headerData(2, Qt::Vertical).toString(), QStringLiteral("N100"));
    QCOMPARE(grid.headerData(3, Qt::Horizontal).toString(), QStringLiteral("4"));
    QCOMPARE(grid.data(grid.index(1, 0)).toString(), QStringLiteral("14"));

    QTemporaryDir directory;
    const QString exported = directory.filePath(QStringLiteral("block.txt"));
    tables->SetFileChooser([&](QWidget*, const orvane::ui::FileRequest&) { return exported; });
    QVERIFY(tables->exportAction()->isEnabled());
    tables->exportAction()->trigger();
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("10 12 11 13\n14.0 15 13 16\n9 10 8 11\n"));
    QCOMPARE(PositionalReport("block", {3, 4}, exported), shown);
}

void TableWindowTest::aTableThatFailsItsChecksIsRefusedWithTheCell()
{
    DesignWindow window(*orvane::FindDesign("block"), FrameOf("block"));
    auto* tables = window.Tables();
    tables->SetClipboardText([] { return QString(kPasted).replace(QStringLiteral("\t16\n"), QStringLiteral("\tNA\n")); });
    QString error;
    tables->SetErrorBox([&](QWidget*, const QString& message) { error = message; });
    tables->SetRoleChooser([](QWidget*, std::string_view, const std::vector<std::string>&) {
        return std::optional<RoleChoice>(
            RoleChoice{{{"response", {"yield"}}, {"treatment", {"nitrogen"}}, {"block", {"block"}}}, false});
    });
    tables->pasteAction()->trigger();
    QCOMPARE(error, QStringLiteral("the pasted table, line 12, column 'Yield': missing value 'NA'"));
    QVERIFY(!window.Running());
    QVERIFY(window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->IsEmpty());
}

void TableWindowTest::dataViewOfAPositionalFile()
{
    DesignWindow window(*orvane::FindDesign("two-factor"), FrameOf("two-factor"));
    window.SetFileChooser([](QWidget*, const orvane::ui::FileRequest&) { return kExamples + "/two-factor.txt"; });
    const QStringList sizes{"3", "2", "2"};
    for (int i = 0; i < sizes.size(); ++i)
        QTest::keyClicks(window.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1)), sizes[i]);
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    QTRY_VERIFY_WITH_TIMEOUT(open->isEnabled(), 1500);
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Running() && window.Tables()->showAction()->isEnabled(), 5000);
    QVERIFY(!window.Tables()->exportAction()->isEnabled());
    window.Tables()->showAction()->trigger();
    const auto& grid = window.Tables()->dataView()->Model();
    QCOMPARE(grid.rowCount(), 6);
    QCOMPARE(grid.headerData(3, Qt::Vertical).toString(), QStringLiteral("2 / 2"));
    QCOMPARE(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("2"));
    QCOMPARE(grid.data(grid.index(3, 1)).toString(), QStringLiteral("22"));
}

}  // namespace

QTEST_MAIN(TableWindowTest)
#include "table_window_test.moc"
