// Charts written as files (SVG, PNG at a chosen resolution, PDF) or as an
// image for the clipboard, each laid out afresh at kChartSize so that an
// export does not depend on the size of the window showing it.
#pragma once

#include <QApplication>
#include <QImage>
#include <QString>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "charts/chart_drawing.h"

namespace orvane::charts {

enum class Format { Svg, Png, Pdf };

constexpr int kScreenDotsPerInch = 96;
// What printers and journals ask of a figure.
constexpr int kDefaultDotsPerInch = 300;

// "svg", "png", "pdf".
QString Extension(Format format);

// The chart as an image of kChartSize scaled from 96 dots per inch.
QImage ChartImage(const ChartPlan& plan, const DrawOptions& options, int dotsPerInch);

// Qt Charts draws through the graphics view, which needs an application of
// widgets: without one, this makes one on the offscreen platform (unless
// QT_QPA_PLATFORM names another) for the caller to keep while it draws.
std::unique_ptr<QApplication> ApplicationForDrawing();

// The chart's file as bytes, as SaveChart writes it.
QByteArray ChartBytes(const ChartPlan& plan, const DrawOptions& options, Format format,
                      int dotsPerInch = kDefaultDotsPerInch);

// Replaces `path` only once the whole file is written (stats/output_file.h);
// throws OutputError naming the file and the reason when it cannot.
void SaveChart(const ChartPlan& plan, const DrawOptions& options, const QString& path, Format format,
               int dotsPerInch = kDefaultDotsPerInch);

// Writes every chart as <name>.svg (or .png, .pdf) into `dir`, made when
// missing, replacing any link found under a chart's name and none of the
// `kept` files. Needs no display: without a Qt application it makes one on
// the offscreen platform, unless QT_QPA_PLATFORM names another.
void WriteCharts(const std::vector<ChartPlan>& charts, const std::string& dir, Format format,
                 const DrawOptions& options = {}, std::span<const std::string> kept = {},
                 int dotsPerInch = kDefaultDotsPerInch);

}  // namespace orvane::charts
