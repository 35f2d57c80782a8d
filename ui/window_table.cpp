#include "ui/window_table.h"

#include "designs/catalogue.h"

namespace orvane::ui {

const std::vector<WindowFrame>& DesignWindowFrames()
{
    static const std::vector<WindowFrame> frames = [] {
        std::vector<WindowFrame> made;
        for (const DesignInfo& design : Designs()) {
            const WindowFacts& window = design.window;
            std::optional<QPoint> position;
            if (window.designedPosition)
                position = QPoint(window.designedPosition->x, window.designedPosition->y);
            made.push_back({QString::fromUtf8(window.form.data(), static_cast<qsizetype>(window.form.size())),
                            design.id, QSize(window.width, window.height), window.maximiseBox, position,
                            window.fieldLeft});
        }
        return made;
    }();
    return frames;
}

}  // namespace orvane::ui
