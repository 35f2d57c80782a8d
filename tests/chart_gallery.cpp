// Draws the manual's chart images from examples/split.txt, and times the
// charts of a run with 1000 levels; a tool and a measurement, not a test.
//   chart_gallery EXAMPLES_DIR IMAGES_DIR
#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>

#include "charts/chart_data.h"
#include "charts/chart_export.h"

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: chart_gallery EXAMPLES_DIR IMAGES_DIR\n";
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
        charts::SaveChart(chart, {}, QString::fromStdString(images + "/" + chart.name + ".png"), charts::Format::Png,
                          charts::kScreenDotsPerInch);
    }
    std::printf("charts of 1000 treatments written as SVG in %.3f s\n", SecondsForThousandLevels());
    return 0;
}
