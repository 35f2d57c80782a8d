// Fuzz target of the CSV reader and the arrangement of a table for a design.
// The input's first byte picks the design (its low three bits), the level
// order (bit 3) and the separator (bits 4-5: found, ',', ';', tab); the rest
// is the file. A table the design takes must give as many numbers as the
// design reads, each a number of the data file's grammar or a lost value's
// token, and labels that are valid UTF-8 (they go into JSON); any other table
// must be refused with an ImportError.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "designs/catalogue.h"
#include "import/table.h"
#include "stats/data_file.h"
#include "stats/shown_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto& designs = orvane::Designs();
    const orvane::DesignInfo& design = designs[settings % designs.size()];
    constexpr char kSeparators[] = {0, ',', ';', '\t'};
    try {
        const auto table = orvane::import::ReadCsv(text, "fuzz.csv", {kSeparators[(settings >> 4) & 3], false});
        const auto roles = orvane::import::GuessRoles(design.id, table.header);
        const auto imported = orvane::import::Arrange(design.id, table, roles, {(settings & 8) != 0});
        std::int64_t words = 0;
        std::size_t start = std::string::npos;
        const std::string& arranged = *imported.dataText;
        for (std::size_t i = 0; i <= arranged.size(); ++i) {
            const bool separator = i == arranged.size() || static_cast<unsigned char>(arranged[i]) <= 32;
            if (!separator && start == std::string::npos)
                start = i;
            if (separator && start != std::string::npos) {
                const std::string_view token = std::string_view(arranged).substr(start, i - start);
                if (!orvane::ParseDataToken(token) && !orvane::IsLostToken(token))
                    std::abort();
                ++words;
                start = std::string::npos;
            }
        }
        if (imported.sizes.size() != design.fields.size() || words != design.figures(imported.sizes).valuesRead)
            std::abort();
        for (const auto& factor : imported.labels) {
            if (!orvane::IsValidUtf8(factor.factor))
                std::abort();
            for (const std::string& label : factor.labels) {
                if (!orvane::IsValidUtf8(label))
                    std::abort();
            }
        }
    } catch (const orvane::import::ImportError&) {
    }
    return 0;
}
