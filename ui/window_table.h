// What the design windows do not take from the design catalogue.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace orvane::ui {

struct WindowFrame {
    QString form;             // the window's object name
    std::string_view design;  // the catalogue id of its design
    QSize size;
    bool maximiseBox;
    std::optional<QPoint> designedPosition;  // otherwise the window opens at the screen centre
    std::optional<int> fieldLeft;  // left edge of the size fields; otherwise just after the widest label
};

// TForm2 to TForm13 in the order of the main window's buttons and its
// Designs menu, then TForm14 and TForm15, which the menu alone offers.
const std::array<WindowFrame, 14>& DesignWindowFrames();

}  // namespace orvane::ui
