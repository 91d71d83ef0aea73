// Shows a main window on the offscreen platform and quits from the event loop.
// Exit code 0 when the window was shown, 1 otherwise.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Windows smoke test"));
    window.setCentralWidget(new QLabel(QString(u"Окно открыто")));
    window.resize(320, 200);
    window.show();

    QTimer::singleShot(0, &app, [&] {
        const bool shown = window.isVisible() && window.windowHandle() != nullptr;
        std::printf("platform=%s shown=%s style=%s\n", qPrintable(QGuiApplication::platformName()),
                    shown ? "yes" : "no", qPrintable(QApplication::style()->name()));
        std::fflush(stdout);
        app.exit(shown ? 0 : 1);
    });
    return app.exec();
}
