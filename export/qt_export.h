// The document written in any of its formats with the analysis's charts
// drawn: inline SVG in HTML, 300-dpi PNG inside the ODT, vector pages after
// the text in the PDF, SVG files beside the Markdown and PDF files beside the
// LaTeX. Qt Charts and Qt Svg; the pages of PDF and ODT are laid out by
// export/paged_pdf.h and export/odt.h.
#pragma once

#include <span>
#include <string>

#include "export/document.h"

namespace orvane::exporting {

// The charts' dots per inch inside an ODT.
constexpr int kOdtDotsPerInch = 300;

// Writes `document` to `path` through stats/output_file.h, and the charts of
// `analysis` (none when null) into the document or beside it, replacing none
// of the `kept` files. Makes an offscreen Qt application when none runs.
// Throws OutputError naming the file and the reason.
void WriteDocument(const Document& document, const model::AccurateAnalysis* analysis, const std::string& path,
                   Format format, std::span<const std::string> kept = {});

}  // namespace orvane::exporting
