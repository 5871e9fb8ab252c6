/*
 * Plays a list of network videos in a full-window page, one address at a time. A load checks the
 * address, lets a VideoController fetch it, then makes that controller current and starts it. The
 * area in the middle is rebuilt from m_loading, m_error and m_controller, so these are set before
 * buildPlayer() runs. Loads wait in coroutines and can overlap or outlast the sheet, so each takes
 * a number from m_loadSeq and compares it after the wait. m_pending holds the controller still
 * fetching, m_controller the one that plays.
 */
#include "ui/screens/media/video_player_sheet.h"

#include "i18n/app_translations.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_loop_clock.h"
#include "ui/screens/media/round_icon.h"
#include "ui/screens/media/video_controller.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace qv {

namespace {

const QColor kAccent(0x81, 0xBB, 0x42);
const QColor kErrorRed(0xEF, 0x44, 0x44);
// Added below the picture's height when the video box is sized.
constexpr int kControlsHeight = 44;
// Kept free on each side of the box, so placeContent() takes it off twice per direction.
constexpr int kMargin = 24;

// The player area swallows its taps: a tap on the video does nothing.
class PlayerArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // A mouse event that is not accepted goes on to the parent widget, here the viewer around the
    // video.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

// A turning arc in the accent colour while a video loads: a turn in 0.9 s, only while on screen.
class LoadingIndicator : public QWidget
{
public:
    explicit LoadingIndicator(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("qv_video_loading"));
        setFixedSize(48, 48);
        // A frame each pixel the arc's ends move along its circle (36 across).
        m_turn = new QvLoopClock(this, kTurnMs, [this](double) { return kTurnMs / (M_PI * 36 * devicePixelRatioF()); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(kAccent, 4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, and negative ones run clockwise: a phase
        // of 0.25 starts the three-quarter arc at -1440, a quarter turn on. The inset of 6 leaves
        // room for the 4 wide pen.
        p.drawArc(QRectF(6, 6, 36, 36), int(-360 * 16 * m_turn->phase()), 270 * 16);
    }

private:
    static constexpr int kTurnMs = 900;
    QvLoopClock *m_turn;
};

// One media icon painted over a fixed square of px by px.
class IconView : public QWidget
{
public:
    IconView(MediaIcon icon, QColor color, int px, QWidget *parent) : QWidget(parent), m_icon(icon), m_color(color)
    {
        setFixedSize(px, px);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintMediaIcon(p, m_icon, QRectF(rect()), m_color);
    }

private:
    MediaIcon m_icon;
    QColor m_color;
};

// A checked address to play, or the reason it is refused. Only the web's own schemes: the
// addresses come from the platform, and a player would also open local files and devices.
QString checkAddress(const QString &text, QUrl *url)
{
    // Surrounding blanks are dropped first, since strict parsing does not correct a malformed
    // address. *url is written only when all checks pass, and an empty result means accepted.
    const QUrl parsed(text.trimmed(), QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !parsed.isValid())
        return QStringLiteral("Endereço de vídeo inválido");
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return QStringLiteral("Endereço de vídeo não suportado (%1)")
            .arg(scheme.isEmpty() ? QStringLiteral("sem esquema") : scheme);
    // An address such as "http:/clip.mp4" has a scheme and a path but no host to ask.
    if (parsed.host().isEmpty())
        return QStringLiteral("Endereço de vídeo inválido");
    *url = parsed;
    return QString();
}

} // namespace

// ---- VideoControls ----

QString VideoControls::fmt(qint64 ms)
{
    // A negative time counts as 0 and part seconds are cut: 4503900 ms gives 4503 s, shown as
    // 75:03.
    const qint64 secs = qMax<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(secs / 60, 2, 10, QLatin1Char('0')).arg(secs % 60, 2, 10, QLatin1Char('0'));
}

// A null player is allowed: the row then shows the values of a default VideoState and its buttons
// do nothing.
VideoControls::VideoControls(VideoController *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("qv_video_controls"));
    setFixedHeight(kControlsHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    m_play = new FlatIconButton(MediaIcon::play, 22, this);
    m_play->setObjectName(QStringLiteral("qv_video_play"));
    m_position = new PlainLabel(fmt(0), this);
    m_duration = new PlainLabel(fmt(0), this);
    for (QLabel *l : {m_position, m_duration})
        l->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: transparent;"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("qv_video_slider"));
    // With the focus the slider would take Left and Right for itself, and the viewer uses them to
    // change video.
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 3px; background: rgba(255,255,255,61); border-radius: 1px; }"
        "QSlider::sub-page:horizontal { background: #81BB42; border-radius: 1px; }"
        "QSlider::add-page:horizontal { background: rgba(255,255,255,61); border-radius: 1px; }"
        "QSlider::handle:horizontal { background: #81BB42; width: 12px; height: 12px; margin: -5px 0; border-radius: 6px; }"));
    m_volume = new FlatIconButton(MediaIcon::volumeUp, 20, this);
    m_volume->setObjectName(QStringLiteral("qv_video_volume"));
    row->addWidget(m_play);
    row->addWidget(m_position);
    row->addWidget(m_slider, 1);
    row->addWidget(m_duration);
    row->addWidget(m_volume);

    connect(m_play, &QAbstractButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->value().playing)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_volume, &QAbstractButton::clicked, this, [this] {
        // A toggle between silence and full volume: 0.4 goes to 0, and the next click goes to 1.0.
        if (m_player)
            m_player->setVolume(m_player->value().volume != 0 ? 0.0 : 1.0);
    });
    // sliderMoved comes from the user's drag and not from setValue(), so the updates made by
    // sync() do not seek. The value is in milliseconds because the range is the duration.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->seekTo(value);
    });
    if (player)
        connect(player, &VideoController::changed, this, &VideoControls::sync);
    sync();
}

void VideoControls::sync()
{
    const VideoState s = m_player ? m_player->value() : VideoState();
    m_play->setIcon(s.playing ? MediaIcon::pause : MediaIcon::play);
    m_position->setText(fmt(s.position));
    m_duration->setText(fmt(s.duration));
    // The slider works in int, so a longer duration is capped at the largest one. A duration of 0
    // still gets the range 0 to 1.
    const int top = int(qBound<qint64>(qint64(1), s.duration, qint64(std::numeric_limits<int>::max())));
    m_slider->setRange(0, top);
    // While the user holds the handle it stays under the pointer; the playing position would
    // otherwise pull it back on each change.
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(qBound<qint64>(qint64(0), s.position, qMax<qint64>(0, s.duration))));
    const bool muted = s.volume == 0;
    m_volume->setIcon(muted ? MediaIcon::volumeOff : MediaIcon::volumeUp);
    m_volume->setToolTip(muted ? QStringLiteral("Activar som") : QStringLiteral("Silenciar"));
}

// ---- VideoSurface ----

VideoSurface::VideoSurface(VideoController *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("qv_video_surface"));
    // Qt no longer clears the background before painting, so paintEvent() must cover the whole
    // widget itself, which its black fill does even without a frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (player)
        connect(player, &VideoController::frameChanged, this, qOverload<>(&QWidget::update));
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_player)
        return;
    QVideoFrame frame = m_player->frame();
    if (!frame.isValid())
        return;
    const QImage image = frame.toImage();
    if (image.isNull())
        return;
    // The largest box of the image's ratio that fits, centred: 1920x1080 in a widget of 800x600
    // becomes 800x450 with 75 of black above and below.
    QRectF box(QPointF(0, 0), QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatio));
    box.moveCenter(QRectF(rect()).center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, image);
}

// ---- VideoPlayerSheet ----

VideoPlayerSheet::VideoPlayerSheet(QStringList urls, int index, QWidget *parent)
    : MediaViewer(QStringLiteral("qv_video_sheet"), std::move(urls), index, parent)
{
    m_area = new PlayerArea(this);
    m_area->setObjectName(QStringLiteral("qv_video_area"));
    // Needs m_area. m_loading starts true, so the first view is the progress indicator, before any
    // load has begun.
    buildPlayer();
    redraw();
}

VideoPlayerSheet::~VideoPlayerSheet()
{
    // A load still waiting resumes here, sees the sheet closed and lets its player go.
    m_closed = true;
    // The QPointer held by a waiting load is not yet null at this point, so m_closed is what tells
    // it to stop.
    releaseAll();
}

VideoPlayerSheet *VideoPlayerSheet::open(QWidget *from, const QStringList &urls, int index)
{
    return push<VideoPlayerSheet>(from, urls, index);
}

// Fetches the video at index p and makes it current, or shows why it could not. After the co_await
// nothing of the sheet may be touched until self has been checked.
QCoro::Task<void> VideoPlayerSheet::load(int p)
{
    QPointer<VideoPlayerSheet> self(this);
    // Taken before the overtaken player is released: if that wakes the older load at once, it
    // already finds its number out of date.
    const quint64 seq = ++m_loadSeq;
    m_loading = true;
    m_error.reset();
    buildPlayer();
    // A load still waiting is overtaken by this one: its player goes now.
    if (VideoController *overtaken = m_pending) {
        m_pending = nullptr;
        overtaken->release();
        overtaken->deleteLater();
    }
    QUrl url;
    // value() gives an empty text for an index outside the list, which is then refused as an
    // invalid address.
    const QString refusal = checkAddress(m_urls.value(p), &url);
    if (!refusal.isEmpty()) {
        consoleLine(QStringLiteral("video"), QStringLiteral("not played: %1").arg(refusal));
        fail(refusal);
        co_return;
    }
    auto *player = new VideoController(url, this);
    // Lets a later load or releaseAll() reach this player while it is still fetching.
    m_pending = player;
    // Reports of an overtaken or ended load are dropped. The old label can live on for a moment
    // without a parent, and showing it then would open it as a window.
    connect(player, &VideoController::fetchProgressed, this, [this, seq](qint64 received, qint64 expected) {
        if (seq == m_loadSeq && m_loading)
            showProgress(received, expected);
    });
    // The player is a child of the sheet and can also be deleted by a later load, so it is tested
    // through this pointer after the wait.
    QPointer<VideoController> guard(player);
    const int limit = s_loadLimitMs;
    const QString failure = co_await player->initialize(limit);
    if (!self)
        co_return;
    const bool current = !m_closed && seq == m_loadSeq;
    if (!current) {
        // Closed meanwhile, or overtaken by a later load.
        if (guard) {
            guard->release();
            guard->deleteLater();
        }
        co_return;
    }
    // Cleared only by the load that is still current; in an overtaken one m_pending may already be
    // the later load's player.
    m_pending = nullptr;
    if (!failure.isEmpty() || !guard) {
        consoleLine(QStringLiteral("video"), QStringLiteral("load failed: %1").arg(failure));
        if (guard) {
            guard->release();
            guard->deleteLater();
        }
        fail(failure);
        co_return;
    }
    player->play();
    // The earlier player stays current through the whole fetch. It is released after buildPlayer()
    // has replaced the surface and controls that were bound to it.
    VideoController *previous = m_controller;
    m_controller = player;
    m_loading = false;
    buildPlayer();
    if (previous) {
        previous->release();
        previous->deleteLater();
    }
    Q_EMIT loadSettled();
}

// Ends a load with the failure view. No player stays behind it: an earlier video that was still
// current is released too.
void VideoPlayerSheet::fail(const QString &text)
{
    m_error = text;
    m_loading = false;
    if (VideoController *previous = m_controller) {
        m_controller = nullptr;
        previous->release();
        previous->deleteLater();
    }
    buildPlayer();
    Q_EMIT loadSettled();
}

void VideoPlayerSheet::switchTo(int j)
{
    // Out of range indexes and the current one are ignored, so a video that failed is not loaded
    // again by switching to itself.
    if (m_closed || j < 0 || j >= m_urls.size() || j == m_i)
        return;
    m_i = j;
    redraw();
    detach(load(j));
}

// Replaces the whole content of the area by one of three views. Loading wins over an error, and
// the video view comes up when neither is set.
void VideoPlayerSheet::buildPlayer()
{
    // A copy, because taking a child's parent away changes the area's own list during the loop.
    const QObjectList old = m_area->children();
    for (QObject *child : old) {
        if (auto *w = qobject_cast<QWidget *>(child)) {
            // Later: a slot of the old view may be running right now.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    // The loop above passes over the layout, which is no widget. A widget holds one layout at a
    // time, so the old one must go before the new one can be installed.
    delete m_area->layout();
    auto *col = new QVBoxLayout(m_area);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (m_loading) {
        col->addStretch(1);
        col->addWidget(new LoadingIndicator(m_area), 0, Qt::AlignHCenter);
        // How much of the video has arrived, once some of it has.
        m_progress = new PlainLabel(m_area);
        m_progress->setObjectName(QStringLiteral("qv_video_progress"));
        m_progress->setAlignment(Qt::AlignCenter);
        m_progress->setStyleSheet(QStringLiteral("color: #CBD5E1; font-size: 12px; background: transparent;"));
        col->addSpacing(8);
        col->addWidget(m_progress, 0, Qt::AlignHCenter);
        col->addStretch(1);
    } else if (!m_error) {
        m_surface = new VideoSurface(m_controller, m_area);
        m_controls = new VideoControls(m_controller, m_area);
        // The video's ratio can become known after the view is built, so a change of state places
        // the box again. The unique connection prevents doubles if the view is rebuilt for the
        // same controller.
        if (m_controller)
            connect(m_controller, &VideoController::changed, this, &VideoPlayerSheet::placeControls, Qt::UniqueConnection);
        col->addWidget(m_surface, 1);
        col->addWidget(m_controls);
    } else {
        col->setSpacing(10);
        col->addWidget(new IconView(MediaIcon::error, kErrorRed, 64, m_area), 0, Qt::AlignHCenter);
        auto *title = new PlainLabel(QStringLiteral("Falha ao carregar vídeo"), m_area);
        title->setObjectName(QStringLiteral("qv_video_error_title"));
        title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600; background: transparent;"));
        auto *detail = new PlainLabel(*m_error, m_area);
        detail->setObjectName(QStringLiteral("qv_video_error_text"));
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignCenter);
        detail->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 12px; background: transparent;"));
        col->addWidget(title, 0, Qt::AlignHCenter);
        col->addWidget(detail, 0, Qt::AlignHCenter);
    }
    // Children added to a parent that is already visible stay hidden until they are shown. The old
    // view's widgets have left the area by now, so just the new ones appear.
    for (QObject *child : m_area->children())
        if (child->isWidgetType())
            static_cast<QWidget *>(child)->show();
    if (m_progress && m_progress->text().isEmpty())
        m_progress->hide();
    placeControls();
}

void VideoPlayerSheet::showProgress(qint64 received, qint64 expected)
{
    if (!m_progress)
        return;
    const auto mb = [](qint64 bytes) { return QLocale().toString(double(bytes) / (1024 * 1024), 'f', 1); };
    // An unknown length arrives as -1 and gets the text without a percentage, which also keeps 0
    // out of the division. With 3 MB of 12 MB received the percentage is 25.
    if (expected > 0)
        m_progress->setText(trParams(
            QStringLiteral("video.progress"),
            {{QStringLiteral("percent"), QString::number(qBound<qint64>(qint64(0), received * 100 / expected, qint64(100)))},
             {QStringLiteral("received"), mb(received)},
             {QStringLiteral("total"), mb(expected)}}));
    else
        m_progress->setText(trParams(QStringLiteral("video.progress_unknown"), {{QStringLiteral("received"), mb(received)}}));
    m_progress->show();
}

// Going past either end does nothing, as switchTo() refuses the index; the list does not wrap
// round.
void VideoPlayerSheet::step(int delta) { switchTo(m_i + delta); }

// Sizes the area for its current view and centres it. In a sheet of 1300x700 a 16:9 video has
// 1100x652 free; at full width it needs 618 + 44 = 662 in height, so the picture shrinks to
// 1080x608 and the box becomes 1080x652.
void VideoPlayerSheet::placeContent()
{
    const int freeW = qMax(0, qMin(maxPlayerWidth, width() - 2 * kMargin));
    const int freeH = qMax(0, height() - 2 * kMargin);
    QSize box;
    if (m_loading) {
        box = QSize(qMin(freeW, 320), 120);
    } else if (!m_error) {
        const qreal reported = m_controller ? m_controller->value().aspectRatio : 0.0;
        // Used until the player reports a ratio above 0, which also avoids a division by zero.
        const qreal aspect = reported > 0 ? reported : 16.0 / 9.0;
        int w = freeW;
        int h = int(w / aspect);
        if (h + kControlsHeight > freeH) {
            h = qMax(0, freeH - kControlsHeight);
            w = int(h * aspect);
        }
        box = QSize(w, h + kControlsHeight);
    } else {
        box = QSize(qMin(freeW, 480), qMin(freeH, 160));
    }
    m_area->setGeometry(QRect(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box));
}

// Each pointer is cleared before its release(), so code that runs during the call finds no player.
// A second call, from the destructor after closing(), therefore does nothing for these players.
// They are not deleted here: as children of the sheet they go with it.
void VideoPlayerSheet::releaseAll()
{
    if (VideoController *pending = m_pending) {
        m_pending = nullptr;
        pending->release();
    }
    if (VideoController *player = m_controller) {
        m_controller = nullptr;
        player->release();
    }
}

void VideoPlayerSheet::firstShown() { detach(load(m_i)); }

bool VideoPlayerSheet::otherKey(QKeyEvent *event)
{
    // Space is claimed even when there is no player, as in the first load or after a failure;
    // other keys are left to the caller.
    if (event->key() != Qt::Key_Space)
        return false;
    if (m_controller) {
        if (m_controller->value().playing)
            m_controller->pause();
        else
            m_controller->play();
    }
    return true;
}

void VideoPlayerSheet::closing() { releaseAll(); }

} // namespace qv
