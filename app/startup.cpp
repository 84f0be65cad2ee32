/*
 * Sets up the Qt application, then either defers to an instance already running or opens the main
 * window and enters the event loop. The process identity is set before QApplication exists, and
 * the application names are set before the lock and the window are created. When any capture
 * variable is set, diagnostic mode skips the single-instance lock. Timers then move the window
 * across the listed screens, and a later capture writes the geometry and images and can quit.
 */
#include "startup.h"

#include "platform_identity.h"
#include "single_instance.h"

#include "prefs/settings_keys.h"
#include "ui/main_window.h"
#include "ui/resources.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <memory>

namespace tolvane {

namespace {

// Returns empty both when the variable is unset and when it holds only whitespace, so callers test
// isEmpty for either case.
QString env(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

// Clears only the minimized flag, so a maximized state survives, then shows, raises and activates
// the window.
void bring_to_front(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// An index outside the screen list leaves the window where it is. Example: a 1200x800 window on a
// 1920x1080 screen at (0,0) moves to (360,140).
void move_to_screen(QWidget *window, int index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return;
    const QRect g = screens[index]->geometry();
    window->move(g.center().x() - window->width() / 2, g.center().y() - window->height() / 2);
}

// Runs from the timer after the moves; processEvents lets pending show and move events apply
// before anything is measured or grabbed.
void capture(MainWindow *window)
{
    bring_to_front(window);
    QCoreApplication::processEvents();

    const QString geo = env("TOLVANE_GEO_LOG");
    if (!geo.isEmpty()) {
        QFile file(geo);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(window->geometry_report().toUtf8());
    }
    const QString widget_grab = env("TOLVANE_WIDGET_GRAB");
    if (!widget_grab.isEmpty())
        window->grab().save(widget_grab);
    const QString screen_grab = env("TOLVANE_SCREEN_GRAB");
    // Grabs the whole screen and cuts out the window; scale converts logical geometry to the
    // pixmap's pixels. Example: a 1920-wide screen grabbed 3840 wide gives scale 2, so a frame at
    // (100,50) is cut from (200,100).
    if (!screen_grab.isEmpty()) {
        QScreen *screen = window->screen();
        if (screen) {
            const QPixmap shot = screen->grabWindow(0);
            const QRect sg = screen->geometry();
            const double scale = sg.width() > 0 ? double(shot.width()) / sg.width() : 1.0;
            const QPoint rel = window->frameGeometry().topLeft() - sg.topLeft();
            const QRect cut(int(std::lround(rel.x() * scale)), int(std::lround(rel.y() * scale)),
                            int(std::lround(window->width() * scale)),
                            int(std::lround(window->height() * scale)));
            shot.copy(cut).save(screen_grab);
        }
    }
    // Only the exact value 1 quits, which makes app.exec return.
    if (env("TOLVANE_AUTO_QUIT") == QLatin1String("1"))
        QCoreApplication::quit();
}

} // namespace

int run_application(int argc, char **argv)
{
    set_process_identity();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QLatin1StringView(SETTINGS_APPLICATION));
    QApplication::setApplicationDisplayName(QLatin1StringView(SETTINGS_APPLICATION));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QApplication::setOrganizationName(QLatin1StringView(SETTINGS_ORGANISATION));
#ifdef TOLVANE_APP_ID
    // Lets the desktop match the window to the installed entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TOLVANE_APP_ID));
#endif
    QApplication::setWindowIcon(brand_symbol_icon());

    // Any capture variable turns on diagnostic mode, which runs without the lock, so a capture run
    // neither exits early nor raises a running instance.
    const bool diagnostic = !env("TOLVANE_GEO_LOG").isEmpty() || !env("TOLVANE_SCREEN_GRAB").isEmpty() ||
                            !env("TOLVANE_WIDGET_GRAB").isEmpty();

    std::unique_ptr<SingleInstance> lock;
    if (!diagnostic) {
        lock = std::make_unique<SingleInstance>();
        // AnotherAnswered ends this start with code 0 before fonts or the window load; NoLock runs
        // on without a lock.
        if (lock->acquire() == SingleInstance::Result::AnotherAnswered)
            return 0;
    }

    load_brand_fonts();
    QApplication::setFont(application_font());

    MainWindow window;
    window.show();

    // server() is null after NoLock, so only a holder forwards raise requests to the window.
    if (lock && lock->server())
        QObject::connect(lock.get(), &SingleInstance::raiseRequested, &window,
                         [&window] { bring_to_front(&window); });

    const QString start_route = env("TOLVANE_START_ROUTE");
    if (!start_route.isEmpty())
        window.navigate(start_route);

    if (diagnostic) {
        window.raise();
        window.activateWindow();
        const QString screens = env("TOLVANE_SCREEN");
        if (!screens.isEmpty()) {
            const QStringList entries = screens.split(QLatin1Char(','));
            for (int n = 0; n < entries.size(); ++n) {
                bool ok = false;
                const int index = entries[n].trimmed().toInt(&ok);
                if (!ok)
                    continue;
                // Each entry gets its own move, 700 ms apart from 600 ms on. Example:
                // TOLVANE_SCREEN=1,0 moves to screen 1 at 600 ms and to screen 0 at 1300 ms. An
                // entry that is not a number is skipped but still uses up its slot.
                QTimer::singleShot(600 + 700 * n, &window,
                                   [&window, index] { move_to_screen(&window, index); });
            }
        }
        // Fires after the moves of the first two entries; a third entry is also due at 2000 ms,
        // and later ones come after the capture.
        QTimer::singleShot(2000, &window, [&window] { capture(&window); });
    }

    return app.exec();
}

} // namespace tolvane
