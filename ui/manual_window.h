// The user manual, rendered from its Markdown text, with a find bar.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;

namespace orvane::ui {

class ManualWindow : public QWidget {
    Q_OBJECT

public:
    // Reads the manual at `path`; its images are looked up beside it.
    explicit ManualWindow(const QString& path, QWidget* parent = nullptr);

    // Shows the manual at the heading that is `section`, or that starts with
    // `section` and an opening bracket (case aside); at the top when no
    // heading is such.
    void ShowSection(const QString& section);

    // The installed manual, or the source tree's in a build that is not installed.
    static QString Locate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Find(bool backwards);
    // The images as wide as they are drawn, or as the text is, whichever is less.
    void FitImages();

    QTextBrowser* text_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findText_ = nullptr;
    QLabel* findStatus_ = nullptr;
    QString folder_;  // of the manual, where its images are
};

}  // namespace orvane::ui
