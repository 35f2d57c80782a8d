// Data are typed to a few decimals, so the same values come back again and
// again in a data file: the echo texts made last, found by the value's bits,
// spare making them anew. Each core echoing rows keeps a table of its own for
// the run. Data typed to many digits seldom repeat, and there looking a text
// up costs about a fifth of making it; after a row where few were found, the
// next rows go without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class EchoTexts {
public:
    // What AppendEchoLine appends.
    void AppendLine(std::string& line, std::span<const float> values, std::string_view decimalSeparator);

private:
    static constexpr std::size_t kWidest = 27;
    static constexpr int kRowsWithout = 15;
    static constexpr int kSlotBits = 12;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

    // Whether to look the texts of the next row, of `count` values, up; each
    // row looked up is then told how many of its texts were found. The table
    // is made only once as many values have been echoed as it has slots: a
    // small data file would gain nothing from it.
    bool Worthwhile(std::size_t count);
    void Found(std::size_t found, std::size_t count);
    // The text of v at p, and its end; p has room for kWidest characters.
    // `found` counts the texts found.
    char* Write(char* p, float v, std::string_view separator, std::size_t& found);

    struct Slot {
        std::uint32_t bits = 0;
        std::uint8_t size = 0;  // 0: empty
        char text[kWidest] = {};
    };
    std::string separator_;
    std::vector<Slot> slots_;
    std::size_t seen_ = 0;
    int rowsWithout_ = 0;
};

}  // namespace orvane
