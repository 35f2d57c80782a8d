/*
 * Shows a Markdown manual in a text browser and lets the reader jump to a section or search the
 * text. The constructor loads the text, builds the find bar and then watches the browser's
 * viewport; from then on a resize of the viewport runs FitImages. ShowSection and Find both work
 * by moving the browser's text cursor, so a search goes on from the section last shown. Locate
 * only yields a path and needs no window.
 */
#include "ui/manual_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>
#include <vector>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/look.h"

namespace orvane::ui {

ManualWindow::ManualWindow(const QString& path, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ManualWindow"));
    setWindowTitle(QStringLiteral("Orvane Manual"));
    // Centred, and within a screen smaller than its usual size.
    resize(720, 640);
    // At most nine tenths of the available area, taken before the centring, which uses the size:
    // on an area of 700 by 600 the window becomes 630 by 540.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
        resize(size().boundedTo(screen->availableGeometry().size() * 9 / 10));
    CentreOnScreen(this);

    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("ManualText"));
    text_->setOpenExternalLinks(true);
    // Fitting the images to the width changes the text: no history is kept
    // of changes to a text nobody edits.
    text_->document()->setUndoRedoEnabled(false);
    // The manual is always longer than the window: a scroll bar that came
    // and went would change the width the images are fitted to.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFileInfo file(path);
    // Kept as an absolute path, so that FitImages still finds the images if the program's working
    // directory changes.
    folder_ = file.absolutePath();
    text_->setSearchPaths({file.absolutePath()});
    text_->document()->setBaseUrl(QUrl::fromLocalFile(file.absolutePath() + QLatin1Char('/')));
    QFile markdown(path);
    if (markdown.open(QIODevice::ReadOnly | QIODevice::Text))
        text_->setMarkdown(QString::fromUtf8(markdown.readAll()));
    else
        text_->setPlainText(
            QStringLiteral("The manual could not be read from %1: %2.").arg(path, markdown.errorString()));

    findBar_ = new QWidget(this);
    findBar_->setObjectName(QStringLiteral("FindBar"));
    auto* row = new QHBoxLayout(findBar_);
    row->setContentsMargins(6, 0, 6, 4);
    findText_ = new QLineEdit(findBar_);
    findText_->setObjectName(QStringLiteral("FindText"));
    findText_->setPlaceholderText(QStringLiteral("Find in the manual"));
    findText_->setClearButtonEnabled(true);
    auto* previous = new QPushButton(QStringLiteral("Previous"), findBar_);
    auto* next = new QPushButton(QStringLiteral("Next"), findBar_);
    findStatus_ = new QLabel(findBar_);
    findStatus_->setObjectName(QStringLiteral("FindStatus"));
    row->addWidget(findText_, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(findStatus_);
    connect(findText_, &QLineEdit::returnPressed, this, [this] { Find(false); });
    connect(next, &QPushButton::clicked, this, [this] { Find(false); });
    connect(previous, &QPushButton::clicked, this, [this] { Find(true); });
    findBar_->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(text_, 1);
    column->addWidget(findBar_);

    auto* find = new QAction(QStringLiteral("Find"), this);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(find, &QAction::triggered, this, [this] {
        findBar_->show();
        findText_->setFocus();
        // With the former search selected, typing replaces it.
        findText_->selectAll();
    });
    auto* hide = new QAction(QStringLiteral("Close find bar"), this);
    hide->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(hide, &QAction::triggered, findBar_, &QWidget::hide);
    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, &QWidget::close);
    addActions({find, hide, close});
    // The viewport is watched rather than the window: its width leaves out the scroll bar and is
    // what the images must fit.
    text_->viewport()->installEventFilter(this);
}

bool ManualWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == text_->viewport() && event->type() == QEvent::Resize)
        FitImages();
    // The base class lets the event through, so the viewport still handles its resize after the
    // images are fitted.
    return QWidget::eventFilter(watched, event);
}

// With a viewport 708 wide and a margin of 4 the room is 700: an image of 1000 by 500 becomes 700
// by 350, while one of 300 by 200 keeps its size. Each pass starts from the size in the image
// file, not from the one set last, so images grow again when the window widens.
void ManualWindow::FitImages()
{
    QTextDocument* document = text_->document();
    const qreal room = text_->viewport()->width() - 2 * document->documentMargin();
    if (room <= 0)
        return;
    // Found first and changed after, so that no change moves what is still to be found.
    struct Image {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Image> images;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextFragment fragment = piece.fragment();
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (image.isValid())
                images.push_back({fragment.position(), fragment.length(), image});
        }
    }
    QTextCursor cursor(document);
    for (Image& image : images) {
        // The size is empty for a file that is missing or not readable as an image; such an image
        // keeps the format it has.
        const QSize natural = QImageReader(QDir(folder_).filePath(image.format.name())).size();
        if (natural.isEmpty())
            continue;
        const qreal width = std::min<qreal>(natural.width(), room);
        // An image that already has its width is left alone, which spares the document a needless
        // change and layout.
        if (image.format.width() == width)
            continue;
        image.format.setWidth(width);
        image.format.setHeight(natural.height() * width / natural.width());
        // Setting the anchor at the start and moving only the position to the end selects the
        // image's own characters, so the format reaches nothing beside them.
        cursor.setPosition(image.position);
        cursor.setPosition(image.position + image.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(image.format);
    }
}

void ManualWindow::ShowSection(const QString& section)
{
    const QString opening = section + QStringLiteral(" (");
    QTextCursor cursor(text_->document());
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        const QString heading = block.text();
        // "Options" finds "options" and "Options (menu)", but not "Options menu" or a body
        // paragraph. The first such heading wins.
        if (block.blockFormat().headingLevel() > 0 &&
            (heading.compare(section, Qt::CaseInsensitive) == 0 || heading.startsWith(opening, Qt::CaseInsensitive))) {
            cursor.setPosition(block.position());
            break;
        }
    }
    // Shown before the scrolling, because the heading's place depends on the text's width and the
    // fitted images, which showing the window can still change.
    show();
    raise();
    activateWindow();
    // The heading at the top of the view, not merely somewhere in it.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
    // From the bottom, the view scrolls up only as far as it must, which leaves the heading at its
    // upper edge; coming from above it would stop at the lower edge.
    text_->setTextCursor(cursor);
    text_->ensureCursorVisible();
}

// The search starts at the browser's cursor and a hit moves that cursor, so repeated calls step
// through the matches. Letter case does not matter, as no flag asks for it.
void ManualWindow::Find(bool backwards)
{
    const QString wanted = findText_->text();
    if (wanted.isEmpty())
        return;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = text_->find(wanted, flags);
    if (!found) {
        // Round from the other end.
        QTextCursor cursor(text_->document());
        // A lone match that is already selected is found again this way, and does not count as
        // "Not found".
        cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        text_->setTextCursor(cursor);
        found = text_->find(wanted, flags);
    }
    findStatus_->setText(found ? QString() : QStringLiteral("Not found"));
}

QString ManualWindow::Locate()
{
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral(ORVANE_MANUAL_FROM_PROGRAM "/manual.md"));
    if (QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    // Returned without a check that it exists; if it cannot be opened, the constructor shows the
    // reason in place of the text.
    return QStringLiteral(ORVANE_SOURCE_MANUAL);
}

}  // namespace orvane::ui
