#include "ui/screens/settings/image_cache_section.h"

#include "data/images/wasabi_resolver.h"
#include "i18n/app_translations.h"
#include "platform/file_picker.h"
#include "platform/url_launcher.h"
#include "ui/design/qv_colors.h"
#include "ui/progress_view.h"
#include "ui/shell/flow_layout.h"
#include "ui/shell/line_icons.h"
#include "utils/completion.h"
#include "utils/detach.h"
#include "utils/text_style.h"
#include "utils/ui_notices.h"
#include "utils/url_launch.h"

#include <QCoroSignal>
#include <QDialog>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

namespace {

const QColor kSlate(0x64, 0x74, 0x8B);
const QColor kDanger(0xEF, 0x44, 0x44);
const QColor kGreen(0x9F, 0xD0, 0x5A);

using QvColors::mix;

// A chip button of the panel: a 14 px icon and the label, in the plain, primary (green) or
// danger (red) look. Hover and press brighten it over 140 ms.
class ImgCacheButton : public QPushButton
{
public:
    ImgCacheButton(LineIcon icon, const QString &key, bool primary, bool danger, QWidget *parent)
        : QPushButton(trKey(key), parent)
        , m_icon(icon)
        , m_anim(new QVariantAnimation(this))
    {
        setObjectName(key);
        onLanguageChanged(this, [this, key] {
            setText(trKey(key));
            updateGeometry();
        });
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (primary) {
            m_ink = kGreen;
            m_fill = QvColors::withAlpha(kGreen, 0.20);
            m_outline = QvColors::withAlpha(kGreen, 0.55);
        } else if (danger) {
            m_ink = kDanger;
            m_fill = QvColors::withAlpha(kDanger, 0.10);
            m_outline = QvColors::withAlpha(kDanger, 0.40);
        } else {
            m_ink = QvColors::text;
            m_fill = QvColors::withAlpha(Qt::white, 0.04);
            m_outline = QvColors::withAlpha(Qt::white, 0.10);
        }
        m_anim->setDuration(140);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(0.0);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
        connect(this, &QPushButton::pressed, this, [this] { animateTo(1.0); });
        connect(this, &QPushButton::released, this, [this] { animateTo(underMouse() ? 0.6 : 0.0); });
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(labelFont());
        return {12 + 14 + 6 + fm.horizontalAdvance(text()) + 14, std::max(fm.height(), 14) + 16};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void enterEvent(QEnterEvent *event) override
    {
        animateTo(0.6);
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        animateTo(0.0);
        QPushButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double t = m_anim->state() == QAbstractAnimation::Running ? m_anim->currentValue().toDouble() : m_level;
        const QColor lit = QvColors::withAlpha(m_ink, std::min(1.0, m_fill.alphaF() + 0.14));
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(mix(m_outline, QvColors::withAlpha(m_ink, std::min(1.0, m_outline.alphaF() + 0.2)), t), 1));
        p.setBrush(mix(m_fill, lit, t));
        p.drawRoundedRect(box, 10, 10);
        const double mid = height() / 2.0;
        paintLineIcon(p, m_icon, QRectF(12, mid - 7, 14, 14), m_ink);
        p.setFont(labelFont());
        p.setPen(m_ink);
        p.drawText(QRectF(12 + 14 + 6, 0, width() - 12 - 14 - 6, height()), Qt::AlignVCenter, text());
        if (hasFocus()) {
            p.setPen(QPen(QvColors::withAlpha(m_ink, 0.8), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 8, 8);
        }
    }

private:
    QFont labelFont() const
    {
        QFont f = font();
        f.setPointSizeF(12);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    void animateTo(double level)
    {
        const double from = m_anim->state() == QAbstractAnimation::Running ? m_anim->currentValue().toDouble() : m_level;
        m_level = level;
        m_anim->stop();
        m_anim->setStartValue(from);
        m_anim->setEndValue(level);
        m_anim->start();
    }

    LineIcon m_icon;
    QColor m_ink, m_fill, m_outline;
    double m_level = 0;
    QVariantAnimation *m_anim;
};

QPushButton *cacheButton(LineIcon icon, const QString &key, bool primary, bool danger, QWidget *parent)
{
    return new ImgCacheButton(icon, key, primary, danger, parent);
}

// A wrapping row of chip buttons, 8 px apart.
FlowLayout *buttonRow(QWidget *host)
{
    auto *row = new FlowLayout(host, 8, 8);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

// A statistic tile: the label in upper case, the value, an optional sub-line.
class StatChip : public QWidget
{
public:
    StatChip(const QString &labelKey, QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("StatChip, QWidget#qv_stat_chip { background: rgba(255,255,255,8); border-radius: 12px; }"));
        setObjectName(QStringLiteral("qv_stat_chip"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(14, 10, 14, 10);
        col->setSpacing(0);
        m_label = settingsText(trKey(labelKey).toUpper(), 9.5, 700, kSlate, false, this);
        QFont f = m_label->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        m_label->setFont(f);
        onLanguageChanged(m_label, [this, labelKey] { m_label->setText(trKey(labelKey).toUpper()); });
        col->addWidget(m_label);
        col->addSpacing(4);
        m_value = settingsText(QString(), 14, 700, QvColors::text, false, this);
        col->addWidget(m_value);
        m_sub = settingsText(QString(), 10.5, 400, QvColors::textMuted, false, this);
        col->addSpacing(2);
        col->addWidget(m_sub);
    }
    void set(const QString &value, const QString &sub)
    {
        m_value->setText(value);
        m_sub->setText(sub);
        m_sub->setVisible(!sub.isEmpty());
    }
    QString label() const { return m_label->text(); }
    QString value() const { return m_value->text(); }
    QString sub() const { return m_sub->text(); }

private:
    QLabel *m_label, *m_value, *m_sub;
};

// The inline status of a running job: spinner, label · done/total, a bar, and "Parar".
class CacheProgressStrip : public QWidget
{
public:
    CacheProgressStrip(std::function<void()> stop, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("qv_img_progress"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("QWidget#qv_img_progress { background: rgba(129,187,66,26); border-radius: 10px; }"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 8, 8);
        row->addWidget(new ProgressView(this, 12, 2, QvColors::primary));
        row->addSpacing(8);
        auto *col = new QVBoxLayout;
        col->setSpacing(4);
        m_text = settingsText(QString(), 12, 600, QvColors::text, false, this);
        col->addWidget(m_text);
        m_bar = new QWidget(this);
        m_bar->setFixedHeight(4);
        col->addWidget(m_bar);
        row->addLayout(col, 1);
        m_stop = new QToolButton(this);
        m_stop->setObjectName(QStringLiteral("qv_img_stop"));
        m_stop->setIcon(lineIcon(LineIcon::close, kDanger, 16));
        m_stop->setIconSize(QSize(16, 16));
        m_stop->setCursor(Qt::PointingHandCursor);
        onLanguageChanged(m_stop, [this] { m_stop->setToolTip(trKey(QStringLiteral("imgcache.cancel"))); });
        m_stop->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 2px; }"));
        connect(m_stop, &QToolButton::clicked, this, std::move(stop));
        row->addWidget(m_stop);
        m_bar->installEventFilter(this);
    }
    void set(const ImageCacheProgress &p)
    {
        QString label = QStringLiteral("A descarregar imagens");
        if (p.phase == u"cleanup")
            label = trKey(QStringLiteral("imgcache.progress.cleanup"));
        else if (p.phase == u"resolving")
            label = QStringLiteral("A preparar lista de fotos");
        m_text->setText(label + QStringLiteral(" · ") + QString::number(p.done) + u'/' + QString::number(p.total));
        m_fill = p.total < 1 ? 0.0 : std::clamp(double(p.done) / p.total, 0.0, 1.0);
        m_bar->update();
    }
    QString text() const { return m_text->text(); }
    QToolButton *stop() const { return m_stop; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_bar && e->type() == QEvent::Paint) {
            QPainter p(m_bar);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 26));
            p.drawRoundedRect(m_bar->rect(), 2, 2);
            p.setBrush(QvColors::primary);
            p.drawRoundedRect(QRectF(0, 0, m_bar->width() * m_fill, m_bar->height()), 2, 2);
            return true;
        }
        return QWidget::eventFilter(o, e);
    }

private:
    QLabel *m_text;
    QWidget *m_bar;
    QToolButton *m_stop;
    double m_fill = 0;
};

ImageCacheSection::ImageCacheSection(ImageCacheService *service, QWidget *parent)
    : SettingsPanel(iconPaint(LineIcon::noImage), QvColors::purpleLight, false, parent)
    , m_service(service)
{
    setObjectName(QStringLiteral("qv_image_cache_section"));
    setTitleKey(QStringLiteral("imgcache.title"));
    setHintKey(QStringLiteral("imgcache.intro"));
    setPill(QStringLiteral("OFFLINE"), QvPillTone::purple);

    QVBoxLayout *body = this->body();
    m_spinner = new QWidget(this);
    m_spinner->setFixedHeight(32);
    auto *spinRow = new QHBoxLayout(m_spinner);
    spinRow->setAlignment(Qt::AlignCenter);
    spinRow->addWidget(new ProgressView(m_spinner, 18, 2, QvColors::primary));
    body->addWidget(m_spinner);

    m_enabledRow = new PrefRow(
        iconPaint(LineIcon::cloudDown), trKey(QStringLiteral("imgcache.disabled")), trKey(QStringLiteral("imgcache.intro")),
        false, [this](bool on) { detach(toggleEnabled(on)); }, this);
    body->addWidget(m_enabledRow);

    m_details = new QWidget(this);
    auto *col = new QVBoxLayout(m_details);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    m_autoRow = new PrefRow(
        iconPaint(LineIcon::sync), trKey(QStringLiteral("imgcache.auto_after_sync")), QString(), true,
        [this](bool on) { detach(toggleAutoSync(on)); }, m_details);
    onLanguageChanged(m_autoRow, [this] { m_autoRow->setTitle(trKey(QStringLiteral("imgcache.auto_after_sync"))); });
    col->addWidget(m_autoRow);
    col->addSpacing(16);
    QLabel *caption = settingsText(trKey(QStringLiteral("imgcache.folder_label")), 10.5, 700, QvColors::textMuted, false,
                                   m_details);
    QFont cf = caption->font();
    cf.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    caption->setFont(cf);
    onLanguageChanged(caption, [caption] { caption->setText(trKey(QStringLiteral("imgcache.folder_label"))); });
    col->addWidget(caption);
    col->addSpacing(6);
    m_folderLabel = settingsText(QString(), 12, 500, QvColors::text, true, m_details);
    m_folderLabel->setObjectName(QStringLiteral("qv_img_folder"));
    m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(m_folderLabel);
    col->addSpacing(8);
    auto *folderButtons = new QWidget(m_details);
    FlowLayout *fb = buttonRow(folderButtons);
    QPushButton *open = cacheButton(LineIcon::documents, QStringLiteral("imgcache.open_folder"), false, false, folderButtons);
    QPushButton *change = cacheButton(LineIcon::tune, QStringLiteral("imgcache.change_folder"), false, false, folderButtons);
    QPushButton *reset = cacheButton(LineIcon::refresh, QStringLiteral("imgcache.reset_folder"), false, false, folderButtons);
    connect(open, &QPushButton::clicked, this, [this] { openFolder(); });
    connect(change, &QPushButton::clicked, this, [this] { detach(pickFolder()); });
    connect(reset, &QPushButton::clicked, this, [this] { detach(resetFolder()); });
    fb->addWidget(open);
    fb->addWidget(change);
    fb->addWidget(reset);
    col->addWidget(folderButtons);
    col->addSpacing(16);

    m_statsBlock = new QWidget(m_details);
    auto *chips = new FlowLayout(m_statsBlock, 12, 8);
    chips->setContentsMargins(0, 0, 0, 16);
    for (const char *key : {"imgcache.stats.files", "imgcache.stats.coverage", "imgcache.stats.size", "imgcache.stats.parts",
                            "imgcache.stats.vehicles"}) {
        auto *chip = new StatChip(QString::fromLatin1(key), m_statsBlock);
        m_chips.append(chip);
        chips->addWidget(chip);
    }
    m_statsBlock->hide();
    col->addWidget(m_statsBlock);

    auto *actions = new QWidget(m_details);
    FlowLayout *ab = buttonRow(actions);
    QPushButton *download = cacheButton(LineIcon::cloudDown, QStringLiteral("imgcache.download_now"), true, false, actions);
    QPushButton *cleanup = cacheButton(LineIcon::sweep, QStringLiteral("imgcache.cleanup"), false, false, actions);
    QPushButton *remove = cacheButton(LineIcon::bin, QStringLiteral("imgcache.delete_all"), false, true, actions);
    connect(download, &QPushButton::clicked, this, [this] { detach(onDownloadTap()); });
    connect(cleanup, &QPushButton::clicked, this, [this] {
        if (m_service)
            detach(m_service->runCleanup());
    });
    connect(remove, &QPushButton::clicked, this, [this] { detach(deleteAll()); });
    ab->addWidget(download);
    ab->addWidget(cleanup);
    ab->addWidget(remove);
    col->addWidget(actions);

    // The 10 px above the strip belong to it: shown and hidden with it.
    m_stripGap = new QWidget(m_details);
    m_stripGap->setFixedHeight(10);
    m_stripGap->hide();
    col->addWidget(m_stripGap);
    m_strip = new CacheProgressStrip(
        [this] {
            if (m_service)
                m_service->cancel();
        },
        m_details);
    m_strip->hide();
    col->addWidget(m_strip);
    col->addSpacing(8);
    auto *hint = new QWidget(m_details);
    auto *hr = new QHBoxLayout(hint);
    hr->setContentsMargins(0, 0, 0, 0);
    hr->setSpacing(6);
    hr->addWidget(new PaintedIcon(iconPaint(SettingsIcon::info), kSlate, 12, hint), 0, Qt::AlignTop);
    QLabel *hintText = settingsText(QString(), 11, 400, kSlate, true, hint);
    onLanguageChanged(hintText, [hintText] {
        hintText->setText(QStringLiteral("O download corre em fundo. Acompanha pelo contador \"")
                          + trKey(QStringLiteral("imgcache.stats.files"))
                          + QStringLiteral("\" acima — actualiza à medida que descarrega."));
    });
    hr->addWidget(hintText, 1);
    col->addWidget(hint);
    body->addWidget(m_details);

    if (m_service)
        connect(m_service, &ImageCacheService::progressChanged, this, [this](const ImageCacheProgress &p) { onProgress(p); });
    // The switch row's texts and the strip's label follow the language with the rest.
    onLanguageChanged(this, [this] { refresh(); });
    detach(bootstrap());
}

ImageCacheSection::~ImageCacheSection() = default;

QString ImageCacheSection::bytesText(qint64 bytes)
{
    static const char *units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const int decimals = (unit == 0 || value >= 100) ? 0 : 1;
    return QString::number(value, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}

QString ImageCacheSection::downloadSummary(const ImageCacheStats &stats, int pending, const ImageCacheProgress &progress)
{
    // The run's counts alone would hide why photos are missing: the reason the disk refused
    // them goes after the counts.
    const QString counts = downloadCounts(stats, pending, progress);
    QString reason;
    if (progress.writeProblem == PhotoWriteProblem::diskFull)
        reason = trKey(QStringLiteral("imgcache.write.disk_full"));
    else if (progress.writeProblem == PhotoWriteProblem::notWritable)
        reason = trKey(QStringLiteral("imgcache.write.not_writable"));
    if (reason.isEmpty() || counts.contains(reason))
        return counts;
    return counts.isEmpty() ? reason : counts + u' ' + reason;
}

QString ImageCacheSection::downloadCounts(const ImageCacheStats &stats, int pending, const ImageCacheProgress &progress)
{
    if (progress.failed)
        return progress.lastError.value_or(QString());
    const int urls = stats.stockUrls + stats.vehicleUrls;
    if (stats.coverage >= 1 && urls > 0)
        return QStringLiteral("Tudo descarregado · ") + QString::number(stats.files) + QStringLiteral(" imagens em disco.");
    if (progress.total != 0) {
        static const QRegularExpression waitingRe(QStringLiteral("(\\d+)\\s+(?:em espera|a aguardar conversão)"));
        static const QRegularExpression failedRe(QStringLiteral("(\\d+)\\s+falhadas"));
        const QString m = progress.lastError.value_or(QString());
        const QRegularExpressionMatch wm = waitingRe.match(m);
        const QRegularExpressionMatch fm = failedRe.match(m);
        const int w = wm.hasMatch() ? wm.captured(1).toInt() : 0;
        const int f = fm.hasMatch() ? fm.captured(1).toInt() : 0;
        QStringList pieces{QString::number(progress.done - w - f) + QStringLiteral(" descarregadas")};
        if (w > 0)
            pieces << QString::number(w) + QStringLiteral(" a aguardar conversão");
        if (f > 0)
            pieces << QString::number(f) + QStringLiteral(" falhadas");
        return pieces.join(QStringLiteral(" · ")) + QStringLiteral(". ") + QString::number(stats.files)
            + QStringLiteral(" em disco.");
    }
    if (pending < 1)
        return QString::number(stats.files) + QStringLiteral(" imagens em disco. Sem mais para descarregar.");
    return QStringLiteral("Já tens ") + QString::number(stats.files) + QStringLiteral(" imagens em disco. ")
        + QString::number(pending) + QStringLiteral(" a aguardar conversão — a app tenta de novo a cada 15 min.");
}

QWidget *ImageCacheSection::progressStrip() const { return m_strip; }
QToolButton *ImageCacheSection::stopButton() const { return m_strip->stop(); }

QPushButton *ImageCacheSection::button(const QString &key) const { return findChild<QPushButton *>(key); }

QStringList ImageCacheSection::statValues() const
{
    QStringList out;
    for (StatChip *chip : m_chips)
        out << chip->value();
    return out;
}

QStringList ImageCacheSection::statLabels() const
{
    QStringList out;
    for (StatChip *chip : m_chips)
        out << chip->label();
    return out;
}

QString ImageCacheSection::filesSubLine() const { return m_chips.value(0) ? m_chips.value(0)->sub() : QString(); }

void ImageCacheSection::refresh()
{
    m_spinner->setVisible(m_loading);
    m_enabledRow->setVisible(!m_loading);
    m_details->setVisible(!m_loading && m_enabled);
    m_enabledRow->setValue(m_enabled);
    m_enabledRow->setTitle(trKey(m_enabled ? QStringLiteral("imgcache.enabled") : QStringLiteral("imgcache.disabled")));
    m_enabledRow->setHint(trKey(m_enabled ? QStringLiteral("imgcache.auto_after_sync") : QStringLiteral("imgcache.intro")));
    m_autoRow->setValue(m_autoSync);
    m_folderLabel->setText(m_folder);
    m_statsBlock->setVisible(m_stats.has_value());
    if (m_stats) {
        const ImageCacheStats &s = *m_stats;
        const int urls = s.stockUrls + s.vehicleUrls;
        m_chips[0]->set(QString::number(s.files), urls >= 1 ? QString::number(urls) + QStringLiteral(" totais") : QString());
        m_chips[1]->set(QString::number(std::lround(s.coverage * 100)) + u'%', QString());
        m_chips[2]->set(bytesText(s.bytes), QString());
        m_chips[3]->set(QString::number(s.stockFiles), QString());
        m_chips[4]->set(QString::number(s.vehicleFiles), QString());
    }
    const ImageCacheProgress p = m_service ? m_service->progress() : ImageCacheProgress();
    const bool active = p.phase == u"download" || p.phase == u"resolving" || p.phase == u"cleanup";
    m_strip->setVisible(active);
    m_stripGap->setVisible(active);
    if (active)
        m_strip->set(p);
}

QCoro::Task<void> ImageCacheSection::bootstrap()
{
    QPointer<ImageCacheSection> self(this);
    const bool enabled = ImageCacheService::isEnabled();
    const bool autoSync = ImageCacheService::isAutoSyncEnabled();
    QString folder;
    try {
        folder = ImageCacheService::getFolder();
    } catch (...) {}
    std::optional<ImageCacheStats> stats;
    if (m_service) {
        try {
            stats = co_await m_service->stats();
        } catch (...) {}
    }
    if (!self)
        co_return;
    m_enabled = enabled;
    m_autoSync = autoSync;
    m_folder = folder;
    if (stats)
        m_stats = stats;
    m_loading = false;
    refresh();
}

void ImageCacheSection::onProgress(const ImageCacheProgress &p)
{
    refresh();
    // Why photos did not reach the disk, once per run: a run starts with no reason.
    if (p.writeProblem == PhotoWriteProblem::none && (p.phase == u"idle" || (p.phase == u"download" && p.total == 0)))
        m_toldProblem = PhotoWriteProblem::none;
    if (p.writeProblem != m_toldProblem
        && (p.writeProblem == PhotoWriteProblem::diskFull || p.writeProblem == PhotoWriteProblem::notWritable)) {
        m_toldProblem = p.writeProblem;
        m_lastProblemNotice = trKey(p.writeProblem == PhotoWriteProblem::diskFull
                                        ? QStringLiteral("imgcache.write.disk_full")
                                        : QStringLiteral("imgcache.write.not_writable"));
        showNotice(m_lastProblemNotice, 7000);
    }
    if (p.phase == u"done" || (p.phase == u"download" && p.done > 0 && p.done % 10 == 0))
        detach(refreshStats());
}

QCoro::Task<void> ImageCacheSection::refreshStats()
{
    QPointer<ImageCacheSection> self(this);
    if (!m_service)
        co_return;
    ImageCacheStats stats;
    try {
        stats = co_await m_service->stats();
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    m_stats = stats;
    refresh();
}

QCoro::Task<void> ImageCacheSection::toggleEnabled(bool on)
{
    m_enabled = on;
    refresh();
    ImageCacheService::setEnabled(on);
    if (!m_service)
        co_return;
    if (on)
        co_await m_service->startRetryTimer();
    else
        m_service->stopRetryTimer();
}

QCoro::Task<void> ImageCacheSection::toggleAutoSync(bool on)
{
    m_autoSync = on;
    refresh();
    ImageCacheService::setAutoSyncEnabled(on);
    co_return;
}

QCoro::Task<void> ImageCacheSection::pickFolder()
{
    QPointer<ImageCacheSection> self(this);
    FilePicker *picker = FilePicker::current();
    if (!picker)
        co_return;
    const QString title = trKey(QStringLiteral("imgcache.change_folder"));
    const QString initial = m_folder;
    const std::optional<QString> chosen = co_await picker->getDirectoryPath(title, initial);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    ImageCacheService::setFolder(*chosen);
    try {
        m_folder = ImageCacheService::getFolder();
    } catch (...) {}
    refresh();
    co_await refreshStats();
}

QCoro::Task<void> ImageCacheSection::resetFolder()
{
    ImageCacheService::setFolder(QString());
    try {
        m_folder = ImageCacheService::getFolder();
    } catch (...) {}
    refresh();
    co_await refreshStats();
}

void ImageCacheSection::openFolder()
{
    // Opens the folder in the file manager through the URL launcher (a local file address).
    openLocalFolder(m_folder);
}

void ImageCacheSection::showNotice(const QString &text, int ms)
{
    if (UiNotices *ui = UiNotices::current()) {
        FloatingNotice n;
        n.message = text;
        n.messageStyle = styleMedium1().copyWith(14, Qt::white);
        n.background = QColor(0x16, 0x24, 0x32);
        n.durationMs = ms;
        ui->showFloatingNotice(n);
    }
}

QCoro::Task<void> ImageCacheSection::onDownloadTap()
{
    QPointer<ImageCacheSection> self(this);
    QPointer<ImageCacheService> service = m_service;
    if (!service)
        co_return;
    const bool forceResolve = true;
    QCoro::Task<void> run = service->runDownload(forceResolve);
    showNotice(QStringLiteral("A começar — segue o contador acima."), 3000);
    co_await std::move(run);
    if (!self || !service)
        co_return;
    ImageCacheStats stats;
    WasabiStats resolver;
    try {
        stats = co_await service->stats();
        if (!self)
            co_return;
        resolver = co_await WasabiResolver::instance().stats();
    } catch (...) {
        co_return;
    }
    if (!self || !service)
        co_return;
    m_lastSummary = downloadSummary(stats, resolver.pending, service->progress());
    showNotice(m_lastSummary, 7000);
    m_stats = stats;
    refresh();
}

QCoro::Task<void> ImageCacheSection::deleteAll()
{
    QPointer<ImageCacheSection> self(this);
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("qv_img_delete_all_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(trKey(QStringLiteral("imgcache.delete_all")));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #162432; } QLabel { color: #F1F5F9; }"));
    auto *col = new QVBoxLayout(dialog);
    col->addWidget(settingsText(trKey(QStringLiteral("imgcache.delete_all")), 16, 600, QvColors::text, false, dialog));
    col->addWidget(
        settingsText(trKey(QStringLiteral("imgcache.delete_all_confirm")), 12, 400, QvColors::textMuted, true, dialog));
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *no = new QPushButton(trKey(QStringLiteral("common.cancel")), dialog);
    no->setObjectName(QStringLiteral("qv_dialog_no"));
    no->setFlat(true);
    auto *yes = new QPushButton(trKey(QStringLiteral("imgcache.delete_all")), dialog);
    yes->setObjectName(QStringLiteral("qv_dialog_yes"));
    yes->setFlat(true);
    yes->setStyleSheet(QStringLiteral("color: #EF4444;"));
    connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(no);
    row->addWidget(yes);
    col->addLayout(row);
    auto closed = std::make_shared<Completion>();
    auto result = std::make_shared<int>(QDialog::Rejected);
    connect(dialog, &QDialog::finished, closed.get(), [closed, result](int r) {
        *result = r;
        closed->complete();
    });
    dialog->open();
    co_await closed->wait();
    if (!self || *result != QDialog::Accepted || !m_service)
        co_return;
    try {
        co_await m_service->deleteAll();
    } catch (...) {}
    if (self)
        co_await refreshStats();
}

} // namespace qv
