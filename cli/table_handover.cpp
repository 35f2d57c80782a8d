// orvane-cli's side of the tables: CSV it reads, spreadsheets it hands over.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "cli/table_options.h"
#include "stats/shown_text.h"

namespace orvane::cli {

import::TextTable ReadTable(const std::string& path, const import::TableFileOptions& options, char** argv)
{
    if (!import::IsSpreadsheet(path)) {
        if (!options.sheet.empty())
            throw import::ImportError("a sheet is named, but " + ShownText(path) + " is no spreadsheet (.xlsx, .ods)");
        return import::ReadCsvFile(path, options.csv);
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw import::ImportError("cannot find orvane-cli-charts, which reads spreadsheets: " + error.message());
    const std::string reader = (self.parent_path() / "orvane-cli-charts").string();
    ::execv(reader.c_str(), argv);
    throw import::ImportError("cannot run " + reader + ", which reads spreadsheets: " + std::strerror(errno));
}

}  // namespace orvane::cli
