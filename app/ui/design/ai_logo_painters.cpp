/*
 * Paints one frame of eight looping logo animations with QPainter, given a moment t in [0, 1) and
 * the logo's side. paintAiLogoVariant picks the drawing helper; most helpers take their moving
 * values from the pure functions further down (laserScanProgress, edgeMarqueeTrail,
 * alloyCatchLight and the like) and scale every length by the side, with pixel minimums for thin
 * strokes. No drawing keeps state between calls, so frames can be drawn singly and in any order.
 * aiLogoSpeed and aiLogoNextTurn repeat the drawings' radii and pause times by hand: a number
 * changed in a drawing has to be changed there too.
 */
#include "ui/design/ai_logo_painters.h"

#include "ui/design/qv_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace qv {

namespace {

const QColor kGreen(0x81, 0xBB, 0x42);
const QColor kLightGreen(0x9F, 0xD0, 0x5A);
const QColor kDarkGreen(0x5F, 0x8E, 0x2F);

// Replaces the colour's alpha instead of multiplying it, so a caller that wants to fade an already
// translucent colour passes c.alphaF() times its factor. The clamp keeps computed opacities inside
// the range setAlphaF accepts.
QColor at(QColor c, double opacity)
{
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return c;
}
QColor white(double opacity) { return at(Qt::white, opacity); }

constexpr double kTau = 2 * M_PI;

// A stroke or fill whose "glow" (a Gaussian mask of deviation sigma) is approximated by soft
// copies drawn wider and fainter behind the shape.
void glowLine(QPainter &p, QPointF a, QPointF b, double width, const QColor &c, double sigma, Qt::PenCapStyle cap = Qt::RoundCap)
{
    // Widest copy first, each narrower one over it, so the opacity builds up towards the line.
    // With width 6 and sigma 2 the copies are 13.2, 10.8 and 8.4 wide, then the line itself at 6.
    for (int k = 3; k >= 1; --k) {
        QPen pen(at(c, c.alphaF() * 0.22), width + sigma * k * 1.2, Qt::SolidLine, cap);
        p.setPen(pen);
        p.drawLine(a, b);
    }
    p.setPen(QPen(at(c, c.alphaF() * 0.5), width, Qt::SolidLine, cap));
    p.drawLine(a, b);
}

// The glow is one radial gradient that ends at r + 2 sigma. With r = 0.05 s and sigma = 0.035 s it
// reaches 0.12 s, and the 80 % stop sits at 0.05 / 0.12 * 0.7 = 0.29 of that. The painter is left
// with no pen and this gradient as brush, so whatever is drawn next sets its own.
void glowDisc(QPainter &p, QPointF c, double r, const QColor &color, double sigma)
{
    const double reach = r + 2 * sigma;
    QRadialGradient g(c, reach);
    g.setColorAt(0, color);
    g.setColorAt(std::clamp(r / reach, 0.0, 1.0) * 0.7, at(color, color.alphaF() * 0.8));
    g.setColorAt(1, at(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, reach, reach);
}

// The gradient's radius (box / 2) is larger than the disc's, so the disc cuts it off before it
// turns transparent. For a star, r = 0.02 s lies at half of the 0.04 s gradient, exactly on
// midStop 0.5: the disc runs from white to green and ends in a crisp edge.
void shineDisc(QPainter &p, QPointF c, double r, double box, double greenOpacity, double midStop)
{
    QRadialGradient g(c, box / 2);
    g.setColorAt(0, Qt::white);
    g.setColorAt(midStop, at(kGreen, greenOpacity));
    g.setColorAt(1, at(kGreen, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

void dot(QPainter &p, QPointF c, double r, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, r, r);
}

QPointF polar(QPointF c, double r, double radians) { return c + QPointF(r * std::cos(radians), r * std::sin(radians)); }
double rad(double degrees) { return degrees * M_PI / 180.0; }

void laser(QPainter &p, double t, double w, double h, double s)
{
    const auto progress = laserScanProgress(t);
    if (!progress)
        return;
    const double pr = *progress;
    // Canvas y grows downward, so the line starts low at 0.9 h and climbs to 0.1 h.
    const double y = 0.9 * h + (0.1 * h - 0.9 * h) * pr;
    auto band = [&](double opacity) {
        QLinearGradient g(QPointF(0.1 * w, 0), QPointF(0.9 * w, 0));
        g.setColorAt(0, at(kGreen, 0));
        g.setColorAt(0.5, at(kGreen, opacity));
        g.setColorAt(1, at(kGreen, 0));
        return g;
    };
    const double sigma = std::max(2.0, 0.04 * s);
    p.setPen(Qt::NoPen);
    // Three bars, the tallest and faintest first: opacities 0.18, 0.28 and 0.55 for k = 2, 1, 0.
    for (int k = 2; k >= 0; --k) {
        const double grow = sigma * k;
        p.setBrush(band(0.55 / (k + 1)));
        p.drawRect(QRectF(0.1 * w, y - 0.035 * s - grow, 0.8 * w, 0.07 * s + 2 * grow));
    }
    // The pen takes the gradient as its brush, so the line fades out at both ends like the bars
    // behind it.
    QPen line(QBrush(band(0.95)), std::max(1.0, 0.012 * s));
    p.setPen(line);
    p.drawLine(QPointF(0.1 * w, y), QPointF(0.9 * w, y));
    p.setPen(Qt::NoPen);
    // A trail below the line, on the side it came from; its opacity falls from 0.22 towards 0 as
    // the line nears the top.
    p.setBrush(band(0.22 * std::clamp(1 - pr, 0.0, 1.0)));
    p.drawRect(QRectF(0.1 * w, y, 0.8 * w, 0.12 * s));
}

void edgeMarquee(QPainter &p, double t, double s)
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0.06 * s, 0.06 * s, 0.88 * s, 0.88 * s), 0.24 * s, 0.24 * s);
    p.setPen(QPen(at(kGreen, 0.08), std::max(0.6, 0.008 * s)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    const double L = outline.length();
    // A logo without size has no outline, and edgeMarqueeTrail takes a remainder by L, which must
    // not be 0.
    if (L <= 0)
        return;
    const MarqueeTrail trail = edgeMarqueeTrail(t, L);
    for (const auto &[from, to] : trail.pieces) {
        QPainterPath piece;
        // A point about every hundredth of the side, but no closer than one unit, and at least two
        // steps for a short piece. At side 100 the outline is about 311 long, the trail 56, which
        // gives some 55 steps.
        const int steps = std::max(2, int((to - from) / std::max(1.0, 0.01 * s)));
        for (int i = 0; i <= steps; ++i) {
            const double d = from + (to - from) * i / steps;
            // percentAtLength turns a distance into the path's own parameter, which is not
            // proportional to length on the rounded corners. The clamp catches rounding beyond
            // either end.
            const QPointF pt = outline.pointAtPercent(outline.percentAtLength(std::clamp(d, 0.0, L)));
            i == 0 ? piece.moveTo(pt) : piece.lineTo(pt);
        }
        // Four strokes over each other, from 0.018 s wide at opacity 0.18 to 0.009 s at 0.42, make
        // the trail brightest along its middle.
        for (int j = 0; j < 4; ++j) {
            p.setPen(QPen(at(kGreen, 0.18 + 0.08 * j), std::max(0.8, (0.018 - 0.003 * j) * s), Qt::SolidLine, Qt::RoundCap));
            p.drawPath(piece);
        }
    }
    const QPointF head = outline.pointAtPercent(outline.percentAtLength(std::clamp(trail.head, 0.0, L)));
    glowDisc(p, head, 0.07 * s, at(kGreen, 0.45), 0.05 * s);
    shineDisc(p, head, 0.032 * s, 0.12 * s, 0.95, 0.55);
    dot(p, head, 0.013 * s, Qt::white);
}

void shimmerGlint(QPainter &p, double t, double w, double h, double s)
{
    const auto centre = shimmerBandCentre(t, w, h);
    if (!centre)
        return;
    p.save();
    // Moving the origin to the centre before turning makes the canvas turn about the logo's
    // middle; shimmerBandCentre counts its x from there. After the turn by -45 degrees, growing x
    // runs from the lower left to the upper right.
    p.translate(w / 2, h / 2);
    p.rotate(-45);
    const double bandW = 2 * (w + h), bandH = 0.22 * s;
    const QRectF band(*centre - bandW / 2, -bandH / 2, bandW, bandH);
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, white(0));
    g.setColorAt(0.45, white(0.55));
    g.setColorAt(0.6, at(kGreen, 0.3));
    g.setColorAt(1, white(0));
    // Plus adds the band's light to what is already painted, so it brightens instead of covering.
    // The restore below takes this mode and the turned canvas back.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRect(band);
    p.restore();
}

void constellation(QPainter &p, double t, double s)
{
    const QPointF c(s / 2, s / 2);
    const double a = kTau * t;
    QList<QPointF> stars;
    for (int i = 0; i < 5; ++i) {
        const double theta = kTau * i / 5 + 0.04 * std::sin(0.6 * 1.37 * i + 0.7 * a);
        // The radius swings by 8 % around 0.42 s, between 0.386 s and 0.454 s; the shift of 1.37
        // per star keeps the five from moving in step.
        const double r = 0.42 * s * (1 + 0.08 * std::sin(a + 1.37 * i));
        stars << polar(c, r, theta);
    }
    // The lines come before the stars, so the stars cover the joints. Their opacity moves between
    // 0.15 and 0.25.
    p.setPen(QPen(at(kGreen, 0.15 + 0.1 * (0.5 + 0.5 * std::sin(a))), std::max(0.5, 0.005 * s)));
    for (int i = 0; i < 5; ++i)
        p.drawLine(stars[i], stars[(i + 1) % 5]);
    for (const QPointF &star : stars) {
        glowDisc(p, star, 0.05 * s, at(kGreen, 0.28), 0.035 * s);
        shineDisc(p, star, 0.02 * s, 0.08 * s, 0.9, 0.5);
        dot(p, star, 0.008 * s, Qt::white);
    }
}

void gear(QPainter &p, QPointF c, const QColor &color, int n, double ri, double ro, double phi, double depth)
{
    QPolygonF outline;
    // Four corners a tooth: two on the outer radius, two lower by depth. Twelve teeth give 48
    // corners, 7.5 degrees apart; the half step between pairs makes the slanted flanks.
    for (int k = 0; k < 4 * n; ++k) {
        const double r = (k % 4 == 0 || k % 4 == 1) ? ro : ro - depth;
        outline << polar(c, r, phi + kTau * k / (4.0 * n));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, std::max(0.7, 0.04 * ro)));
    p.drawPolygon(outline);
    p.setPen(QPen(at(color, 0.4), std::max(0.5, 0.03 * ro)));
    p.drawEllipse(c, ri, ri);
}

void gearMesh(QPainter &p, double t, double s)
{
    const QPointF c(s / 2, s / 2);
    // Both gears make whole turns in a loop, one forward and two backward, so the last frame runs
    // into the first without a jump.
    gear(p, c, at(kGreen, 0.45), 12, 0.40 * s, 0.48 * s, kTau * t, 0.035 * s);
    gear(p, c + QPointF(0.46 * s, -0.46 * s), at(kLightGreen, 0.45), 8, 0.13 * s, 0.18 * s, -2 * kTau * t, 0.02 * s);
}

void alloyWheel(QPainter &p, double t, double s)
{
    const QPointF c(s / 2, s / 2);
    // The same two radii stand in alloyCatchLight and, for side 1, in aiLogoSpeed; if they differ,
    // the light leaves its spoke's ends.
    const double R = 0.46 * 0.92 * s, hub = 0.16 * s;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(0.22), std::max(0.8, 0.018 * s)));
    p.drawEllipse(c, 0.46 * s, 0.46 * s);
    p.setPen(QPen(white(0.10), std::max(0.5, 0.008 * s)));
    p.drawEllipse(c, R, R);
    p.setPen(QPen(white(0.28), std::max(1.0, 0.022 * s), Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 5; ++k) {
        const double angle = kTau * k / 5 + kTau * t;
        p.drawLine(polar(c, hub, angle), polar(c, R, angle));
    }
    if (const auto light = alloyCatchLight(t, s)) {
        // The same angle as the spoke drawn above for this index, so the light turns with the
        // wheel while it runs outward.
        const double angle = kTau * light->spoke / 5 + kTau * t;
        const QPointF a = polar(c, light->from, angle), b = polar(c, light->to, angle);
        p.setPen(QPen(at(kLightGreen, 0.95), std::max(1.2, 0.026 * s), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a, b);
        glowLine(p, a, b, std::max(2.0, 0.06 * s), at(kGreen, 0.35), 0.018 * s);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(0.35), std::max(0.5, 0.01 * s)));
    p.drawEllipse(c, hub, hub);
}

void circuitPulse(QPainter &p, double t, double s)
{
    const QPointF c(s / 2, s / 2);
    // In sides, counted from the centre: each trace goes out from 0.35 to the edge and then along
    // it, 0.15 + 0.425 long. aiLogoSpeed uses that sum.
    const QList<QList<QPointF>> shapes = {
        {{-0.35, 0}, {-0.5, 0}, {-0.5, -0.425}},
        {{0.35, 0}, {0.5, 0}, {0.5, 0.425}},
        {{0, -0.35}, {0, -0.5}, {-0.425, -0.5}},
        {{0, 0.35}, {0, 0.5}, {0.425, 0.5}},
    };
    QList<Trace> traces;
    for (const auto &shape : shapes) {
        QList<QPointF> pts;
        for (const QPointF &pt : shape)
            pts << c + pt * s;
        traces << Trace::fromSegments(pts);
    }
    for (const Trace &trace : std::as_const(traces)) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(at(kGreen, 0.22), std::max(0.6, 0.009 * s)));
        p.drawPath(trace.path);
        for (const QPointF &pt : trace.points)
            dot(p, pt, 0.012 * s, at(kGreen, 0.30));
    }
    for (int j = 0; j < traces.size(); ++j) {
        // The pulses run a quarter of the loop apart. The remainder brings each back to its
        // trace's start: at t = 0.9 the second one is at 1.15 - 1 = 0.15.
        const auto pulse = traces[j].pointAt(std::fmod(0.25 * j + t, 1.0));
        if (!pulse)
            continue;
        glowDisc(p, *pulse, 0.045 * s, at(kGreen, 0.45), 0.03 * s);
        shineDisc(p, *pulse, 0.02 * s, 0.08 * s, 0.95, 0.5);
    }
}

void tachometer(QPainter &p, double t, double s)
{
    const QPointF c(s / 2, s / 2);
    const double R = 0.42 * s;
    const QRectF dial(c.x() - R, c.y() - R, 2 * R, 2 * R);
    const double width = std::max(1.2, 0.018 * s);
    // QPainter's angles run counter-clockwise in 1/16 degree; ours run clockwise.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(white(0.18), width, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(dial, int(-135 * 16), int(-270 * 16));
    p.setPen(QPen(at(kGreen, 0.60), width, Qt::SolidLine, Qt::RoundCap));
    // The last fifth of the dial: it starts at 135 + 0.8 * 270 = 351 degrees and spans 0.2 * 270 =
    // 54. The needle's lighter colour above v = 0.8 goes with it.
    p.drawArc(dial, int(-351 * 16), int(-54 * 16));
    for (int i = 0; i < 10; ++i) {
        // Ten ticks, 30 degrees apart. Those from i = 8 on (375 and 405 degrees) lie in the green
        // fifth and are brighter; i = 7, at 345, lies just before it.
        const double angle = rad(135 + 270.0 * i / 9);
        p.setPen(QPen(white(i >= 8 ? 0.70 : 0.35), std::max(0.8, 0.01 * s), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(polar(c, R - 0.04 * s, angle), polar(c, R - 0.008 * s, angle));
    }
    const double v = tachometerValue(t);
    const QPointF tip = polar(c, R - 0.04 * s, rad(135 + 270 * v));
    glowLine(p, c, tip, std::max(2.0, 0.05 * s), at(kGreen, 0.40), 0.02 * s);
    p.setPen(QPen(v > 0.8 ? kLightGreen : at(kGreen, 0.95), std::max(1.4, 0.02 * s), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, tip);
    // The hub goes on last to cover the needle's root.
    dot(p, c, 0.04 * s, kDarkGreen);
    dot(p, c, 0.02 * s, Qt::white);
}

} // namespace

int aiLogoPeriodMs(AiLogoVariant variant)
{
    switch (variant) {
    case AiLogoVariant::laserScan:
        return 3500;
    case AiLogoVariant::edgeMarquee:
        return 4200;
    case AiLogoVariant::shimmer:
        return 4500;
    case AiLogoVariant::constellation:
        return 10000;
    case AiLogoVariant::gearMesh:
        return 8000;
    case AiLogoVariant::alloyWheel:
        return 6000;
    case AiLogoVariant::circuitPulse:
        return 3800;
    case AiLogoVariant::tachometer:
        return 3500;
    }
    // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
    // about a variant added without a period.
    return 3500;
}

// Rests on the enum's order: a new variant has to be placed on the right side of gearMesh.
bool aiLogoDrawsBehind(AiLogoVariant variant) { return int(variant) >= int(AiLogoVariant::gearMesh); }

// Each figure follows from the drawing above, in sides per period.
double aiLogoSpeed(AiLogoVariant variant, double t)
{
    switch (variant) {
    case AiLogoVariant::laserScan: // the line crosses 0.8 of the side in 0.86 of the loop
        return t < 0.86 ? 0.8 / 0.86 : 0.0;
    case AiLogoVariant::edgeMarquee: // the head runs the rounded outline once
        // Four straight sides of 0.4 and four quarter circles of radius 0.24: 1.6 + 1.51 = 3.11
        // sides.
        return 4 * (0.88 - 2 * 0.24) + kTau * 0.24;
    case AiLogoVariant::shimmer: // the band's centre runs 1.6 (w + h) in 0.55 of the loop
        return t < 0.55 ? 1.6 * 2 / 0.55 : 0.0;
    case AiLogoVariant::constellation: // the stars' slow sway, radially and around
        // Adds the greatest radial and sideways speeds as if they came together, at the largest
        // radius, so this is an upper bound.
        return 0.42 * 1.08 * (0.08 + 0.04 * 0.7) * kTau;
    case AiLogoVariant::gearMesh: // the big gear's teeth, one turn a loop
        return kTau * 0.48;
    case AiLogoVariant::alloyWheel: { // the rim end of a spoke, with the catch-light running out along it
        const double R = 0.46 * 0.92, hub = 0.16;
        // The turn and the run along the spoke are at right angles, hence hypot. The light crosses
        // a spoke in a fifth of the loop, hence 5: hypot(2.66, 1.32) = 2.97.
        return std::hypot(kTau * R, 5 * (R - hub));
    }
    case AiLogoVariant::circuitPulse: // each pulse runs its trace once
        return 0.15 + 0.425;
    case AiLogoVariant::tachometer: { // the needle's tip over 270 degrees
        // It slows down as it rises (fastest now) and speeds up as it falls (fastest at the end).
        const double tip = 0.42 - 0.04, sweep = rad(270);
        // The slope of tachometerValue: on the rise 2 / 0.7 = 2.86 at t = 0 and 1.43 at t = 0.35.
        // It stays 0 while the needle holds, from 0.7 to 0.85.
        double dv = 0;
        if (t < 0.7)
            dv = 2 * (1 - t / 0.7) / 0.7;
        else if (t >= 0.85)
            dv = 2 / 0.15;
        return tip * sweep * dv;
    }
    }
    return 0.0;
}

double aiLogoNextTurn(AiLogoVariant variant, double t)
{
    QList<double> turns;
    switch (variant) {
    case AiLogoVariant::laserScan:
        turns = {0.86};
        break;
    case AiLogoVariant::shimmer:
        turns = {0.55};
        break;
    case AiLogoVariant::tachometer:
        turns = {0.7, 0.85};
        break;
    default:
        break;
    }
    // The turns are listed in ascending order, and a t that lies on a turn gets the one after it:
    // for the tachometer 0.7 gives 0.85, and 0.85 gives 1. Going from turn to turn therefore moves
    // forward at each step.
    for (double turn : std::as_const(turns))
        if (turn > t)
            return turn;
    return 1.0;
}

// Leaves one length fewer than there are points, which pointAt needs to reach points[i + 1]. No
// points give an empty trace with total 0, for which pointAt has no answer.
Trace Trace::fromSegments(const QList<QPointF> &points)
{
    Trace trace;
    trace.points = points;
    if (points.isEmpty())
        return trace;
    trace.path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i) {
        trace.path.lineTo(points[i]);
        const QPointF d = points[i] - points[i - 1];
        const double len = std::hypot(d.x(), d.y());
        trace.lengths << len;
        trace.total += len;
    }
    return trace;
}

std::optional<QPointF> Trace::pointAt(double u) const
{
    if (total == 0 || points.isEmpty())
        return std::nullopt;
    double d = u * total;
    // Walks the segments, taking off each length passed. With lengths 0.15 and 0.425, u = 0.5 is
    // 0.2875 along: 0.1375 is left for the second segment, 0.32 of its way.
    for (int i = 0; i < lengths.size(); ++i) {
        if (d > lengths[i]) {
            d -= lengths[i];
            continue;
        }
        const double f = lengths[i] == 0 ? 0 : d / lengths[i];
        return points[i] + (points[i + 1] - points[i]) * f;
    }
    // Rounding near u = 1 can leave a rest beyond the last segment; the end point stands for it.
    return points.last();
}

std::optional<double> laserScanProgress(double t)
{
    if (t >= 0.86)
        return std::nullopt;
    return t / 0.86;
}

std::optional<double> shimmerBandCentre(double t, double w, double h)
{
    if (t >= 0.55)
        return std::nullopt;
    // For a logo of 100 by 100 the centre runs from -160 to 160 and passes the middle at t =
    // 0.275.
    return -0.8 * (w + h) + 1.6 * (w + h) * (t / 0.55);
}

double tachometerValue(double t)
{
    if (t < 0.7) {
        // Quick at first, then easing into full: t = 0.35 gives u = 0.5 and a value of 0.75.
        const double u = 1 - t / 0.7;
        return 1 - u * u;
    }
    if (t < 0.85)
        return 1;
    // The fall starts slowly and gets faster: 0.75 at t = 0.925, and 0 at the loop's end, where
    // the next rise begins.
    const double u = (t - 0.85) / 0.15;
    return 1 - u * u;
}

MarqueeTrail edgeMarqueeTrail(double t, double L)
{
    MarqueeTrail trail;
    trail.head = std::fmod(t * L, L);
    const double start = trail.head - 0.18 * L;
    // The trail is 0.18 L long and may reach back over the outline's start. With L = 100 and t =
    // 0.1 the head is at 10 and the start at -8, so the pieces are 92 to 100 and 0 to 10; at t =
    // 0.5 it is the single piece 32 to 50.
    if (start < 0)
        trail.pieces = {{start + L, L}, {0, trail.head}};
    else
        trail.pieces = {{start, trail.head}};
    return trail;
}

std::optional<CatchLight> alloyCatchLight(double t, double s)
{
    const double R = 0.46 * 0.92 * s, hub = 0.16 * s;
    // The light takes the five spokes in turn, a fifth of the loop each: t = 0.5 gives 2.5, so
    // spoke 2, halfway out. Its tail follows 0.15 of the spoke's run behind, here at 0.35.
    const double turns = 5 * t;
    CatchLight light;
    light.spoke = int(std::floor(std::fmod(turns, 5.0)));
    const double u = std::fmod(turns, 1.0);
    light.from = hub + (R - hub) * std::max(u - 0.15, 0.0);
    light.to = hub + (R - hub) * std::min(u, 1.0);
    // At the start of each spoke u is 0 and both ends lie on the hub.
    if (light.to <= light.from)
        return std::nullopt;
    return light;
}

void paintAiLogoVariant(QPainter &p, AiLogoVariant variant, double t, double size)
{
    // The helpers change pen, brush and hints freely; save and restore give the caller its painter
    // back as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size, h = size, s = size;
    switch (variant) {
    case AiLogoVariant::laserScan:
        laser(p, t, w, h, s);
        break;
    case AiLogoVariant::edgeMarquee:
        edgeMarquee(p, t, s);
        break;
    case AiLogoVariant::shimmer:
        shimmerGlint(p, t, w, h, s);
        break;
    case AiLogoVariant::constellation:
        constellation(p, t, s);
        break;
    case AiLogoVariant::gearMesh:
        gearMesh(p, t, s);
        break;
    case AiLogoVariant::alloyWheel:
        alloyWheel(p, t, s);
        break;
    case AiLogoVariant::circuitPulse:
        circuitPulse(p, t, s);
        break;
    case AiLogoVariant::tachometer:
        tachometer(p, t, s);
        break;
    }
    p.restore();
}

} // namespace qv
