#pragma once

#include <QDateTime>
#include <QWidget>

class QLabel;
class QTimer;

namespace qv {

class StatsPanel;
class FeatureCard;

// The first screen of the main window: a large clock with the date, the feature cards that
// open the main screens, the live counters and a greeting. It only reads.
class DashboardView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kClockMs = 30000;

    explicit DashboardView(QWidget *parent = nullptr);

    QDateTime now() const { return m_now; }
    // One clock tick (the timer's work).
    void tick();
    StatsPanel *statsPanel() const { return m_stats; }
    QList<FeatureCard *> featureCards() const { return m_cards; }
    QLabel *clockLabel() const { return m_clock; }
    QLabel *dateLabel() const { return m_date; }
    QLabel *greetingLabel() const { return m_greeting; }
    QTimer *clockTimer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void draw();

    QDateTime m_now;
    QTimer *m_timer;
    QLabel *m_clock;
    QLabel *m_date;
    QLabel *m_greeting;
    StatsPanel *m_stats;
    QList<FeatureCard *> m_cards;
};

} // namespace qv
