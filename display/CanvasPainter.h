#pragma once

class Canvas;
class QPainter;

// Draws the layers of a Canvas: the picture (through the digital zoom, or the dewarped view),
// the stream's overlay string, the zones, the status text, the time band and the pan-tilt-zoom
// marks. Reads the widget's state; writes back only where the picture landed (the widget's
// image rectangle, the zoom's painted rectangles, the native driver's dead zone). What to
// draw when, and what to report, stays with the widget.
class CanvasPainter
{
public:
    explicit CanvasPainter(Canvas& canvas);

    void draw_image(QPainter& painter);
    void draw_overlay(QPainter& painter);
    void draw_overlay_string(QPainter& painter);
    void draw_zone_shapes(QPainter& painter);
    void draw_status_text(QPainter& painter);
    // The snapshot's caption band over the picture.
    void draw_snapshot_time(QPainter& painter, int width);
    void draw_ptz_status(QPainter& painter);
    void draw_ptz_centre_mark(QPainter& painter);
    void draw_ptz_gesture(QPainter& painter);

private:
    Canvas& canvas;
};
