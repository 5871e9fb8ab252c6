#pragma once

#include "ui/design/ai_logo_frames.h"
#include "ui/design/ai_logo_painters.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace qv {

class QvLoopClock;

// The run's hero variant: drawn uniformly at its first use from laserScan, tachometer, gearMesh
// and alloyWheel, then fixed until the process ends.
AiLogoVariant sessionHeroLogoVariant();
// The four variants the draw chooses from, in order.
QList<AiLogoVariant> sessionHeroCandidates();
// The variant for a draw of index (0 to 3) from the candidates (the draw itself is random).
AiLogoVariant sessionHeroFromDraw(int index);
// Tests: forget the run's variant (the next use draws again, with draw when given).
void resetSessionHeroLogoVariantForTests(int (*draw)() = nullptr);

// The animated round logo: the white round logo image (70 % of the square, centred) with the
// variant's looping drawing behind it or over it. Each logo has its own animation, started
// when first shown; a new variant restarts it at 0 with the new period. It runs only while the
// logo is on screen (not hidden, its window neither minimised nor unexposed) and paints a frame
// only when the drawing has moved by about a pixel (none during a pause), at most 25 a second;
// a larger logo's frames are rendered on a thread of Qt's pool and laid over what lies beneath
// when their time comes. Those of a loop are kept (when the loop's frames, one for each 25th of
// a second, fit in 4 MiB): the ones it lacks are rendered in one task when it is shown, so from
// then on no frame is rendered again; else each frame is rendered ahead of its time. A small
// logo keeps the frames it draws in place likewise. They are the application's
// (AiLogoFrames), so a logo like one shown before (a screen built again on each visit) shows
// the frames already rendered. The logo image is scaled once for each size and pixel ratio.
// A frame repaints the logo alone: what lies beneath it (the widgets under it, not those over
// it) is kept as a picture, taken again when the logo is repainted for anything other than its
// own frame, when one of those widgets has repainted since, or when the logo has moved or its
// window changed size. Under a graphics effect the widgets
// beneath are repainted with each frame, as the effect needs. A frame is an update() of the
// logo's own rectangle: the window's backing store always holds the frame last shown, so
// whatever uncovers the logo (a menu, a tooltip, another window) shows it as it is now.
class AiLogo : public QWidget
{
    Q_OBJECT

public:
    explicit AiLogo(double size, std::optional<AiLogoVariant> variant = std::nullopt, QWidget *parent = nullptr,
                    const QString &plateAsset = QStringLiteral(":/assets/logos/qv-round-white.png"));
    ~AiLogo() override;

    AiLogoVariant resolvedVariant() const;
    void setVariant(std::optional<AiLogoVariant> variant);
    void setLogoSize(double size);
    double logoSize() const { return m_size; }
    bool isAnimating() const;
    int periodMs() const;
    double t() const;
    bool plateLoaded() const { return !m_plate.isNull(); }
    // How often the logo image was scaled for painting (once for each size and pixel ratio).
    int plateScalings() const { return m_plateScalings; }
    // How many frames this logo had rendered on the pool.
    int framesRenderedAhead() const { return m_renderedAhead; }

    QSize sizeHint() const override;

    // Renders the logo at t into an image of side size (tests and screenshots).
    QImage renderAt(double t) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a frame shows: the logo at a size, pixel ratio, variant and t.
    struct FrameKey
    {
        double size = 0;
        qreal dpr = 0;
        AiLogoVariant variant = AiLogoVariant::laserScan;
        double t = 0;
    };
    struct AheadFrame;

    // The logo image drawn into a transparent square of the logo's side at a pixel ratio, as
    // the painting draws it.
    const QImage &scaledPlate(qreal dpr);
    // How long the picture at t may stand: until the drawing's fastest point has moved one
    // device pixel, or to the end of a pause.
    double frameMs(double t) const;
    // Whether a frame shows the logo as it is now (t aside).
    bool fits(const FrameKey &key, qreal dpr) const;
    void nextFrame();
    // The frame for now over p: the one rendered ahead when it fits, else drawn in place at t.
    void paintFrame(QPainter &p, qreal dpr, double t);
    // Whether the picture beneath is the one for where the logo stands now.
    bool beneathHolds(qreal dpr) const;
    void renderAhead(AiLogoVariant variant, qreal dpr);
    // The frames the kept loop still lacks, rendered on the pool into its rendering.
    void renderLoop(qreal dpr);
    // One frame on a transparent square, with the scaled logo image (any thread).
    static QImage renderFrame(const FrameKey &key, const QImage &plate);
    // The loop's frames kept, one for each slot of the frame grid; none when they would not fit.
    int loopSlots(qreal dpr) const;
    int slotAt(double t) const;
    // Whether the logo can paint what lies beneath it itself (no graphics effect on the way up).
    bool paintsBeneath() const;
    // What lies beneath the logo, from the window down, as it is painted now.
    QImage renderBeneath(qreal dpr);

    double m_size;
    std::optional<AiLogoVariant> m_variant;
    QString m_plateAsset;
    QImage m_plate;
    QImage m_scaled;
    double m_scaledSize = 0;
    qreal m_scaledDpr = 0;
    int m_plateScalings = 0;
    QvLoopClock *m_clock;
    std::shared_ptr<AheadFrame> m_ahead; // the next frame, rendered on the pool
    QImage m_shown;                      // the frame rendered for now
    FrameKey m_shownFor;
    std::shared_ptr<AiLogoFrames::Loop> m_loop; // the loop's frames rendered so far, by slot
    int m_renderedAhead = 0;
    bool m_ownFrame = false;            // the coming paint is the logo's own frame
    QImage m_beneath;                   // what lies beneath, while the logo paints it
    QPoint m_beneathAt;                 // the logo's place in its window when it was taken
    QSize m_beneathWindow;              // and the window's size
    QList<QPointer<QWidget>> m_watched; // the widgets it was taken from
};

} // namespace qv
