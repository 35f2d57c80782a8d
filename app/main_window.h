// TForm1, the main window: the designs' buttons under their groups'
// headings, as their catalogue entries place them, a menu of every design,
// and Open Table, which opens a table in its design's window.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/dialogs.h"

class QMenu;
class QMenuBar;

namespace orvane::app {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    TForm1();

    // The area below the menu bar that holds the controls.
    QWidget* ClientArea() const { return client_; }

    // The About box's text: the version, the methods and the libraries' licences.
    static QString AboutText();

    // Each design's button shows its window (the one of the object name its
    // catalogue entry gives), and the Designs menu every one of them; a
    // window already shown keeps its place in the stacking order.
    void Offer(const std::vector<QWidget*>& designWindows);

    // Replaceable, so that tests never block on a dialog: the table's file,
    // and the design (an index into the captions given; -1 cancelled) for a
    // table never run before.
    void SetFileChooser(ui::FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetDesignChooser(std::function<int(QWidget*, const QStringList&)> chooser)
    {
        chooseDesign_ = std::move(chooser);
    }
    // File > Open Table.
    void OpenTable();

signals:
    // Closing the main window ends the program.
    void Closed();
    // The manual's link or the Help menu's Manual.
    void ManualWanted();
    // The Plan menu's Plan an Experiment.
    void PlanWanted();
    // Open Table chose a file and its design (a catalogue id).
    void TableWanted(const QString& file, const QString& design);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus(QMenuBar* bar);

    QWidget* client_ = nullptr;
    QMenu* designs_ = nullptr;
    ui::FileChooser chooseFile_;
    std::function<int(QWidget*, const QStringList&)> chooseDesign_;
};

}  // namespace orvane::app
