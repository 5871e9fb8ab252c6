#pragma once

#include <QList>
#include <QPainterPath>
#include <QPair>
#include <QPointF>

#include <optional>

class QPainter;

namespace qv {

// The animated logo's eight drawings, in order (the index is the position).
enum class AiLogoVariant {
    laserScan,
    edgeMarquee,
    shimmer,
    constellation,
    gearMesh,
    alloyWheel,
    circuitPulse,
    tachometer,
};

// One loop of the variant's animation, in milliseconds.
int aiLogoPeriodMs(AiLogoVariant variant);
// Whether the drawing lies behind the logo image (gearMesh to tachometer) or over it.
bool aiLogoDrawsBehind(AiLogoVariant variant);
// How fast the variant's drawing moves from t in [0, 1) up to its next turn of pace: the
// greatest speed of its fastest point, in sides of the logo per period; 0 while it stands still
// (the laser's and the shimmer's pauses, the tachometer's hold).
double aiLogoSpeed(AiLogoVariant variant, double t);
// The first t after t where the drawing's pace turns (a pause begins or ends); 1 (the loop's
// end) when none comes before it.
double aiLogoNextTurn(AiLogoVariant variant, double t);

// A polyline (circuit traces): its path, points, segment lengths and total length.
struct Trace
{
    QPainterPath path;
    QList<QPointF> points;
    QList<double> lengths;
    double total = 0;

    // From at least two points.
    static Trace fromSegments(const QList<QPointF> &points);
    // The point at fraction u of the total length; none when the total length is 0.
    std::optional<QPointF> pointAt(double u) const;
};

// Pure parts of the drawings, for t in [0, 1) and a logo of side s:
// laserScan: the line's progress p = t / 0.86, none from t = 0.86 on (the pause).
std::optional<double> laserScanProgress(double t);
// shimmer: the band's centre x in the turned canvas, none from t = 0.55 on.
std::optional<double> shimmerBandCentre(double t, double w, double h);
// tachometer: the needle value v (0 to 1).
double tachometerValue(double t);
// edgeMarquee: the head's distance along an outline of length L, and the trail's pieces as
// (from, to) distances: one piece, or two that meet at the outline's start.
struct MarqueeTrail
{
    double head = 0;
    QList<QPair<double, double>> pieces;
};
MarqueeTrail edgeMarqueeTrail(double t, double L);
// alloyWheel: the catch-light's spoke and its radii (from, to); none when it has no length.
struct CatchLight
{
    int spoke = 0;
    double from = 0, to = 0;
};
std::optional<CatchLight> alloyCatchLight(double t, double s);

// Paints the variant's drawing for t on a square canvas of side size (no logo image).
void paintAiLogoVariant(QPainter &p, AiLogoVariant variant, double t, double size);

} // namespace qv
