// What the eight design windows do not take from the design catalogue.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace orvane::ui {

struct WindowSpec {
    QString form;         // the window's object name
    std::string_view design;  // the catalogue id of its design
    QString caption;
    QSize size;
    bool maximiseBox;
    std::optional<QPoint> designedPosition;  // otherwise the window opens at the screen centre
    int fieldLeft;        // left edge of the size fields, after the widest label
};

// TForm2 to TForm9, in the order of the main window's buttons.
const std::array<WindowSpec, 8>& DesignWindowSpecs();

}  // namespace orvane::ui
