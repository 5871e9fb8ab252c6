#pragma once

#include "ui/design/ai_logo_painters.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace qv {

// The run's hero variant: drawn uniformly at its first use from laserScan, tachometer, gearMesh
// and alloyWheel, then fixed until the process ends.
AiLogoVariant sessionHeroLogoVariant();
// The four variants the draw chooses from, in order.
QList<AiLogoVariant> sessionHeroCandidates();
// The variant for a draw of index (0 to 3) from the candidates (the draw itself is random).
AiLogoVariant sessionHeroFromDraw(int index);
// Tests: forget the run's variant (the next use draws again, with draw when given).
void resetSessionHeroLogoVariantForTests(std::function<int()> draw = {});

// The animated round logo: the white round logo image (70 % of the square, centred) with the
// variant's looping drawing behind it or over it. Each logo has its own animation, started
// when first shown; a new variant restarts it at 0 with the new period.
class AiLogo : public QWidget
{
    Q_OBJECT

public:
    explicit AiLogo(double size, std::optional<AiLogoVariant> variant = std::nullopt, QWidget *parent = nullptr,
                    const QString &plateAsset = QStringLiteral(":/assets/logos/qv-round-white.png"));

    AiLogoVariant resolvedVariant() const;
    void setVariant(std::optional<AiLogoVariant> variant);
    void setLogoSize(double size);
    double logoSize() const { return m_size; }
    bool isAnimating() const;
    int periodMs() const;
    double t() const;
    bool plateLoaded() const { return !m_plate.isNull(); }

    QSize sizeHint() const override;

    // Renders the logo at t into an image of side size (tests and screenshots).
    QImage renderAt(double t) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void paintLogo(QPainter &p, double t) const;

    double m_size;
    std::optional<AiLogoVariant> m_variant;
    QImage m_plate;
    QVariantAnimation *m_t;
    double m_lastPainted = -1;
};

} // namespace qv
