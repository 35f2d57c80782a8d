// The report as a window shows it: the lines the run kept, of which only
// those in sight are drawn, so that a report of any length costs the window
// little more than its own bytes and shows at once. Fixed pitch, scrolled
// both ways, with text selected by mouse or keys and copied.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::ui {

class ReportView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ReportView(QWidget* parent = nullptr);

    // Shows `lines` from the top, none selected.
    void Show(std::vector<std::string> lines);
    void Clear();
    const std::vector<std::string>& Lines() const { return lines_; }
    bool IsEmpty() const { return lines_.empty(); }

    // Lines joined by line feeds, as the clipboard takes them.
    QString SelectedText() const;
    void SelectAll();
    void CopySelection() const;

signals:
    // The lines shown were replaced or cleared.
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A place between characters: a line and a column in UTF-16 units of its text.
    struct Place {
        std::int64_t line = 0;
        qsizetype column = 0;
        auto operator<=>(const Place&) const = default;
    };

    QString LineText(std::int64_t line) const;
    Place PlaceAt(QPoint point) const;
    void Fit();
    int LineHeight() const;
    int CharWidth() const;

    std::vector<std::string> lines_;
    qsizetype widest_ = 0;  // columns of the longest line
    Place anchor_, cursor_;  // the selection runs between them
};

}  // namespace orvane::ui
