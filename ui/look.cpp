/*
 * Gives windows their fonts, places them within a screen and shrinks text to the room it has.
 * ReportFont measures fonts with EqualAdvances and takes the first whose report characters line
 * up. ShowFitted starts a label again from its parent's font and leaves the shrinking to FitText,
 * which asks Fits after each step. Sizes are read from the widgets as they stand, so a label needs
 * its layout size before its text is fitted.
 */
#include "ui/look.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace orvane::ui {
namespace {

constexpr qreal kSmallestPointSize = 6.0;
constexpr qreal kReportPointSize = 8.0;

// Families whose glyphs all have one advance, tried in this order when the
// system's fixed font is not such: fontconfig does not mark every one of
// them as fixed pitch (Noto Sans Mono), so their advances decide.
const char* const kMonospacedFamilies[] = {
    "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Ubuntu Mono", "Cousine",
    "Source Code Pro",  "Hack",           "Fira Mono",       "Menlo",       "Consolas",
    "Courier New",      "Nimbus Mono PS", "FreeMono",
};

bool Fits(const QWidget* widget, QSize room)
{
    // A wrapping label takes the width it is given and grows downwards, so its height decides;
    // other widgets are judged by width alone.
    if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && label->wordWrap())
        return label->heightForWidth(room.width()) <= room.height();
    return widget->sizeHint().width() <= room.width();
}

}  // namespace

QFont WindowFont(qreal pointSize)
{
    QFont font = QGuiApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    return font;
}

bool EqualAdvances(const QFont& font, const QString& characters)
{
    if (characters.isEmpty())
        return false;
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(characters.front());
    // Compared exactly, without a tolerance: a small difference per character would add up along a
    // row.
    for (const QChar c : characters) {
        if (metrics.horizontalAdvance(c) != first)
            return false;
    }
    return first > 0;
}

QFont ReportFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(kReportPointSize);
    if (EqualAdvances(font, kReportCharacters))
        return font;
    for (const char* family : kMonospacedFamilies) {
        const QString name = QString::fromLatin1(family);
        if (!QFontDatabase::hasFamily(name))
            continue;
        QFont candidate(name);
        candidate.setStyleHint(QFont::Monospace);
        candidate.setPointSizeF(kReportPointSize);
        // A family that is present only through a substitute is another font.
        if (QFontInfo(candidate).family() == name && EqualAdvances(candidate, kReportCharacters))
            return candidate;
    }
    // No listed family qualified either, so the system's fixed font is returned although its
    // advances differ.
    return font;
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
}

void KeepOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect available = screen->availableGeometry();
    // The minimum size is applied last and so wins, even over a screen that is smaller.
    const QSize size = window->size().boundedTo(available.size()).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // right() is left + width - 1, so a window as wide as a screen from 0 to 1919 gives -1 as its
    // upper limit; std::max raises that to 0, since std::clamp needs its limits in order.
    const int x = std::clamp(window->x(), available.left(), std::max(available.left(), available.right() - size.width()));
    const int y = std::clamp(window->y(), available.top(), std::max(available.top(), available.bottom() - size.height()));
    window->move(x, y);
}

void FitText(QWidget* widget, QSize room)
{
    QFont font = widget->font();
    // A size of 9.0 goes to 8.5, 8.0 and so on, to 6.0 at the least. A font sized in pixels
    // reports a point size of -1 and is left alone.
    while (!Fits(widget, room) && font.pointSizeF() - 0.5 >= kSmallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        widget->setFont(font);
    }
}

void ShowFitted(QLabel* label, const QString& text)
{
    label->setText(text);
    // FitText only shrinks, so without this a short text would keep the small font that a long one
    // before it needed.
    label->setFont(label->parentWidget() != nullptr ? label->parentWidget()->font() : QGuiApplication::font());
    FitText(label, label->size());
    label->setToolTip(Fits(label, label->size()) ? QString() : text);
}

}  // namespace orvane::ui
