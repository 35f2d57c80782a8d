// The document as OpenDocument text on the paper it names: headings kept
// with what follows, tables with column widths from their contents, header
// rows repeated on every page and rows whole, wide tables on landscape pages.
#pragma once

#include <QByteArray>
#include <string>
#include <utility>
#include <vector>

#include "export/document.h"

namespace orvane::exporting {

// Each chart as its PNG and its caption, shown `chartAspect` (height over
// width) across the text's width. Throws OutputError when the file
// cannot be made.
QByteArray OdtDocument(const Document& document, const std::vector<std::pair<QByteArray, std::string>>& charts,
                       double chartAspect);

}  // namespace orvane::exporting
