// Shows a main window on the offscreen platform and quits from the event loop.
// Exit code 0 when the window was shown on the platform named by QT_QPA_PLATFORM
// (if set), 1 otherwise.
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
    window.setCentralWidget(new QLabel(QString::fromUtf16(u"Окно открыто")));
    window.resize(320, 200);
    window.show();

    QTimer::singleShot(0, &app, [&] {
        const bool shown = window.isVisible() && window.windowHandle() != nullptr;
        // The platform plugin asked for (wine-run.sh asks for offscreen) must be the one in use.
        const QString wanted = qEnvironmentVariable("QT_QPA_PLATFORM");
        const bool platformOk = wanted.isEmpty() || wanted == QGuiApplication::platformName();
        std::printf("platform=%s shown=%s style=%s\n", qPrintable(QGuiApplication::platformName()),
                    shown ? "yes" : "no", qPrintable(QApplication::style()->name()));
        std::fflush(stdout);
        app.exit(shown && platformOk ? 0 : 1);
    });
    return app.exec();
}
