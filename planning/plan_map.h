// The field's map: one rectangle per plot with its number and its whole
// treatment label (or a short code and a legend), subsamples drawn, blocks
// outlined, main plots and strips drawn heavier, the field's rows and
// columns numbered at every edge, a title block and a colour legend. As one
// picture (SVG, PNG at 300 dpi, the window) or on paper (PDF, the field
// tiled over numbered pages). Qt's part of the plans.
#pragma once

#include <QByteArray>
#include <QPainter>
#include <QSize>
#include <span>
#include <string>

#include "planning/plan.h"

namespace orvane::planning {

enum class MapFormat { Svg, Pdf, Png };

// From the file's extension, in any case; SVG when it is none of them.
MapFormat MapFormatOf(const std::string& path);

// The picture's size in pixels at 96 dots per inch. Throws PlanError for a
// field too large to draw.
QSize MapSize(const Plan& plan);

// Draws the picture at MapSize's scale from the painter's origin.
void DrawMap(QPainter& painter, const Plan& plan);

// The map's file. Throws PlanError for a map too large to draw.
QByteArray MapBytes(const Plan& plan, MapFormat format, const MapPaper& paper = {});

// MapBytes for the file `path` names. Needs a QGuiApplication (the fonts);
// makes an offscreen one where there is none.
std::string MapFileBytes(const Plan& plan, const std::string& path, const MapPaper& paper = {});

// Through an OutputFile: none of `kept` is replaced.
void SaveMap(const Plan& plan, const std::string& path, std::span<const std::string> kept = {},
             const MapPaper& paper = {});

}  // namespace orvane::planning
