// orvane: the windowed program.
#include <QApplication>

#include "app/windows.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    orvane::app::Windows windows;
    windows.ShowMainWindow();
    return QApplication::exec();
}
