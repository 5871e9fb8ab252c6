#pragma once

#include "data/local/latest_query.h"
#include "data/update/update_info.h"
#include "ui/shell/shell_glyphs.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QTimer;
class QVariantAnimation;

namespace qv {

class SyncService;
class UpdateService;

// The age of a time as a short Portuguese text on the application's clock: "agora" below a
// minute (and for a time in the future), then "há 5m", "há 3h", "há 2d" (whole units, cut).
QString humanLast(const QDateTime &time);

// An 11 px icon in a colour, 5 px, and a text in 11 px grey; only the icon carries the colour.
class StatusChip : public QWidget
{
    Q_OBJECT

public:
    StatusChip(Glyph glyph, const QColor &color, const QString &text, QWidget *parent = nullptr);
    void set(Glyph glyph, const QColor &color, const QString &text);
    Glyph glyph() const { return m_icon->glyph(); }
    QColor color() const { return m_icon->color(); }
    QString text() const;

private:
    GlyphView *m_icon;
    QLabel *m_text;
};

// The amber pill "Update <latest>" shown while a newer version exists; a click runs the
// manual update check with the chip as its context.
class UpdateStatusChip : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateStatusChip(QWidget *parent = nullptr);
    void setInfo(const UpdateInfo &info);
    QString text() const { return m_text; }
    void click();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_text;
    int m_textWidth = 0; // measured once per text
    QVariantAnimation *m_hover;
};

// The 28 px strip at the bottom of the main window: connection, local counts, the last
// synchronisation, print readiness, the available update, the language and the version.
// Counts follow every change of the synchronisation status; while a count runs, changes in
// between ask for one more count after it (one in flight, one queued), started at least
// kCountGapMs after the one before. While the copy's indexes are built the counts are the
// ones the service knows; a count started before those came is dropped when it answers.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRepaintMs = 60000;
    // Least time between the starts of two counts (a queued count waits for it).
    static constexpr int kCountGapMs = 500;

    explicit StatusBar(QWidget *parent = nullptr);

    StatusChip *connectedChip() const { return m_connected; }
    StatusChip *partsChip() const { return m_parts; }
    StatusChip *vehiclesChip() const { return m_vehicles; }
    StatusChip *syncChip() const { return m_sync; }
    StatusChip *printerChip() const { return m_printer; }
    UpdateStatusChip *updateChip() const { return m_update; }
    QLabel *localeLabel() const { return m_locale; }
    QLabel *versionLabel() const { return m_version; }
    qint64 partsCount() const { return m_partsCount; }
    qint64 vehiclesCount() const { return m_vehiclesCount; }
    // False until the copy's rows were counted (a copy not open yet is not counted as empty).
    bool countsKnown() const { return m_countsKnown; }
    // Counts run so far (each a pair of queries).
    int countsRun() const { return m_countsRun; }
    bool isCounting() const { return m_counting; }

    // Redraws every item from the current state (the timer, the status and the result do).
    void refresh();
    // Counts the local copy again, or asks for one more count after the one running.
    void requestCount();

private:
    static QCoro::Task<void> countLoop(QPointer<StatusBar> self);

    QPointer<SyncService> m_syncService;
    QPointer<UpdateService> m_updateService;
    StatusChip *m_connected;
    StatusChip *m_parts;
    StatusChip *m_vehicles;
    StatusChip *m_sync;
    StatusChip *m_printer;
    UpdateStatusChip *m_update;
    QWidget *m_updateGap;
    QLabel *m_locale;
    QLabel *m_version;
    QTimer *m_timer;
    qint64 m_partsCount = 0;
    qint64 m_vehiclesCount = 0;
    bool m_countsKnown = false;
    bool m_counting = false;
    bool m_countAgain = false;
    int m_countsRun = 0;
    QElapsedTimer m_lastCount;
    LatestQuery m_latest; // a count answers only while no newer counts were shown
};

} // namespace qv
