#include "ui/pages/base.h"

#include "text/i18n.h"
#include "text/units.h"
#include "ui/translation_pass.h"

#include <QEvent>
#include <QWheelEvent>

#include <algorithm>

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
    // Called on every refresh: touching the canvas when it already fits
    // would lay out and repaint the whole page each time. A canvas whose
    // layout needs more than the viewport keeps that (the area clips it, as
    // it would itself): squeezing it below would only have the area enlarge
    // it again at its next layout, a resize back and forth on every refresh.
    if (_canvas->minimumSize() != QSize(0, 0))
        _canvas->setMinimumSize(0, 0);
    // The area's own rule: at least the minimum size, and for a layout with
    // height-for-width items at least the height it asks for this width.
    QSize fitted = size.expandedTo(_canvas->minimumSizeHint());
    if (_canvas->hasHeightForWidth())
        fitted.setHeight(std::max(fitted.height(), _canvas->heightForWidth(fitted.width())));
    if (_canvas->size() != fitted)
        _canvas->resize(fitted);
}

QString BasePage::interface_language() const
{
    if (LanguageManager *manager = language_manager())
        return manager->language();
    if (const UnitFormatter *fmt = units() ? units() : formatter())
        return normalized_language(fmt->language());
    return QString::fromLatin1(LANGUAGE_TR);
}

QString BasePage::number_text(double value, int decimals, bool with_sign) const
{
    return format_number(value, decimals, interface_language(), with_sign);
}

QString BasePage::percent_text(double value, int decimals) const
{
    return format_percent(value, decimals, interface_language());
}

QString BasePage::measure_text(double value, int decimals, const QString &unit, bool with_sign) const
{
    return format_measure(value, decimals, unit, interface_language(), with_sign);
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
