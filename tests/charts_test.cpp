// The charts drawn offscreen and read back from their SVG, the files the
// command line's writer makes, and the charts window's exports driven through
// its buttons with a stand-in for the file dialog.
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "charts/chart_export.h"
#include "model/model.h"
#include "ui/charts_view.h"

using namespace orvane;

namespace {

// Two-factor classification, 3 levels of A (labelled), 2 of B, 2 replications.
const std::vector<double> kTwoFactor{10, 14, 12, 15, 16, 21, 17, 22, 11, 16, 12, 15};
const std::vector<model::LevelLabels> kLabels{{"A", {"low", "mid", "high"}}};

std::vector<charts::ChartPlan> TwoFactorCharts()
{
    model::AccurateAnalysis analysis = model::Analyse({"two-factor", {3, 2, 2}, kTwoFactor, 0.05, kLabels});
    analysis.response = "Yield";
    return charts::ChartsOf(analysis);
}

const charts::ChartPlan& Named(const std::vector<charts::ChartPlan>& charts, const std::string& name)
{
    for (const charts::ChartPlan& chart : charts) {
        if (chart.name == name)
            return chart;
    }
    throw std::runtime_error("no chart " + name);
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Svg {
    QStringList texts;
    int marks = 0;  // circles: the means, the cell means' points, the residuals
};

Svg Drawn(const charts::ChartPlan& chart, const charts::DrawOptions& options = {})
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.svg"));
    charts::SaveChart(chart, options, path, charts::Format::Svg);
    const QString svg = QString::fromUtf8(Read(path));
    Svg read;
    static const QRegularExpression text(QStringLiteral(">([^<]*)</text>"));
    for (const QRegularExpressionMatch& match : text.globalMatch(svg))
        read.texts.append(match.captured(1).trimmed());
    read.marks = static_cast<int>(svg.count(QStringLiteral("<circle")));
    return read;
}

charts::ChartPlan ManyLevels(int levels)
{
    charts::MeansInput input{"variety", "Yield", {}, 1.0, 10, {}, {}};
    for (int i = 1; i <= levels; ++i) {
        input.levels.push_back({"variety " + std::to_string(i), static_cast<double>(i % 7), 0.5, 0.25, 4});
        input.lsdLetters.push_back(i % 2 == 0 ? "a" : "ab");
    }
    return {"many", "many", charts::MeansChart(input)};
}

}  // namespace

class ChartsTest : public QObject {
    Q_OBJECT

private slots:
    void eachKindShowsItsTitlesAndOneMarkPerPoint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("marks");
        QTest::newRow("means") << "two-factor-means-A" << QStringList{"A", "Yield", "low", "mid", "high"} << 3;
        QTest::newRow("interaction") << "two-factor-interaction" << QStringList{"A", "Yield", "B x1", "B x2"} << 6;
        QTest::newRow("residuals") << "two-factor-residuals" << QStringList{"Fitted Yield", "Residual"} << 12;
        QTest::newRow("qq") << "two-factor-qq" << QStringList{"Theoretical normal quantile", "Residual"} << 12;
    }

    void eachKindShowsItsTitlesAndOneMarkPerPoint()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        QFETCH(int, marks);
        const Svg svg = Drawn(Named(TwoFactorCharts(), name.toStdString()));
        for (const QString& text : texts)
            QVERIFY2(svg.texts.contains(text), qPrintable(text + " not in " + svg.texts.join('|')));
        QCOMPARE(svg.marks, marks);
    }

    void meansCarryTheirLettersAndTheChosenBars()
    {
        const std::vector<charts::ChartPlan> charts = TwoFactorCharts();
        const charts::ChartPlan& chart = Named(charts, "two-factor-means-A");
        const auto& data = std::get<charts::MeansChartData>(chart.data);
        QVERIFY(!data.tukeyLetters.empty());
        const Svg svg = Drawn(chart, {charts::ErrorBar::ConfidenceInterval, charts::LetterTest::Tukey, false});
        for (const std::string& letters : data.tukeyLetters)
            QVERIFY(svg.texts.contains(QString::fromStdString(letters)));
        QVERIFY(svg.texts.filter(QStringLiteral("95 % confidence interval")).size() == 1);
        QVERIFY(svg.texts.filter(QStringLiteral("Tukey's HSD")).size() == 1);
    }

    // Up to 30 levels every label is drawn whole; beyond, whole labels are
    // thinned, and a thousand levels are all drawn.
    void levelLabelsStayWholeAndLargeCountsAreDrawn()
    {
        const Svg thirty = Drawn(ManyLevels(30));
        for (int i = 1; i <= 30; ++i)
            QVERIFY2(thirty.texts.contains(QStringLiteral("variety %1").arg(i)), qPrintable(thirty.texts.join('|')));
        QCOMPARE(thirty.marks, 30);

        QElapsedTimer timer;
        timer.start();
        const Svg thousand = Drawn(ManyLevels(1000));
        qInfo("a means chart of 1000 levels drawn as SVG in %lld ms", static_cast<long long>(timer.elapsed()));
        QCOMPARE(thousand.marks, 1000);
        const QStringList labels = thousand.texts.filter(QStringLiteral("variety "));
        QVERIFY(labels.size() >= 10 && labels.size() <= 20);
        QVERIFY(thousand.texts.filter(QStringLiteral("...")).isEmpty());
    }

    void writeChartsNamesEachFileAndMakesTheFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("charts/run"));
        charts::WriteCharts(TwoFactorCharts(), folder.toStdString(), charts::Format::Png);
        for (const char* name : {"two-factor-means-A", "two-factor-means-B", "two-factor-interaction",
                                 "two-factor-residuals", "two-factor-qq"})
            QVERIFY2(Read(folder + "/" + name + ".png").startsWith("\x89PNG"), name);

        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            charts::WriteCharts(TwoFactorCharts(), blocker.fileName().toStdString(), charts::Format::Svg);
            QFAIL("a file in place of the folder was not reported");
        } catch (const std::runtime_error& error) {
            QVERIFY(QString::fromUtf8(error.what()).contains(blocker.fileName()));
        }
    }

    void windowExportsTheChosenChart()
    {
        QTemporaryDir dir;
        QStringList answers;
        QStringList errors;
        QList<orvane::ui::FileRequest> requests;
        orvane::ui::ChartsView view(TwoFactorCharts());
        view.SetFileChooser([&](QWidget*, const orvane::ui::FileRequest& request) {
            requests.append(request);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        view.SetErrorBox([&](QWidget*, const QString& message) { errors.append(message); });
        view.show();
        const auto click = [&view](const char* name) {
            QTest::mouseClick(view.findChild<QPushButton*>(QString::fromLatin1(name)), Qt::LeftButton);
        };

        answers = {dir.filePath("a.svg"), dir.filePath("a.png"), dir.filePath("a.pdf")};
        view.findChild<QSpinBox*>(QStringLiteral("Resolution"))->setValue(300);
        click("SaveSvg");
        click("SavePng");
        click("SavePdf");
        QVERIFY(Read(dir.filePath("a.svg")).contains("<svg"));
        QCOMPARE(QImage(dir.filePath("a.png")).size(), QSize(2500, 1625));  // 800 x 520 at 300 / 96
        QVERIFY(Read(dir.filePath("a.pdf")).startsWith("%PDF"));
        QCOMPARE(requests.size(), 3);
        QVERIFY(requests[1].save);
        QCOMPARE(requests[1].defaultSuffix, QStringLiteral("png"));

        click("CopyChart");
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(2500, 1625));

        click("SaveSvg");  // cancelled
        answers = {dir.filePath("missing/b.svg")};
        click("SaveSvg");
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains(dir.filePath("missing/b.svg")));
    }

    void windowOffersTheOptionsOfTheChosenChart()
    {
        orvane::ui::ChartsView view(TwoFactorCharts());
        view.show();
        auto* list = view.findChild<QListWidget*>(QStringLiteral("ChartList"));
        auto* chartView = view.findChild<QChartView*>(QStringLiteral("ChartView"));
        auto* bars = view.findChild<QComboBox*>(QStringLiteral("ErrorBars"));
        auto* swap = view.findChild<QPushButton*>(QStringLiteral("SwapFactors"));
        QCOMPARE(list->count(), 5);

        bars->setCurrentIndex(2);
        QVERIFY(chartView->chart()->title().contains(QStringLiteral("standard deviation")));
        QVERIFY(!swap->isEnabled());

        list->setCurrentRow(2);
        QVERIFY(swap->isEnabled());
        QVERIFY(!bars->isEnabled());
        QCOMPARE(chartView->chart()->axes(Qt::Horizontal).at(0)->titleText(), QStringLiteral("A"));
        QTest::mouseClick(swap, Qt::LeftButton);
        QCOMPARE(chartView->chart()->axes(Qt::Horizontal).at(0)->titleText(), QStringLiteral("B"));

        view.SetCharts({});
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("NoCharts"))->isVisible());
        QVERIFY(!view.findChild<QPushButton*>(QStringLiteral("SavePng"))->isEnabled());
    }
};

QTEST_MAIN(ChartsTest)
#include "charts_test.moc"
