// Prints how long a report of 100 000 lines takes from the end of the
// analysis until the results list has shown it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <string>

#include "ui/design_window.h"
#include "ui/report_view.h"
#include "ui/window_table.h"

namespace {

constexpr int kLines = 100000;
QElapsedTimer g_clock;

void LongReport(const orvane::RunInputs&, orvane::Report& report)
{
    for (int i = 1; i <= kLines; ++i) {
        if (i % 2 == 0)
            report.Add(std::string(160, '-'));
        else
            report.Add("      x" + std::to_string(i) + "                    11.5                  1.6667");
    }
    g_clock.start();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const orvane::DesignInfo design{
        "benchmark", "One-Factor ANOVA", "Benchmark", {{'n', "Number of Treatments (n):", "treatments"}, {'m', "Number of Replications (m):", "replications"}}, true,
        &LongReport};
    orvane::ui::DesignWindow window(design, orvane::ui::DesignWindowFrames()[0]);
    window.SetFileChooser([](QWidget*, const orvane::ui::FileRequest&) { return QStringLiteral("report.txt"); });
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QStringLiteral("1"));
    window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QStringLiteral("1"));
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    while (!open->isEnabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    QEventLoop run;
    QObject::connect(&window, &orvane::ui::DesignWindow::RunEnded, &run, &QEventLoop::quit);
    open->click();
    run.exec();
    QApplication::processEvents();
    window.repaint();
    const qint64 shown = g_clock.elapsed();

    const auto lines = window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->Lines().size();
    QTextStream(stdout) << "A report of " << lines << " lines appeared in " << shown << " ms.\n";
    return lines == kLines ? 0 : 1;
}
