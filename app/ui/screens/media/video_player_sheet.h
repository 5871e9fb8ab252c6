#pragma once

#include "ui/screens/media/media_viewer.h"
#include "ui/screens/media/video_controller.h"

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QSlider;

namespace qv {

class FlatIconButton;
class RoundIcon;

// The control row of a player: play/pause, position, seek slider, duration, volume. It follows
// the player's state on every change.
class VideoControls : public QWidget
{
    Q_OBJECT

public:
    explicit VideoControls(VideoController *player, QWidget *parent = nullptr);
    // Minutes (not wrapped at 60, at least two digits) ":" seconds: 00:05, 75:03.
    static QString fmt(qint64 ms);

    FlatIconButton *playButton() const { return m_play; }
    FlatIconButton *volumeButton() const { return m_volume; }
    QSlider *slider() const { return m_slider; }
    QString positionText() const { return m_position->text(); }
    QString durationText() const { return m_duration->text(); }
    void sync();

private:
    QPointer<VideoController> m_player;
    FlatIconButton *m_play, *m_volume;
    QLabel *m_position, *m_duration;
    QSlider *m_slider;
};

// The frames of the current player, drawn to fill the widget (sized at the video's ratio).
class VideoSurface : public QWidget
{
    Q_OBJECT

public:
    explicit VideoSurface(VideoController *player, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<VideoController> m_player;
};

// The full-window player of a part's network videos over the screen that opened it: the video
// with its controls (or the progress indicator, or the failure), close button, counter and
// arrows; Left, Right, Escape and Space on key-down. Only http and https addresses are played,
// each fetched by the application into a file of its own that goes with its player.
class VideoPlayerSheet : public MediaViewer
{
    Q_OBJECT

public:
    static constexpr int defaultLoadLimitMs = 20000;
    static constexpr int maxPlayerWidth = 1100;

    VideoPlayerSheet(QStringList urls, int index, QWidget *parent = nullptr);
    ~VideoPlayerSheet() override;

    // Pushes a player on the navigator of from (not opaque, 300 ms fades).
    static VideoPlayerSheet *open(QWidget *from, const QStringList &urls, int index);
    // How long a video's fetch may wait for its answer or its next bytes before it fails.
    static void setLoadLimitMs(int ms) { s_loadLimitMs = ms; }
    static int loadLimitMs() { return s_loadLimitMs; }

    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    VideoController *controller() const { return m_controller; }
    QWidget *playerArea() const { return m_area; }
    VideoControls *controls() const { return m_controls; }

    void switchTo(int j);

Q_SIGNALS:
    // A load ended (the player is current, or the failure shows).
    void loadSettled();

protected:
    void step(int delta) override;
    void placeContent() override;
    // Space plays or pauses.
    bool otherKey(QKeyEvent *event) override;
    // The first video loads.
    void firstShown() override;
    // The sound stops now: the page still fades out for a moment.
    void closing() override;

private:
    QCoro::Task<void> load(int p);
    void fail(const QString &text);
    void showProgress(qint64 received, qint64 expected);
    void buildPlayer();
    void releaseAll();

    static inline int s_loadLimitMs = defaultLoadLimitMs;

    QPointer<VideoController> m_controller;
    QPointer<VideoController> m_pending;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_loadSeq = 0;
    QWidget *m_area;
    QPointer<VideoControls> m_controls;
    QPointer<VideoSurface> m_surface;
    QPointer<QLabel> m_progress;
};

} // namespace qv
