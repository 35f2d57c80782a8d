// The whole analysis as a document (--export FILE). ODT and PDF, and the
// charts of every format, need Qt: orvane-cli hands such a run to
// orvane-cli-charts as it does --charts (cli/charts.h), and writes the text
// formats itself, without charts, only when that program cannot be run.
#pragma once

#include <span>
#include <string>

#include "export/document.h"

namespace orvane::cli {

// After a complete run; `unavailable` is why the charts cannot be drawn
// (empty where they can). Returns a warning for the user, or an empty
// string; throws OutputError naming what could not be written.
std::string WriteRunExport(exporting::Document document, const model::AccurateAnalysis* analysis,
                           const std::string& path, std::span<const std::string> kept, const std::string& unavailable);

}  // namespace orvane::cli
