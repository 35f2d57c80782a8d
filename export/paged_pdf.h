// The document as PDF pages of the paper it names: headings kept with what
// follows, tables with their header on every page and rows whole, wide
// tables on landscape pages or split by columns, charts drawn as vectors.
#pragma once

#include <QByteArray>
#include <string>
#include <utility>
#include <vector>

#include "export/document.h"

namespace orvane::exporting {

// Each chart as its SVG and its caption.
QByteArray PagedPdf(const Document& document, const std::vector<std::pair<QByteArray, std::string>>& charts);

}  // namespace orvane::exporting
