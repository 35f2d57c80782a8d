// Times one run of a design window on a given data file: when its progress
// first shows, when the analysis ends, when the results list shows the
// report's first screen, when the further analyses made behind it are
// ready, the longest wait of the event loop meanwhile; and
// the memory: the report's bytes, what the program holds once the report
// shows, and its peak.
// Usage: window_run_benchmark DATAFILE N M (the randomized complete design).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include "ui/design_window.h"
#include "ui/report_view.h"
#include "ui/window_table.h"

namespace {

// The resident memory now, from /proc/self/statm, in MB.
long ResidentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 4) {
        QTextStream(stderr) << "usage: window_run_benchmark DATAFILE N M\n";
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    orvane::ui::DesignWindow window(*orvane::FindDesign("complete"), orvane::ui::DesignWindowFrames()[0]);
    window.SetFileChooser([&file](QWidget*, const orvane::ui::FileRequest&) { return file; });
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromLocal8Bit(argv[2]));
    window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QString::fromLocal8Bit(argv[3]));
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    while (!open->isEnabled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    const long before = ResidentMegabytes();
    QElapsedTimer clock;
    qint64 lastTick = 0, longestWait = 0, longestWaitEnd = 0, progressShown = -1;
    QTimer ticker;
    const auto* progress = window.findChild<QWidget*>(QStringLiteral("RunProgress"));
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > longestWait) {
            longestWait = now - lastTick;
            longestWaitEnd = now;
        }
        lastTick = now;
        if (progressShown < 0 && progress->isVisible())
            progressShown = now;
    });
    QEventLoop run;
    QObject::connect(&window, &orvane::ui::DesignWindow::RunEnded, &run, &QEventLoop::quit);
    clock.start();
    ticker.start(10);
    open->click();
    run.exec();
    const qint64 ended = clock.elapsed();
    ticker.stop();
    if (ended - lastTick > longestWait) {
        longestWait = ended - lastTick;
        longestWaitEnd = ended;
    }
    QApplication::processEvents();
    window.repaint();
    const qint64 shown = clock.elapsed();
    if (window.FurtherPending()) {
        QEventLoop further;
        QObject::connect(&window, &orvane::ui::DesignWindow::FurtherReady, &further, &QEventLoop::quit);
        further.exec();
    }
    const qint64 furtherReady = clock.elapsed();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto& lines = window.findChild<orvane::ui::ReportView*>(QStringLiteral("Memo1"))->Lines();
    qint64 bytes = 0;
    for (const std::string& line : lines)
        bytes += static_cast<qint64>(line.size()) + 2;
    QTextStream(stdout) << "progress shown at " << progressShown << " ms, analysis ended at " << ended
                        << " ms, report of " << lines.size() << " lines (" << bytes / (1024 * 1024)
                        << " MB saved) shown at " << shown << " ms; further analyses ready at " << furtherReady
                        << " ms; longest wait of the event loop during the run "
                        << longestWait << " ms, ending at " << longestWaitEnd << " ms; memory held " << before
                        << " MB before the run, " << ResidentMegabytes() << " MB once the report shows, peak " << usage.ru_maxrss / 1024 << " MB\n";
    return 0;
}
