#include "ui/pages/base.h"

#include "text/i18n.h"
#include "ui/translation_pass.h"

#include <QEvent>
#include <QWheelEvent>

namespace tolvane {

StaticPageArea::StaticPageArea(QWidget *parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void StaticPageArea::wheelEvent(QWheelEvent *event)
{
    if (allow_wheel) {
        QScrollArea::wheelEvent(event);
        return;
    }
    event->ignore();
}

bool StaticPageArea::viewportEvent(QEvent *event)
{
    // The viewport hands its wheel events to the scroll area first; ignoring
    // them here lets Qt pass them on to the parent widget.
    if (event->type() == QEvent::Wheel && !allow_wheel) {
        event->ignore();
        return false;
    }
    return QScrollArea::viewportEvent(event);
}

BasePage::BasePage(DeviceService *service_, QWidget *parent) : QWidget(parent), service(service_)
{
    setObjectName(QStringLiteral("page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll = new StaticPageArea(this);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("pageCanvas"));
    body = new QVBoxLayout(canvas);
    body->setContentsMargins(18, 14, 18, 14);
    body->setSpacing(10);
    scroll->setWidget(canvas);
}

void BasePage::fit_canvas_to_viewport()
{
    const QSize size = scroll->viewport()->size();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    canvas->setMinimumSize(0, 0);
    canvas->resize(size);
}

void BasePage::retranslate()
{
    if (language_manager)
        apply_translation(language_manager, this);
}

void BasePage::attach_palette(const Palette &palette)
{
    palette_dict = palette;
    on_palette();
}

} // namespace tolvane
