/*
 * Formats the diagnostic geometry dump as plain lines. The window contributes one header line.
 * Each descendant widget of the page contributes one line, and any widget that is not a label or
 * button is given empty text. Widgets come from a recursive child search, so nested widgets are
 * listed too.
 */
#include "ui/geometry_report.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace tolvane {

namespace {

// Cuts to 40 characters before escaping, so the escaped text can be longer than 40. Backslashes
// are escaped first so the backslashes added for quotes and line feeds are not doubled. For
// example, it's becomes 'it\'s'.
QString quoted(const QString &text)
{
    QString cut = text.left(40);
    cut.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    cut.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    cut.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('\'') + cut + QLatin1Char('\'');
}

} // namespace

QString geometry_report(const QWidget *window, const QWidget *page)
{
    QStringList lines;
    lines << QStringLiteral("dpr=%1 window=%2x%3")
                 .arg(QString::number(window->devicePixelRatioF()), QString::number(window->width()),
                      QString::number(window->height()));
    if (!page)
        return lines.join(QLatin1Char('\n'));
    // findChildren searches recursively, so every descendant is listed, not only direct children.
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        QString text;
        if (auto *label = qobject_cast<const QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<const QAbstractButton *>(w))
            text = button->text();
        // Assumes the page lies inside the window, so the offset is in window coordinates.
        const QPoint pos = w->mapTo(window, QPoint(0, 0));
        lines
            << QStringLiteral("%1#%2 text=%3 x=%4 y=%5 w=%6 h=%7 visible=%8")
                   .arg(QString::fromLatin1(w->metaObject()->className()).remove(QStringLiteral("tolvane::")),
                        w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName(), quoted(text),
                        QString::number(pos.x()), QString::number(pos.y()), QString::number(w->width()),
                        QString::number(w->height()),
                        w->isVisible() ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvane
