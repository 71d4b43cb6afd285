// The yardstick for start-up time: a minimal Qt Widgets program with one main window and a menu.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("baseline"));
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Exit"), &app,
                                                                  &QApplication::quit);
    window.resize(400, 300);
    window.show();
    return app.exec();
}
