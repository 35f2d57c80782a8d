// The charts drawn offscreen and read back from their SVG, the files the
// command line's writer makes, and the charts window's exports driven through
// its buttons with a stand-in for the file dialog.
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLabel>
#include <QLineSeries>
#include <QValueAxis>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include "charts/chart_export.h"
#include "designs/catalogue.h"
#include "durum_wheat.h"
#include "export/qt_export.h"
#include "model/model.h"
#include "model/runs/checked_run.h"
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

std::vector<charts::ChartPlan> TrialCharts()
{
    return charts::ChartsOf(DurumWheat(ORVANE_TEST_DATA "/multi-environment/durum_wheat.tsv"));
}

const QStringList kVarieties{"Colosseo", "Creso", "Duilio", "Grazia", "Iride", "Sancarlo", "Simeto", "Solex"};
const QStringList kYears{"1996", "1997", "1998", "1999", "2000", "2001", "2002"};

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
    int offPage = 0;  // points of lines outside the chart, which a reader of the SVG may not clip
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
    static const QRegularExpression polyline(QStringLiteral("<polyline[^>]* points=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& match : polyline.globalMatch(svg)) {
        for (const QString& point : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList xy = point.split(QLatin1Char(','));
            const QRectF page(QPointF(0, 0), charts::kChartSize);
            if (xy.size() != 2 || !page.contains(QPointF(xy[0].toDouble(), xy[1].toDouble())))
                ++read.offPage;
        }
    }
    return read;
}

// An incomplete-block design's run on its data file, with the letters of
// the comparisons only.
std::vector<charts::ChartPlan> BlockCharts(std::string_view design, std::vector<std::int32_t> sizes, const char* file,
                                           bool random)
{
    RunInputs inputs;
    inputs.sizes = std::move(sizes);
    inputs.dataFile = "data";
    inputs.dataText = std::make_shared<const std::string>(Read(QStringLiteral(ORVANE_TEST_DATA) + file).toStdString());
    inputs.randomTreatments = random;
    Report report(".");
    return charts::ChartsOf(model::RunChecked(*FindDesign(design), inputs, report, {}, false).value());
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

// Whether the XML reads to its end without an error, and its text.
QString XmlText(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QString text;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::Characters)
            text += reader.text();
    }
    return reader.hasError() ? QStringLiteral("error: ") + reader.errorString() : text;
}

QByteArray Unzipped(QuaZip& zip, const QString& name)
{
    if (!zip.setCurrentFile(name))
        return {};
    QuaZipFile file(&zip);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        // The first line's points are circles, the second's squares.
        QTest::newRow("interaction") << "two-factor-interaction" << QStringList{"A", "Yield", "B x1", "B x2"} << 3;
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

    void trialAndDoseChartsShowTheirTitlesLabelsAndOneMarkPerPoint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("marks");
        // The 8 treatments are circles, and so is their key in the legend;
        // environments are triangles.
        QTest::newRow("ammi1") << "multi-environment-ammi1"
                               << QStringList{"AMMI1 biplot: means and first interaction axis", "Mean of Yield",
                                              "IPCA1 (66.4 %)"} + kVarieties + kYears
                               << 9;
        QTest::newRow("ammi2") << "multi-environment-ammi2"
                               << QStringList{"IPCA1 (66.4 %)", "IPCA2 (19.8 %)"} + kVarieties + kYears << 9;
        QTest::newRow("which won where")
            << "multi-environment-gge-which-won-where"
            << QStringList{"GGE biplot: which won where", "PC1 (48.3 %)", "PC2 (30.7 %)"} + kVarieties + kYears << 9;
        QTest::newRow("mean and stability")
            << "multi-environment-gge-mean-stability"
            << QStringList{"GGE biplot: mean against stability", "Treatments", "Environments"} + kVarieties + kYears
            << 9;
        // One circle for each of the 8 x 7 cell means.
        QTest::newRow("finlay-wilkinson") << "multi-environment-finlay-wilkinson"
                                          << QStringList{"Yield"} + kVarieties + kYears << 56;
        // The first and sixth treatments' lines are marked with circles.
        QTest::newRow("environment lines") << "multi-environment-environment-lines"
                                           << QStringList{"Yield", "treatment Duilio", "2002", "1999"} << 14;
    }

    void trialAndDoseChartsShowTheirTitlesLabelsAndOneMarkPerPoint()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        QFETCH(int, marks);
        const Svg svg = Drawn(Named(TrialCharts(), name.toStdString()));
        for (const QString& text : texts)
            QVERIFY2(svg.texts.contains(text), qPrintable(text + " not in " + svg.texts.join('|')));
        QCOMPARE(svg.marks, marks);
        QCOMPARE(svg.offPage, 0);
    }

    void biplotsKeepOneScaleOnBothAxesAtAnySize()
    {
        const std::vector<charts::ChartPlan> charts = TrialCharts();
        for (const QSize size : {charts::kChartSize, QSize(1200, 400), QSize(400, 900)}) {
            QGraphicsScene scene;
            QChart* chart = charts::MakeChart(Named(charts, "multi-environment-gge-which-won-where"));
            scene.addItem(chart);
            chart->resize(size);
            QTRY_VERIFY(chart->plotArea().width() > 0);
            const auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
            const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
            QVERIFY(x != nullptr && y != nullptr);
            const double perPixelX = (x->max() - x->min()) / chart->plotArea().width();
            const double perPixelY = (y->max() - y->min()) / chart->plotArea().height();
            QVERIFY2(std::abs(perPixelX / perPixelY - 1) < 0.01,
                     qPrintable(QStringLiteral("%1 x %2: %3 against %4")
                                    .arg(size.width()).arg(size.height()).arg(perPixelX).arg(perPixelY)));
        }
    }

    void dosesChartShowsItsMeansCurvesAndOptima()
    {
        // Gomez and Gomez's rice at five nitrogen rates, dry season.
        const std::vector<double> rice{4.891, 2.577, 4.541, 6.009, 6.625, 5.672, 6.712, 6.693,
                                       6.799, 6.458, 6.675, 6.639, 5.683, 6.868, 5.692};
        model::AccurateAnalysis analysis =
            model::Analyse({"complete", {5, 3}, rice, 0.05, {{"treatments", {"0", "60", "90", "120", "150"}}}});
        analysis.response = "Yield";
        const Svg svg = Drawn(Named(charts::ChartsOf(analysis), "complete-doses-treatments"));
        for (const char* const text : {"Yield by treatments: means ± standard error and fitted curves", "Means",
                                    "Largest response", "linear", "quadratic", "linear-plateau", "quadratic-plateau",
                                    "mitscherlich"})
            QVERIFY2(svg.texts.contains(QString::fromUtf8(text)),
                     qPrintable(text + (" not in " + svg.texts.join('|'))));
        // The five means; the legend's key for them is a circle too.
        QCOMPARE(svg.marks, 6);
    }

    // John and Williams' alpha design (24 entries) and augmentedRCBD's
    // example (4 checks, 8 entries): every treatment a mark, its label and
    // its letters; every entry of the BLUP chart labelled, the line of
    // equality named, and nothing drawn off the page.
    void incompleteBlockChartsShowEveryTreatmentOnce()
    {
        const std::vector<charts::ChartPlan> alpha =
            BlockCharts("alpha-lattice", {24, 4, 3}, "/alpha-lattice/john_alpha.txt", false);
        const charts::ChartPlan& blues = Named(alpha, "alpha-lattice-blues-treatments");
        const Svg bluesSvg = Drawn(blues);
        QVERIFY2(bluesSvg.texts.contains(QString::fromUtf8("Response by treatments: BLUEs ± standard error, "
                                                           "letters by LSD")),
                 qPrintable(bluesSvg.texts.join('|')));
        for (int i = 1; i <= 24; ++i)
            QVERIFY(bluesSvg.texts.contains(QString::number(i)));
        for (const std::string& letters : std::get<charts::MeansChartData>(blues.data).lsdLetters)
            QVERIFY2(bluesSvg.texts.contains(QString::fromStdString(letters)), letters.c_str());
        QCOMPARE(bluesSvg.marks, 24);

        const std::vector<charts::ChartPlan> augmented =
            BlockCharts("augmented", {4, 8, 3}, "/augmented/example.txt", true);
        const Svg blupsSvg = Drawn(Named(augmented, "augmented-blups-entries"));
        QStringList texts{"Response: BLUPs of entries against their BLUEs", "BLUE (entries fixed)",
                          "BLUP (entries random)", "BLUP = BLUE"};
        for (int i = 5; i <= 12; ++i)
            texts << QString::number(i);
        for (const QString& text : texts)
            QVERIFY2(blupsSvg.texts.contains(text), qPrintable(text + " not in " + blupsSvg.texts.join('|')));
        // The 8 entries, and their key in the legend.
        QCOMPARE(blupsSvg.marks, 9);
        QCOMPARE(blupsSvg.offPage, 0);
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
    void zeroTicksHaveNoSignAndTheQqLineStaysInItsFrame()
    {
        // Residuals symmetric about zero: ticks at -0.3 + 3 x 0.1 are a
        // rounding error below zero where a tick is computed from the low end.
        const std::vector<double> residuals{-0.3, -0.1, 0, 0.1, 0.3, 0.27};
        const charts::ChartPlan plans[] = {
            {"r", "r", charts::ResidualChart("y", {1, 2, 3, 4, 5, 6}, residuals)},
            {"q", "q", charts::QqChart(residuals)}};
        for (const charts::ChartPlan& plan : plans) {
            const Svg svg = Drawn(plan);
            QVERIFY2(svg.texts.contains(QStringLiteral("0.0")) || svg.texts.contains(QStringLiteral("0.00")),
                     qPrintable(svg.texts.join('|')));
            for (const QString& text : svg.texts)
                QVERIFY2(!QRegularExpression(QStringLiteral("^-0(\\.0*)?$")).match(text).hasMatch(), qPrintable(text));
        }
        // The Q-Q line's ends lie on the frame's values, inside both axes.
        std::unique_ptr<QChart> chart(charts::MakeChart(plans[1]));
        for (QAbstractSeries* series : chart->series()) {
            auto* line = qobject_cast<QLineSeries*>(series);
            if (line == nullptr || line->type() != QAbstractSeries::SeriesTypeLine)
                continue;
            auto* x = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front());
            auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
            for (const QPointF& end : line->points()) {
                QVERIFY(end.x() >= x->min() - 1e-12 && end.x() <= x->max() + 1e-12);
                QVERIFY2(end.y() >= y->min() - 1e-12 && end.y() <= y->max() + 1e-12, qPrintable(QString::number(end.y())));
            }
        }
    }

    void noncharactersInLabelsKeepTheSvgWellFormed()
    {
        // U+FFFE and U+FFFF are not XML characters: a reader stops at them.
        charts::MeansInput input{"variety \xef\xbf\xbf", "Yield", {}, 1.0, 10, {}, {}};
        for (const char* label : {"x\xef\xbf\xbey", "plain"})
            input.levels.push_back({label, 5, 0.5, 0.25, 4});
        const QByteArray svg =
            charts::ChartBytes({"nc", "nc", charts::MeansChart(input)}, {}, charts::Format::Svg);
        const QString text = XmlText(svg);
        QVERIFY2(!text.startsWith(QStringLiteral("error")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("x\\xef\\xbf\\xbey")));
    }

    void trialLabelsAreShownAsTheyAreSpelt()
    {
        model::AccurateAnalysis analysis = DurumWheat(ORVANE_TEST_DATA "/multi-environment/durum_wheat.tsv");
        analysis.multiEnvironment->treatments[0] = "<b>&amp; \x01";
        analysis.multiEnvironment->environments[0] = "x\xef\xbf\xbey";
        for (const charts::ChartPlan& chart : charts::ChartsOf(analysis)) {
            if (chart.Kind() < charts::ChartKind::Biplot && chart.Kind() != charts::ChartKind::Interaction)
                continue;
            const QString text = XmlText(charts::ChartBytes(chart, {}, charts::Format::Svg));
            QVERIFY2(!text.startsWith(QStringLiteral("error")),
                     qPrintable(QString::fromStdString(chart.name) + ": " + text));
            QVERIFY2(text.contains(QStringLiteral("<b>&amp; \\x01")), chart.name.c_str());
            if (chart.name != "multi-environment-environment-lines")  // its axis labels are the environments
                QVERIFY2(text.contains(QStringLiteral("x\\xef\\xbf\\xbey")), chart.name.c_str());
        }
    }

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

    // One export per format of the worked example, with labels special to
    // each format; figures by exact calculation (tests/export_test.cpp).
    void exportWritesEachFormatWithItsCharts()
    {
        const std::vector<model::LevelLabels> labels{{"A", {"<b>&amp;", "50% {c} | *d*", "x\\y"}}};
        const model::AccurateAnalysis analysis = model::Analyse({"two-factor", {3, 2, 2}, kTwoFactor, 0.05, labels});
        const exporting::Document document = exporting::BuildDocument(
            {"Two-Factor Classification", "data.txt", "2026-01-02", {"REPORT <b>", "  END"}, {"lost digits"}, &analysis},
            {.withReport = true});
        QTemporaryDir dir;
        const auto write = [&](const char* name) {
            const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
            exporting::WriteDocument(document, &analysis, path, *exporting::FormatOf(path));
            return Read(QString::fromStdString(path));
        };

        const QByteArray html = write("a.html");
        const QString htmlText = XmlText(html);
        QVERIFY2(!htmlText.startsWith(QStringLiteral("error")), qPrintable(htmlText));
        QVERIFY(htmlText.contains(QStringLiteral("<b>&amp;")));
        QVERIFY(htmlText.contains(QStringLiteral("REPORT <b>")));
        QCOMPARE(html.count("<svg"), 5);
        QVERIFY(!html.contains("src=") && !html.contains("href=\"http"));

        write("a.odt");
        QuaZip zip(dir.filePath(QStringLiteral("a.odt")));
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QVERIFY(zip.goToFirstFile());
        QCOMPARE(zip.getCurrentFileName(), QStringLiteral("mimetype"));
        QCOMPARE(Unzipped(zip, QStringLiteral("mimetype")), QByteArray("application/vnd.oasis.opendocument.text"));
        const QString content = XmlText(Unzipped(zip, QStringLiteral("content.xml")));
        QVERIFY2(!content.startsWith(QStringLiteral("error")), qPrintable(content));
        for (const char* shown : {"<b>&amp;", "50% {c} | *d*", "93.17", "12.8", "lost digits."})
            QVERIFY2(content.contains(QString::fromUtf8(shown)), shown);
        int pictures = 0;
        for (const QString& name : zip.getFileNameList()) {
            if (name.startsWith(QStringLiteral("Pictures/"))) {
                ++pictures;
                QVERIFY2(Unzipped(zip, name).startsWith("\x89PNG"), qPrintable(name));
            }
        }
        QCOMPARE(pictures, 5);
        // Each picture keeps the chart's shape on the page.
        static const QRegularExpression frame(QStringLiteral("svg:width=\"([0-9.]+)pt\" svg:height=\"([0-9.]+)pt\""));
        const QString contentXml = QString::fromUtf8(Unzipped(zip, QStringLiteral("content.xml")));
        int frames = 0;
        for (const QRegularExpressionMatch& match : frame.globalMatch(contentXml)) {
            ++frames;
            QVERIFY(std::abs(match.captured(2).toDouble() / match.captured(1).toDouble() - 520.0 / 800) < 0.01);
        }
        QCOMPARE(frames, 5);

        QVERIFY(write("a.pdf").startsWith("%PDF"));
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (!pdftotext.isEmpty()) {
            QProcess process;
            process.start(pdftotext, {dir.filePath(QStringLiteral("a.pdf")), QStringLiteral("-")});
            QVERIFY(process.waitForFinished(30000));
            const QString text = QString::fromUtf8(process.readAllStandardOutput());
            for (const char* shown : {"Analysis of variance of the data", "93.17", "62.11", "<b>&amp;", "lost digits"})
                QVERIFY2(text.contains(QString::fromUtf8(shown)), shown);
        }

        const QByteArray latex = write("a.tex");
        QCOMPARE(latex.count("\\begin{longtable}"), latex.count("\\end{longtable}"));
        QVERIFY(latex.contains("\\textless{}b\\textgreater{}\\&amp;"));
        QVERIFY(Read(dir.filePath(QStringLiteral("a-two-factor-qq.pdf"))).startsWith("%PDF"));
        const QString pdflatex = QStandardPaths::findExecutable(QStringLiteral("pdflatex"));
        if (!pdflatex.isEmpty()) {
            QProcess process;
            process.setWorkingDirectory(dir.path());
            process.start(pdflatex, {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("a.tex")});
            QVERIFY(process.waitForFinished(120000));
            QCOMPARE(process.exitCode(), 0);
        }

        QVERIFY(write("a.md").contains("| \\<b\\>\\&amp; |"));
        QVERIFY(Read(dir.filePath(QStringLiteral("a-two-factor-means-A.svg"))).contains("<svg"));
    }

    // Tables beyond the portrait page: 14 columns of figures turn to a
    // landscape page, 40 split into groups of columns; every table that runs
    // over pages repeats its header (ODT header rows). On Letter.
    void pagedFormatsTurnWideTablesAndNameTheirPaper()
    {
        const auto figures = [](int columns, int rows) {
            exporting::Table table;
            table.title = "wide";
            table.headers = {"Level"};
            table.columns = {exporting::Column::Text};
            for (int c = 1; c <= columns; ++c) {
                table.headers.push_back("column " + std::to_string(c));
                table.columns.push_back(exporting::Column::Number);
            }
            for (int r = 0; r < rows; ++r) {
                table.rows.push_back({"level " + std::to_string(r + 1)});
                for (int c = 1; c <= columns; ++c)
                    table.rows.back().push_back("-12345.678");
            }
            return table;
        };
        exporting::Document document;
        document.paper = exporting::Paper::Letter;
        document.title = "Wide tables";
        document.tables = {figures(3, 120), figures(14, 10), figures(40, 5)};
        QTemporaryDir dir;
        const auto write = [&](const char* name) {
            const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
            exporting::WriteDocument(document, nullptr, path, *exporting::FormatOf(path));
            return Read(QString::fromStdString(path));
        };

        const QByteArray pdf = write("w.pdf");
        QVERIFY(pdf.count("/MediaBox [0 0 612.000000 792.000000]") >= 3);  // the long table over pages
        QCOMPARE(pdf.count("/MediaBox [0 0 792.000000 612.000000]"), 1);  // the wide ones, and no blank page after
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (!pdftotext.isEmpty()) {
            QProcess process;
            process.start(pdftotext, {dir.filePath(QStringLiteral("w.pdf")), QStringLiteral("-")});
            QVERIFY(process.waitForFinished(30000));
            const QString text = QString::fromUtf8(process.readAllStandardOutput());
            QVERIFY(text.contains(QStringLiteral("wide (continued)")));
            QVERIFY(text.contains(QStringLiteral("wide (columns 2 of")));
        }

        write("w.odt");
        QuaZip zip(dir.filePath(QStringLiteral("w.odt")));
        QVERIFY(zip.open(QuaZip::mdUnzip));
        const QByteArray content = Unzipped(zip, QStringLiteral("content.xml"));
        const QByteArray styles = Unzipped(zip, QStringLiteral("styles.xml"));
        QVERIFY2(!XmlText(content).startsWith(QStringLiteral("error")), qPrintable(XmlText(content)));
        QVERIFY(!XmlText(styles).startsWith(QStringLiteral("error")));
        QVERIFY(content.contains("wide (columns 2 of"));
        QCOMPARE(content.count("text:style-name=\"ToLandscape\""), 1);
        QVERIFY(styles.contains("fo:page-width=\"612.00pt\" fo:page-height=\"792.00pt\""));
        // Every table as wide as its columns, none wider than the landscape text.
        static const QRegularExpression width(QStringLiteral("style:family=\"table\"><style:table-properties "
                                                             "style:width=\"([0-9.]+)pt\""));
        int tables = 0;
        for (const QRegularExpressionMatch& match : width.globalMatch(QString::fromUtf8(content))) {
            ++tables;
            QVERIFY2(match.captured(1).toDouble() <= 792 - 40 / 25.4 * 72 + 0.01, qPrintable(match.captured(1)));
        }
        QVERIFY(tables >= 4);
        QCOMPARE(content.count("<table:table-header-rows>"), tables);

        const QByteArray latex = write("w.tex");
        QVERIFY(latex.contains("\\usepackage[letterpaper,margin=2cm]{geometry}"));
        QVERIFY(latex.contains("wide (columns 2 of"));
        QCOMPARE(latex.count("\\begin{landscape}"), latex.count("\\end{landscape}"));
        const QString pdflatex = QStandardPaths::findExecutable(QStringLiteral("pdflatex"));
        if (!pdflatex.isEmpty()) {
            QProcess process;
            process.setWorkingDirectory(dir.path());
            process.start(pdflatex, {QStringLiteral("-interaction=nonstopmode"), QStringLiteral("w.tex")});
            QVERIFY(process.waitForFinished(120000));
            QCOMPARE(process.exitCode(), 0);
            // No box wider than its line by more than 1 pt.
            static const QRegularExpression overfull(QStringLiteral("Overfull \\\\hbox \\(([0-9.]+)pt"));
            for (const QRegularExpressionMatch& match :
                 overfull.globalMatch(QString::fromUtf8(Read(dir.filePath(QStringLiteral("w.log"))))))
                QVERIFY2(match.captured(1).toDouble() <= 1, qPrintable(match.captured(0)));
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
