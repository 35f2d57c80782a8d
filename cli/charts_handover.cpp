// orvane-cli's side of the charts: it draws none itself.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "cli/charts.h"
#include "stats/checked.h"
#include "stats/shown_text.h"

namespace orvane::cli {

std::string PrepareCharts(char** argv)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "cannot find orvane-cli-charts, which draws the charts: " + error.message();
    const std::string drawer = (self.parent_path() / "orvane-cli-charts").string();
    ::execv(drawer.c_str(), argv);
    return "cannot run " + drawer + ", which draws the charts: " + std::strerror(errno);
}

void WriteRunCharts(const model::AccurateAnalysis&, const ChartsRequest& request, const std::vector<std::string>&)
{
    throw OutputError("no charts written to " + ShownText(request.dir, 200) +
                             ": orvane-cli-charts draws them");
}

}  // namespace orvane::cli
