// The design windows' frames in Qt's terms, from the catalogue's WindowFacts.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::ui {

struct WindowFrame {
    QString form;             // the window's object name
    std::string_view design;  // the catalogue id of its design
    QSize size;
    bool maximiseBox;
    std::optional<QPoint> designedPosition;  // otherwise the window opens at the screen centre
    std::optional<int> fieldLeft;  // left edge of the size fields; otherwise just after the widest label
};

// Every design's window, in the catalogue's order (that of the main
// window's buttons and its Designs menu).
const std::vector<WindowFrame>& DesignWindowFrames();

}  // namespace orvane::ui
