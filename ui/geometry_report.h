#pragma once

// The diagnostics dump of the window's geometry: the window's size and
// device-pixel ratio, then one line per widget of the page showing.

#include <QString>

class QWidget;

namespace tolvane {

// "dpr=<ratio> window=<w>x<h>", then for every descendant of `page` (in Qt's
// child order) its class, object name (or "-"), text cut to 40 characters
// as a single-quoted literal, position in `window` coordinates, size and
// visibility; lines joined by a line feed, no final one. Only the first
// line without a page.
QString geometry_report(const QWidget *window, const QWidget *page);

} // namespace tolvane
