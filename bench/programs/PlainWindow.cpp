// A minimal Qt Widgets program: one window, nothing else linked. The startup bench's baseline.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(480, 320);
    window.show();
    return application.exec();
}
