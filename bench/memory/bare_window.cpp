// The floor of the memory measurement: an empty window of the application's
// default size, drawn with OpenGL (a bare QOpenGLWindow that clears itself,
// on the same driver the 3-D view gets) or, with --raster, painted by the
// processor. Prints READY once drawn (see memory_ready.h).
//   memory_report bare_window [--raster]

#include "memory_ready.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <cstring>
#include <memory>

namespace {

constexpr QSize SIZE(1134, 702);

class GlWindow : public QOpenGLWindow {
protected:
    void paintGL() override
    {
        QOpenGLFunctions *gl = context()->functions();
        gl->glClearColor(0.2f, 0.25f, 0.3f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
};

class RasterWindow : public QWindow {
public:
    RasterWindow() : _store(this) {}

protected:
    void exposeEvent(QExposeEvent *) override
    {
        if (!isExposed())
            return;
        _store.resize(size());
        const QRect all(QPoint(0, 0), size());
        _store.beginPaint(all);
        {
            QPainter painter(_store.paintDevice());
            painter.fillRect(all, QColor(0x33, 0x40, 0x4d));
        }
        _store.endPaint();
        _store.flush(all);
    }

private:
    QBackingStore _store;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool raster = argc > 1 && std::strcmp(argv[1], "--raster") == 0;
    std::unique_ptr<QWindow> window;
    if (raster)
        window = std::make_unique<RasterWindow>();
    else
        window = std::make_unique<GlWindow>();
    window->resize(SIZE);
    window->show();
    // Two seconds to draw and settle, as the tour waits on each page.
    QTimer::singleShot(2000, &app, [] { tolvane::memory_bench::announce_ready(); });
    return app.exec();
}
