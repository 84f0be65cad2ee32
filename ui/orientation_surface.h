#pragma once

// What the sensors page needs of a 3-D orientation view. The OpenGL view
// implements it; so does a plain stand-in for displays without OpenGL (the
// offscreen platform of the page tests), so the page never depends on a GL
// context to be built, refreshed or tested.

#include "ui/theme.h"

#include <QString>

class QWidget;

namespace tolvane {

class OrientationSurface {
public:
    virtual ~OrientationSurface() = default;

    // The widget to put on the page's stage.
    virtual QWidget *surface_widget() = 0;
    // New target attitude in degrees.
    virtual void set_angles(double roll, double pitch, double yaw) = 0;
    virtual void reset_view() = 0;
    virtual void fit_view() = 0;
    virtual void set_background_key(const QString &key) = 0;
    // The edges covered by the page's overlays, in pixels.
    virtual void set_content_margins(int left, int top, int right, int bottom) = 0;
    virtual void attach_palette(const Palette &palette) = 0;
};

} // namespace tolvane
