// The field's map: one rectangle per plot with its number and treatment,
// blocks outlined, main plots and strips drawn heavier. Qt's part of the plans.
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

// The map's size in pixels at 96 dots per inch. Throws PlanError for a
// field too large to draw.
QSize MapSize(const Plan& plan);

// Draws the map at MapSize's scale from the painter's origin.
void DrawMap(QPainter& painter, const Plan& plan);

QByteArray MapBytes(const Plan& plan, MapFormat format);

// Through an OutputFile: none of `kept` is replaced. Needs a QGuiApplication
// (the fonts); makes an offscreen one where there is none.
void SaveMap(const Plan& plan, const std::string& path, std::span<const std::string> kept = {});

}  // namespace orvane::planning
