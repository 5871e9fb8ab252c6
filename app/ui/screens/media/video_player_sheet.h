#pragma once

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
// arrows; Left, Right, Escape and Space on key-down. Only http and https addresses are played.
class VideoPlayerSheet : public QWidget
{
    Q_OBJECT

public:
    static constexpr int defaultLoadLimitMs = 20000;
    static constexpr int maxPlayerWidth = 1100;

    VideoPlayerSheet(QStringList urls, int index, QWidget *parent = nullptr);
    ~VideoPlayerSheet() override;

    // Pushes a player on the navigator of from (not opaque, 300 ms fades).
    static VideoPlayerSheet *open(QWidget *from, const QStringList &urls, int index);
    // How long a load may take to reach loaded media before it fails.
    static void setLoadLimitMs(int ms) { s_loadLimitMs = ms; }
    static int loadLimitMs() { return s_loadLimitMs; }

    int current() const { return m_i; }
    int count() const { return int(m_urls.size()); }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    VideoController *controller() const { return m_controller; }
    QString counterText() const;
    RoundIcon *closeButton() const { return m_close; }
    RoundIcon *leftArrow() const { return m_left; }
    RoundIcon *rightArrow() const { return m_right; }
    QWidget *playerArea() const { return m_area; }
    VideoControls *controls() const { return m_controls; }
    bool isClosed() const { return m_closed; }

    void switchTo(int j);
    void dismiss();

Q_SIGNALS:
    // A load ended (the player is current, or the failure shows).
    void loadSettled();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> load(int p);
    void fail(const QString &text);
    void buildPlayer();
    void redraw();
    void placeControls();
    void releaseAll();

    static inline int s_loadLimitMs = defaultLoadLimitMs;

    QStringList m_urls;
    int m_i;
    QPointer<VideoController> m_controller;
    QPointer<VideoController> m_pending;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_loadSeq = 0;
    bool m_started = false;
    bool m_closed = false;
    QWidget *m_area;
    QPointer<VideoControls> m_controls;
    QPointer<VideoSurface> m_surface;
    RoundIcon *m_close, *m_left, *m_right;
    QLabel *m_counter;
};

} // namespace qv
