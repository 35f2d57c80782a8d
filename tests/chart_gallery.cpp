// Draws the manual's chart images from examples/split.txt, a nitrogen trial,
// examples/alpha-lattice.txt with random treatments and, given its file, the durum wheat multi-environment trial, and times
// the charts of a run with 1000 levels and of a trial of 300 entries in 30
// environments; a tool and a measurement, not a test.
//   chart_gallery EXAMPLES_DIR IMAGES_DIR [DURUM_WHEAT_TSV]
#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "charts/chart_data.h"
#include "charts/chart_export.h"
#include "designs/catalogue.h"
#include "durum_wheat.h"
#include "model/runs/checked_run.h"

using namespace orvane;

namespace {

std::vector<double> ReadValues(const std::string& path)
{
    std::ifstream file(path);
    std::vector<double> values;
    for (double value = 0; file >> value;)
        values.push_back(value);
    return values;
}

// One factor of 1000 treatments, 4 replications each, in a randomized complete design.
double SecondsForThousandLevels()
{
    std::mt19937 random(18);
    std::normal_distribution<float> noise(0, 1);
    std::vector<double> values;
    for (int treatment = 0; treatment < 1000; ++treatment) {
        for (int replication = 0; replication < 4; ++replication)
            values.push_back(static_cast<float>(treatment % 37) * 0.1f + noise(random));
    }
    const model::AccurateAnalysis analysis = model::Analyse({"complete", {1000, 4}, values, 0.001, {}});
    const QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    charts::WriteCharts(charts::ChartsOf(analysis), dir.path().toStdString(), charts::Format::Svg);
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

model::AccurateAnalysis WithResponse(model::AccurateAnalysis analysis, std::string response)
{
    analysis.response = std::move(response);
    return analysis;
}

double SecondsForTrialOf300Entries()
{
    std::mt19937 random(36);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> values;
    for (int environment = 0; environment < 30; ++environment)
        for (int entry = 0; entry < 300; ++entry)
            for (int block = 0; block < 4; ++block)
                values.push_back(std::round((5 + entry % 17 * 0.05 + environment * 0.1 + noise(random)) * 100) / 100);
    const model::AccurateAnalysis analysis = model::Analyse({"multi-environment", {300, 30, 4}, values, 0.05, {}});
    const QTemporaryDir dir;
    QElapsedTimer timer;
    timer.start();
    charts::WriteCharts(charts::ChartsOf(analysis), dir.path().toStdString(), charts::Format::Svg);
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void SavePng(const charts::ChartPlan& chart, const std::string& images)
{
    charts::SaveChart(chart, {}, QString::fromStdString(images + "/" + chart.name + ".png"), charts::Format::Png,
                      charts::kScreenDotsPerInch);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: chart_gallery EXAMPLES_DIR IMAGES_DIR [DURUM_WHEAT_TSV]\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string examples = argv[1], images = argv[2];
    const std::vector<model::LevelLabels> labels{{"main-treatments", {"Control", "Low N", "High N"}},
                                                 {"sub-treatments", {"Early", "Late"}}};
    model::AccurateAnalysis split =
        model::Analyse({"split", {3, 2, 4}, ReadValues(examples + "/split.txt"), 0.01, labels});
    split.response = "Yield (t/ha)";
    for (const charts::ChartPlan& chart : charts::ChartsOf(split)) {
        if (chart.name == "split-means-sub-treatments")
            continue;
        SavePng(chart, images);
    }
    // Gomez and Gomez (1984), p. 318: rice at five nitrogen rates in three
    // replications, dry season.
    const std::vector<double> rice{4.891, 2.577, 4.541, 6.009, 6.625, 5.672, 6.712, 6.693,
                                   6.799, 6.458, 6.675, 6.639, 5.683, 6.868, 5.692};
    model::AccurateAnalysis nitrogen =
        model::Analyse({"complete", {5, 3}, rice, 0.05, {{"treatments", {"0", "60", "90", "120", "150"}}}});
    nitrogen.response = "Yield (t/ha)";
    for (const charts::ChartPlan& chart : charts::ChartsOf(nitrogen))
        if (chart.Kind() == charts::ChartKind::Doses)
            SavePng(chart, images);
    // John and Williams' alpha design of 24 entries, the entries random.
    {
        std::ifstream file(examples + "/alpha-lattice.txt");
        std::stringstream text;
        text << file.rdbuf();
        RunInputs inputs;
        inputs.sizes = {24, 4, 3};
        inputs.dataFile = "alpha-lattice.txt";
        inputs.dataText = std::make_shared<const std::string>(text.str());
        inputs.randomTreatments = true;
        Report report(".");
        if (std::optional<model::AccurateAnalysis> alpha =
                model::RunChecked(*FindDesign("alpha-lattice"), inputs, report, {}, false)) {
            alpha->response = "Yield (t/ha)";
            for (const charts::ChartPlan& chart : charts::ChartsOf(*alpha))
                SavePng(chart, images);
        }
    }
    if (argc == 4)
        for (const charts::ChartPlan& chart : charts::ChartsOf(WithResponse(DurumWheat(argv[3]), "Yield (t/ha)")))
            if (chart.name != "multi-environment-ammi2" && chart.name != "multi-environment-environment-lines" &&
                chart.Kind() >= charts::ChartKind::Biplot)
                SavePng(chart, images);
    std::printf("charts of 1000 treatments written as SVG in %.3f s\n", SecondsForThousandLevels());
    std::printf("charts of 300 entries in 30 environments written as SVG in %.3f s\n", SecondsForTrialOf300Entries());
    return 0;
}
