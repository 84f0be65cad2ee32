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
    if (_allow_wheel) {
        QScrollArea::wheelEvent(event);
        return;
    }
    event->ignore();
}

bool StaticPageArea::viewportEvent(QEvent *event)
{
    // The viewport hands its wheel events to the scroll area first; ignoring
    // them here lets Qt pass them on to the parent widget.
    if (event->type() == QEvent::Wheel && !_allow_wheel) {
        event->ignore();
        return false;
    }
    return QScrollArea::viewportEvent(event);
}

BasePage::BasePage(const PageContext &context, QWidget *parent) : QWidget(parent), _context(context)
{
    setObjectName(QStringLiteral("page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _scroll = new StaticPageArea(this);
    _scroll->setObjectName(QStringLiteral("pageScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(_scroll);

    _canvas = new QWidget;
    _canvas->setObjectName(QStringLiteral("pageCanvas"));
    _body = new QVBoxLayout(_canvas);
    _body->setContentsMargins(18, 14, 18, 14);
    _body->setSpacing(10);
    _scroll->setWidget(_canvas);
}

void BasePage::fit_canvas_to_viewport()
{
    const QSize size = _scroll->viewport()->size();
    if (size.width() <= 0 || size.height() <= 0)
        return;
    _canvas->setMinimumSize(0, 0);
    _canvas->resize(size);
}

void BasePage::retranslate()
{
    apply_translation(_context.language_manager, this);
}

void BasePage::attach_palette(const Palette &palette)
{
    _palette = palette;
    on_palette();
}

} // namespace tolvane
