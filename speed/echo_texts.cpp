#include "speed/echo_texts.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "stats/number_text.h"
#include "stats/text.h"

namespace orvane {

bool EchoTexts::Worthwhile(std::size_t count)
{
    if (seen_ < kSlots) {
        seen_ += count;
        return false;
    }
    if (rowsWithout_ == 0)
        return true;
    --rowsWithout_;
    return false;
}

void EchoTexts::Found(std::size_t found, std::size_t count)
{
    if (found * 8 < count)
        rowsWithout_ = kRowsWithout;
}

char* EchoTexts::Write(char* p, float v, std::string_view separator, std::size_t& found)
{
    if (slots_.empty() || separator != separator_) {
        separator_ = separator;
        slots_.assign(kSlots, Slot{});
    }
    const auto bits = std::bit_cast<std::uint32_t>(v);
    Slot& slot = slots_[(bits * 0x9E3779B1u) >> (32 - kSlotBits)];
    if (slot.size != 0 && slot.bits == bits) {
        ++found;
        std::memcpy(p, slot.text, kWidest);
        return p + slot.size;
    }
    char* const end = WriteFloatText(p, v, separator);
    const auto size = static_cast<std::size_t>(end - p);
    if (size <= kWidest) {
        slot.bits = bits;
        slot.size = static_cast<std::uint8_t>(size);
        std::memcpy(slot.text, p, kWidest);
    }
    return end;
}

void EchoTexts::AppendLine(std::string& line, std::span<const float> values, std::string_view decimalSeparator)
{
    if (!Worthwhile(values.size())) {
        AppendEchoLine(line, values, decimalSeparator);
        return;
    }
    // As AppendEchoLine lays it out; a value's room, at least kWidest, takes
    // the whole of a remembered text.
    const std::size_t room = std::max(kMaxNumberText + decimalSeparator.size() + 2, kWidest);
    TextCursor cursor(line, values.size() * (room + 2));
    cursor.Blanks(2 * values.size());
    std::size_t found = 0;
    for (const float v : values) {
        cursor.Put([&](char* p) { return Write(p, v, decimalSeparator, found); });
        cursor.Blanks(2);
    }
    Found(found, values.size());
}

}  // namespace orvane
