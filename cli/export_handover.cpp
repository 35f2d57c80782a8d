// orvane-cli's side of --export: reached only when orvane-cli-charts could
// not be run, it writes the formats that need no Qt, without their charts.
#include <stdexcept>

#include "cli/export.h"
#include "stats/output_file.h"
#include "stats/shown_text.h"

namespace orvane::cli {

std::string WriteRunExport(exporting::Document document, const model::AccurateAnalysis*, const std::string& path,
                           std::span<const std::string> kept, const std::string& unavailable)
{
    const std::optional<exporting::Format> format = exporting::FormatOf(path);
    if (!format || exporting::NeedsQt(*format))
        throw OutputError("cannot write " + ShownText(path, 200) + ": " + unavailable);
    const std::string missing = "the charts are not in this document: " + unavailable;
    document.warnings.push_back(missing);
    switch (*format) {
    case exporting::Format::Markdown:
        WriteWholeFile(path, exporting::Markdown(document, {}), kept);
        break;
    case exporting::Format::Latex:
        WriteWholeFile(path, exporting::Latex(document, {}), kept);
        break;
    default:
        WriteWholeFile(path, exporting::Html(document, {}), kept);
        break;
    }
    return ShownText(path, 200) + ": " + missing;
}

}  // namespace orvane::cli
