// The program's windows: the main window and one for each design, created
// at start-up and kept until it ends; the manual and the Plan window when asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "ui/design_window.h"
#include "ui/manual_window.h"
#include "ui/plan_window.h"

namespace orvane::app {

class Windows {
public:
    // TForm1 first, then every design's window in the catalogue's order, hidden,
    // their polls running.
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    void ShowMainWindow();

    TForm1& MainWindow() { return *main_; }
    ui::DesignWindow& DesignWindow(std::size_t index) { return *designs_.at(index); }
    // The window of a design by its catalogue id; null for none.
    ui::DesignWindow* WindowOf(std::string_view design) const;
    // Null until the manual is first asked for.
    ui::ManualWindow* Manual() const { return manual_.get(); }
    // Made when the Plan menu first asks for it.
    ui::PlanWindow& Planner();

private:
    void ShowManual(const QString& section);

    std::unique_ptr<TForm1> main_;
    std::vector<std::unique_ptr<ui::DesignWindow>> designs_;
    std::unique_ptr<ui::ManualWindow> manual_;
    std::unique_ptr<ui::PlanWindow> planner_;
};

}  // namespace orvane::app
