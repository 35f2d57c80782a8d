#include "app/windows.h"

#include <QCoreApplication>
#include <stdexcept>
#include <string>

namespace orvane::app {

Windows::Windows() : main_(std::make_unique<TForm1>())
{
    std::vector<QWidget*> offered;
    for (const ui::WindowFrame& frame : ui::DesignWindowFrames()) {
        const DesignInfo* design = FindDesign(frame.design);
        if (design == nullptr)
            throw std::logic_error("no design " + std::string(frame.design) + " in the catalogue");
        designs_.push_back(std::make_unique<ui::DesignWindow>(*design, frame));
        offered.push_back(designs_.back().get());
        QObject::connect(designs_.back().get(), &ui::DesignWindow::ManualWanted,
                         [this](const QString& section) { ShowManual(section); });
        // A recent file opens in the window of the design it was run as.
        QObject::connect(designs_.back().get(), &ui::DesignWindow::RecentElsewhere,
                         [this](const std::string& id, const QString& file, const std::vector<std::int32_t>& sizes) {
                             if (ui::DesignWindow* window = WindowOf(id)) {
                                 window->show();
                                 window->raise();
                                 window->activateWindow();
                                 window->OpenRecent(file, sizes);
                             }
                         });
    }
    main_->Offer(offered);
    QObject::connect(main_.get(), &TForm1::Closed, QCoreApplication::instance(), &QCoreApplication::quit);
    QObject::connect(main_.get(), &TForm1::ManualWanted, [this] { ShowManual(QString()); });
    QObject::connect(main_.get(), &TForm1::TableWanted, [this](const QString& file, const QString& design) {
        if (ui::DesignWindow* window = WindowOf(design.toStdString())) {
            window->show();
            window->raise();
            window->activateWindow();
            window->OpenDataFile(file);
        }
    });
    QObject::connect(main_.get(), &TForm1::PlanWanted, [this] {
        Planner().show();
        Planner().raise();
        Planner().activateWindow();
    });
}

ui::PlanWindow& Windows::Planner()
{
    if (planner_ == nullptr) {
        planner_ = std::make_unique<ui::PlanWindow>();
        // A filled-in book runs in its design's window, as a table opened there does.
        // The window remembers the book among its Recent Files.
        planner_->SetAnalyser([this](const std::string& design, const import::ImportedTable& table) {
            if (ui::DesignWindow* window = WindowOf(design)) {
                window->show();
                window->raise();
                window->RunWithTable(table);
            }
        });
    }
    return *planner_;
}

ui::DesignWindow* Windows::WindowOf(std::string_view design) const
{
    for (const auto& window : designs_) {
        if (window->Design().id == design)
            return window.get();
    }
    return nullptr;
}

Windows::~Windows() = default;

void Windows::ShowManual(const QString& section)
{
    if (manual_ == nullptr)
        manual_ = std::make_unique<ui::ManualWindow>(ui::ManualWindow::Locate());
    manual_->ShowSection(section);
}

void Windows::ShowMainWindow()
{
    main_->show();
}

}  // namespace orvane::app
