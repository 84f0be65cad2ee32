#pragma once

// Placement of the event labels of a chart in lanes: horizontal rows of
// the plot, from the top down. Each label stands over its event's x and
// takes the first lane where it touches no label already placed and no
// marked point of the curve (the obstacles), preferring lanes where it does
// not cover the curve either. A label that finds no such lane is not placed
// (the chart keeps its marker and names it elsewhere) rather than drawn over
// another. Pure geometry; no painting.

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

namespace tolvane::chart {

struct EventLabelRequest {
    double x = 0.0;      // the event's x, over which the label is centred
    double width = 0.0;  // the label's box
    double height = 0.0; // the label's box
};

struct LaneLayout {
    double gap = 4.0;         // between two lanes, and around placed labels
    double top_margin = 4.0;  // from the plot's top to the first lane
    double side_margin = 2.0; // labels stay this far inside the plot
};

struct EventLabelPlacement {
    std::optional<QRectF> box; // absent: no free place in any lane
    int lane = -1;
};

// Places `labels` in order (a label placed earlier keeps its place). The
// obstacles are rectangles no label may touch: the curve's marked points and
// the captions drawn on the plot. `curve` is the drawn curve as a polyline
// sorted by x; a lane where the label would cover it is taken only when no
// lane is free of it.
QList<EventLabelPlacement> place_event_labels(const QList<EventLabelRequest> &labels, const QRectF &plot,
                                              const QList<QRectF> &obstacles,
                                              const QList<QPointF> &curve = {},
                                              const LaneLayout &layout = {});

// Whether the segment a-b passes through the rectangle.
bool segment_hits_rect(const QPointF &a, const QPointF &b, const QRectF &r);

} // namespace tolvane::chart
