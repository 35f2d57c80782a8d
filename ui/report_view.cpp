#include "ui/report_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace orvane::ui {
namespace {

// A line's length in the UTF-16 units its QString holds: one for each
// character, two for a character beyond the basic plane.
qsizetype Utf16Length(const std::string& line)
{
    qsizetype length = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        length += (byte & 0xC0) != 0x80;
        length += byte >= 0xF0;
    }
    return length;
}

int ClampedInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

}  // namespace

ReportView::ReportView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    Fit();
}

void ReportView::Show(std::vector<std::string> lines)
{
    lines_ = std::move(lines);
    widest_ = 0;
    // A line has no more UTF-16 units than bytes: only a line longer in bytes
    // than the widest so far needs counting.
    for (const std::string& line : lines_) {
        if (static_cast<qsizetype>(line.size()) > widest_)
            widest_ = std::max(widest_, Utf16Length(line));
    }
    anchor_ = cursor_ = {};
    Fit();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    emit Changed();
}

void ReportView::Clear()
{
    if (lines_.empty())
        return;
    Show({});
}

QString ReportView::LineText(std::int64_t line) const
{
    const std::string& text = lines_[static_cast<std::size_t>(line)];
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ReportView::SelectedText() const
{
    const auto [from, to] = std::minmax(anchor_, cursor_);
    QString text;
    for (std::int64_t line = from.line; line <= to.line && line < static_cast<std::int64_t>(lines_.size()); ++line) {
        const QString whole = LineText(line);
        const qsizetype start = line == from.line ? std::min(from.column, whole.size()) : 0;
        const qsizetype end = line == to.line ? std::min(to.column, whole.size()) : whole.size();
        if (line > from.line)
            text += QLatin1Char('\n');
        text += whole.mid(start, std::max<qsizetype>(end - start, 0));
    }
    return text;
}

void ReportView::SelectAll()
{
    if (lines_.empty())
        return;
    anchor_ = {};
    cursor_ = {static_cast<std::int64_t>(lines_.size()) - 1, Utf16Length(lines_.back())};
    viewport()->update();
}

void ReportView::CopySelection() const
{
    if (anchor_ != cursor_)
        QApplication::clipboard()->setText(SelectedText());
}

int ReportView::LineHeight() const
{
    return std::max(fontMetrics().lineSpacing(), 1);
}

int ReportView::CharWidth() const
{
    return std::max(fontMetrics().horizontalAdvance(QLatin1Char('0')), 1);
}

// The scroll bars: the vertical one in lines, the horizontal one in pixels.
void ReportView::Fit()
{
    const int rows = std::max(viewport()->height() / LineHeight(), 1);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, ClampedInt(static_cast<std::int64_t>(lines_.size()) - rows));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, ClampedInt(static_cast<std::int64_t>(widest_) * CharWidth() + 2 * CharWidth() -
                                       viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(CharWidth());
}

ReportView::Place ReportView::PlaceAt(QPoint point) const
{
    if (lines_.empty())
        return {};
    const std::int64_t line = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(verticalScrollBar()->value()) + point.y() / LineHeight(), 0,
        static_cast<std::int64_t>(lines_.size()) - 1);
    const std::int64_t x = static_cast<std::int64_t>(horizontalScrollBar()->value()) + point.x() - CharWidth();
    const qsizetype column = static_cast<qsizetype>(std::max<std::int64_t>((x + CharWidth() / 2) / CharWidth(), 0));
    return {line, std::min(column, Utf16Length(lines_[static_cast<std::size_t>(line)]))};
}

// Only the lines in sight, and of each only the columns in sight.
void ReportView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int height = LineHeight();
    const int width = CharWidth();
    const int left = width - horizontalScrollBar()->value();  // where column 0 stands
    const qsizetype firstColumn = std::max(-left, 0) / width;
    const qsizetype columns = viewport()->width() / width + 2;
    const int ascent = fontMetrics().ascent();
    const auto [from, to] = std::minmax(anchor_, cursor_);
    const QPalette& colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    const std::int64_t first = verticalScrollBar()->value();
    for (std::int64_t line = first; line < static_cast<std::int64_t>(lines_.size()); ++line) {
        const int top = static_cast<int>(line - first) * height;
        if (top > viewport()->height())
            break;
        const QString text = LineText(line);
        if (from != to && line >= from.line && line <= to.line) {
            const qsizetype start = line == from.line ? from.column : 0;
            // A selection that goes on to the next line takes this line's end with it.
            const qsizetype end = line == to.line ? to.column : text.size() + 1;
            painter.fillRect(QRect(left + static_cast<int>(std::min<qsizetype>(start, INT_MAX / width)) * width,
                                   top, static_cast<int>(std::min<qsizetype>(end - start, INT_MAX / width)) * width,
                                   height),
                             colours.color(QPalette::Highlight));
        }
        if (firstColumn < text.size())
            painter.drawText(left + static_cast<int>(firstColumn) * width, top + ascent,
                             text.mid(firstColumn, columns));
    }
}

void ReportView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Fit();
}

void ReportView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        Fit();
}

void ReportView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (event->key() == Qt::Key_Home && event->modifiers() & Qt::ControlModifier) {
        verticalScrollBar()->setValue(0);
    } else if (event->key() == Qt::Key_End && event->modifiers() & Qt::ControlModifier) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ReportView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    cursor_ = PlaceAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = cursor_;
    viewport()->update();
}

// Dragging beyond the view scrolls it.
void ReportView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (at.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (at.x() < 0)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.x() > viewport()->width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    cursor_ = PlaceAt(at);
    viewport()->update();
}

// A double click selects the line.
void ReportView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lines_.empty())
        return;
    const Place at = PlaceAt(event->position().toPoint());
    anchor_ = {at.line, 0};
    cursor_ = {at.line, Utf16Length(lines_[static_cast<std::size_t>(at.line)])};
    viewport()->update();
}

void ReportView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("&Copy"), this, &ReportView::CopySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(anchor_ != cursor_);
    QAction* all = menu.addAction(QStringLiteral("Select &All"), this, &ReportView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.empty());
    menu.exec(event->globalPos());
}

}  // namespace orvane::ui
