#include "ui/screens/settings/settings_auto_panels.h"

#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "printing/home_controller.h"
#include "sp_util.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_combo_box.h"
#include "ui/design/qv_status_dot.h"
#include "ui/design/qv_switch.h"
#include "ui/progress_view.h"
#include "ui/screens/settings/settings_chip.h"
#include "ui/shell/flow_layout.h"
#include "utils/detach.h"
#include "utils/shared_pref_utils.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cstdlib>

namespace qv {

namespace {

// An entry of the open interval list: the clock icon, the label in light type (bold on a green
// tint for the current entry, a faint tint under the pointer) and "·  " with the hint in grey
// 11 pt.
class IntervalEntryDelegate : public QStyledItemDelegate
{
public:
    static constexpr int kLabelRole = Qt::UserRole + 1;
    static constexpr int kHintRole = Qt::UserRole + 2;
    explicit IntervalEntryDelegate(QComboBox *combo) : QStyledItemDelegate(combo), m_combo(combo) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool current = index.row() == m_combo->currentIndex();
        const bool hovered = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        const QRectF r = QRectF(option.rect).adjusted(4, 2, -4, -2);
        if (current || hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(current ? QColor(0x81, 0xBB, 0x42, 46) : QColor(255, 255, 255, 18));
            p->drawRoundedRect(r, 6, 6);
        }
        double x = r.left() + 10;
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(p, QRect(int(x), int(r.center().y()) - 7, 14, 14));
        x += 14 + 8;
        const QString label = index.data(kLabelRole).toString();
        const QString hint = QStringLiteral("·  ") + index.data(kHintRole).toString();
        const QFont lf = labelFont(option.font, current);
        p->setFont(lf);
        p->setPen(current ? QColor(0xD9, 0xF0, 0xBE) : QColor(0xF1, 0xF5, 0xF9));
        p->drawText(QRectF(x, r.top(), std::max(0.0, r.right() - x), r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        x += QFontMetricsF(lf).horizontalAdvance(label) + 8;
        const QFont hf = hintFont(option.font);
        p->setFont(hf);
        p->setPen(QColor(0x94, 0xA3, 0xB8));
        const double room = std::max(0.0, r.right() - x - 6);
        p->drawText(QRectF(x, r.top(), room + 6, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(hf).elidedText(hint, Qt::ElideRight, room));
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int w = 10 + 14 + 8
            + QFontMetrics(labelFont(option.font, true)).horizontalAdvance(index.data(kLabelRole).toString()) + 8
            + QFontMetrics(hintFont(option.font)).horizontalAdvance(QStringLiteral("·  ") + index.data(kHintRole).toString())
            + 20;
        return QSize(w, 36);
    }

private:
    static QFont labelFont(QFont f, bool current)
    {
        f.setPointSizeF(12.5);
        f.setWeight(current ? QFont::Bold : QFont::Medium);
        return f;
    }
    static QFont hintFont(QFont f)
    {
        f.setPointSizeF(11);
        f.setWeight(QFont::Normal);
        return f;
    }

    QComboBox *m_combo;
};

} // namespace

const QList<AutoPrintIntervalOption> &autoPrintIntervalOptions()
{
    static const QList<AutoPrintIntervalOption> options{
        {5, QStringLiteral("5 segundos"), QStringLiteral("Muito rápido")},
        {10, QStringLiteral("10 segundos"), QStringLiteral("Rápido")},
        {30, QStringLiteral("30 segundos"), QStringLiteral("Padrão")},
        {60, QStringLiteral("1 minuto"), QStringLiteral("Pausado")},
        {120, QStringLiteral("2 minutos"), QStringLiteral("Pouco frequente")},
        {300, QStringLiteral("5 minutos"), QStringLiteral("Raro")},
    };
    return options;
}

int nearestAutoPrintOption(qint64 wanted)
{
    const QList<AutoPrintIntervalOption> &options = autoPrintIntervalOptions();
    int best = options.first().seconds;
    for (qsizetype i = 1; i < options.size(); ++i) {
        const int next = options.at(i).seconds;
        if (!(std::llabs(best - wanted) < std::llabs(next - wanted)))
            best = next;
    }
    return best;
}

AutoPrintCard::AutoPrintCard(QWidget *parent) : SettingsPanel(iconPaint(LineIcon::sync), QvColors::greenLight, false, parent)
{
    setObjectName(QStringLiteral("qv_settings_auto_print"));
    setTitleKey(QStringLiteral("settings.section.auto_print"));
    setHint(QStringLiteral("Quando activa, a app imprime automaticamente as etiquetas que chegam à fila, no intervalo "
                           "escolhido. Útil para operar sem supervisão na bancada."));
    m_switch = new QvSwitch(false);
    m_switch->setObjectName(QStringLiteral("qv_auto_print_switch"));
    connect(m_switch, &QvSwitch::clicked, this, [this](bool on) { setEnabledByOperator(on); });
    addTrailing(m_switch);

    m_block = new QWidget;
    m_block->setObjectName(QStringLiteral("qv_auto_print_block"));
    auto *bl = new QVBoxLayout(m_block);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(6);
    bl->addWidget(settingsText(QStringLiteral("Intervalo entre impressões"), 12, 400, QvColors::textMuted));
    m_combo = new QvComboBox;
    m_combo->setObjectName(QStringLiteral("qv_auto_print_interval"));
    m_combo->setMinimumHeight(40);
    QPixmap clock(28, 28);
    clock.setDevicePixelRatio(2);
    clock.fill(Qt::transparent);
    {
        QPainter p(&clock);
        paintLineIcon(p, LineIcon::clock, QRectF(0, 0, 14, 14), QvColors::textMuted);
    }
    for (const AutoPrintIntervalOption &o : autoPrintIntervalOptions()) {
        m_combo->addItem(QIcon(clock), o.label + QStringLiteral("  ·  ") + o.hint, o.seconds);
        m_combo->setItemData(m_combo->count() - 1, o.label, IntervalEntryDelegate::kLabelRole);
        m_combo->setItemData(m_combo->count() - 1, o.hint, IntervalEntryDelegate::kHintRole);
    }
    m_combo->setItemDelegate(new IntervalEntryDelegate(m_combo));
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        const QVariant v = m_combo->itemData(index);
        if (v.isValid())
            pickInterval(v.toInt());
    });
    bl->addWidget(m_combo);
    m_block->setGraphicsEffect(new QGraphicsOpacityEffect(m_block));
    body()->addWidget(m_block);
    body()->addSpacing(10);
    m_on = new QvStatusDot(QString(), QvPillTone::green);
    m_off = new QvStatusDot(QString(), QvPillTone::neutral);
    body()->addWidget(m_on, 0, Qt::AlignLeft);
    body()->addWidget(m_off, 0, Qt::AlignLeft);
    onLanguageChanged(this, [this] { render(); });

    // Filled now from what is at hand; the user record of the secure store may follow.
    HomeController *home = Controllers::instance().find<HomeController>();
    const bool holdsUser = home && home->loginUser() && home->loginUser()->data;
    apply(holdsUser ? home->loginUser()->data->printPingTime : 0);
    if (home && !holdsUser)
        detach(bootstrap());
    else
        m_loaded = true;
}

QCoro::Task<void> AutoPrintCard::bootstrap()
{
    QPointer<AutoPrintCard> self(this);
    const std::optional<LoginModel> user = co_await getUser();
    if (!self)
        co_return;
    const qint64 ping = user && user->data ? user->data->printPingTime : 0;
    apply(ping);
    m_loaded = true;
    Q_EMIT loaded();
}

void AutoPrintCard::apply(qint64 ping)
{
    const QString stored = SpUtil::getString(HomeController::autoPrintEnabledSetting.name());
    m_enabled = stored.isEmpty() ? ping > 0 : stored == u"true";
    bool ok = false;
    qint64 wanted = SpUtil::getString(HomeController::autoPrintIntervalSetting.name()).trimmed().toLongLong(&ok);
    if (!ok)
        wanted = 0;
    if (wanted < 1)
        wanted = ping > 0 ? ping : 30;
    m_interval = nearestAutoPrintOption(wanted);
    render();
}

QString AutoPrintCard::statusText() const { return m_enabled ? m_on->label() : m_off->label(); }

void AutoPrintCard::render()
{
    m_switch->setChecked(m_enabled);
    m_combo->setCurrentIndex(m_combo->findData(m_interval));
    m_block->setEnabled(m_enabled);
    m_block->setAttribute(Qt::WA_TransparentForMouseEvents, !m_enabled);
    static_cast<QGraphicsOpacityEffect *>(m_block->graphicsEffect())->setOpacity(m_enabled ? 1.0 : 0.5);
    m_on->setLabel(trParams(QStringLiteral("settings.interval.active"),
                            {{QStringLiteral("label"), QStringLiteral("a cada %1s").arg(m_interval)}}));
    m_off->setLabel(trKey(QStringLiteral("settings.interval.off")));
    m_on->setVisible(m_enabled);
    m_off->setVisible(!m_enabled);
}

void AutoPrintCard::setEnabledByOperator(bool on)
{
    m_enabled = on;
    render();
    persist();
}

void AutoPrintCard::pickInterval(int seconds)
{
    m_interval = seconds;
    render();
    persist();
}

void AutoPrintCard::persist()
{
    detach(SpUtil::putString(HomeController::autoPrintEnabledSetting.name(),
                             m_enabled ? QStringLiteral("true") : QStringLiteral("false")));
    detach(SpUtil::putString(HomeController::autoPrintIntervalSetting.name(), QString::number(m_interval)));
    if (HomeController *home = Controllers::instance().find<HomeController>())
        home->restartBackgroundTimers();
}

QString autoSyncLabel(int minutes)
{
    if (minutes == 0)
        return trKey(QStringLiteral("settings.interval.off"));
    if (minutes < 60)
        return trParams(QStringLiteral("settings.interval.every_min"), {{QStringLiteral("n"), QString::number(minutes)}});
    if (minutes / 60 == 1)
        return trKey(QStringLiteral("settings.interval.every_hour"));
    return trParams(QStringLiteral("settings.interval.every_hours"), {{QStringLiteral("n"), QString::number(minutes / 60)}});
}

const QList<int> &AutoSyncSection::choices()
{
    static const QList<int> c{0, 5, 15, 30, 60, 120, 240};
    return c;
}

AutoSyncSection::AutoSyncSection(QWidget *parent)
    : SettingsPanel(iconPaint(LineIcon::sync), QvColors::greenLight, false, parent)
    , m_service(getIt().find<SyncService>())
{
    setObjectName(QStringLiteral("qv_settings_auto_sync"));
    setTitleKey(QStringLiteral("settings.section.auto_sync"));
    setPill(QStringLiteral("BACKUPS"), QvPillTone::green);
    setHintKey(QStringLiteral("settings.section.auto_sync_hint"));

    m_spinner = new QWidget;
    m_spinner->setFixedHeight(32);
    auto *sl = new QHBoxLayout(m_spinner);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new ProgressView(m_spinner, 18, 2), 0, Qt::AlignCenter);
    body()->addWidget(m_spinner);

    m_chipRow = new QWidget;
    auto *flow = new FlowLayout(m_chipRow, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    ChipLook look;
    look.accent = QvColors::primary;
    look.selectedText = QvColors::text;
    for (int minutes : choices()) {
        auto *chip = new SettingsChip(QString(), look, m_chipRow);
        chip->setObjectName(QStringLiteral("qv_auto_sync_chip_%1").arg(minutes));
        connect(chip, &SettingsChip::clicked, this, [this, minutes] { save(minutes); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    body()->addWidget(m_chipRow);
    body()->addSpacing(10);
    m_on = new QvStatusDot(QString(), QvPillTone::green);
    m_off = new QvStatusDot(QString(), QvPillTone::neutral);
    body()->addWidget(m_on, 0, Qt::AlignLeft);
    body()->addWidget(m_off, 0, Qt::AlignLeft);
    onLanguageChanged(this, [this] { render(); });
    if (m_service)
        detach(bootstrap());
    else
        m_loading = false;
    render();
}

QCoro::Task<void> AutoSyncSection::bootstrap()
{
    QPointer<AutoSyncSection> self(this);
    QPointer<SyncService> service = m_service;
    const int minutes = co_await service->getAutoSyncMinutes();
    if (!self)
        co_return;
    m_minutes = minutes;
    m_loading = false;
    render();
    Q_EMIT loaded();
}

QString AutoSyncSection::statusText() const { return m_minutes != 0 ? m_on->label() : m_off->label(); }

void AutoSyncSection::render()
{
    m_spinner->setVisible(m_loading);
    m_chipRow->setVisible(!m_loading);
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setText(autoSyncLabel(choices().at(i)));
        m_chips[i]->setSelected(choices().at(i) == m_minutes);
        m_chips[i]->updateGeometry();
    }
    m_on->setLabel(
        trParams(QStringLiteral("settings.interval.active"), {{QStringLiteral("label"), autoSyncLabel(m_minutes).toLower()}}));
    m_off->setLabel(trKey(QStringLiteral("settings.interval.off")));
    m_on->setVisible(m_minutes != 0);
    m_off->setVisible(m_minutes == 0);
}

void AutoSyncSection::save(int minutes)
{
    m_minutes = minutes;
    render();
    detach(store(minutes));
}

QCoro::Task<void> AutoSyncSection::store(int minutes)
{
    QPointer<SyncService> service = m_service;
    if (service)
        co_await service->setAutoSyncMinutes(minutes);
}

} // namespace qv
