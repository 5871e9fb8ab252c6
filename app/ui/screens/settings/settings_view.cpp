/*
 * Builds the settings screen and runs its printer panel. Construction reads the preferences,
 * builds the panels from them and then starts a spooler probe, whose result fills the queue list,
 * the kinds and the selection before the chosen queue's capabilities are fetched. The render
 * methods redraw the widgets from the member state, so a change sets the members first and renders
 * afterwards. Two tickets, one for probes and one for capability queries, let a late answer be
 * recognised and dropped. Preference writes are detached, so the screen does not wait for them.
 */
#include "ui/screens/settings/settings_view.h"

#include "di/controllers.h"
#include "i18n/app_translations.h"
#include "printing/home_controller.h"
#include "printing/print_route.h"
#include "rendering/spooler_paths.h"
#include "sp_util.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_combo_box.h"
#include "ui/design/qv_switch.h"
#include "ui/screens/settings/settings_auto_panels.h"
#include "ui/screens/settings/settings_kind_badge.h"
#include "ui/screens/settings/settings_misc_panels.h"
#include "ui/screens/settings/settings_panel.h"
#include "ui/screens/settings/settings_printers.h"
#include "ui/screens/settings/settings_sizes.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// A local static exists from its first use, so the builder can be set before any view is made. The
// reference lets the setter replace it in place.
SettingsView::PanelBuilder &photoCacheBuilder()
{
    static SettingsView::PanelBuilder builder;
    return builder;
}

} // namespace

// Read while a view builds its panels, so a view that already exists does not change.
void SettingsView::setPhotoCacheBuilder(PanelBuilder builder) { photoCacheBuilder() = std::move(builder); }

// The order counts: the panels use the preferences and the host field read first, and the probe
// renders into widgets that must exist by then.
SettingsView::SettingsView(QWidget *parent)
    : QvPageFrame(trKey(QStringLiteral("settings.title")), QStringLiteral("Idioma, impressora, auto-print e integração Zebra"),
                  parent)
{
    setObjectName(QStringLiteral("qv_settings_view"));
    onLanguageChanged(this, [this] { setTitle(trKey(QStringLiteral("settings.title"))); });

    // What the screen reads when it is shown; nothing here writes.
    m_lang = SpUtil::getString(prefs::appLocale.name());
    // An empty stored language is treated as none stored.
    if (m_lang.isEmpty())
        m_lang = prefs::appLocale.defaultValue;
    m_autoRouting = SpUtil::getBool(PrintSettings::autoRoutingSetting.name(), PrintSettings::autoRoutingSetting.defaultValue);
    m_showBrotherPanel = SpUtil::getBool(prefs::showBrotherPanel.name(), prefs::showBrotherPanel.defaultValue);
    m_fieldKeeper = new QWidget(this);
    m_fieldKeeper->hide();
    m_hostField = settingsField(QStringLiteral("192.168.1.50:9100  (IP em rede, opcional)"), true, m_fieldKeeper);
    m_hostField->setObjectName(QStringLiteral("qv_settings_zebra_host"));
    m_hostField->setText(SpUtil::getString(PrintSettings::zebraHostSetting.name()));
    // A stored global that is no valid size (the "0" earlier versions accepted) counts as not
    // stored: it is neither shown nor written back nor reported; the operator never sees it.
    m_globalWidth = storedSize(prefs::zebraLabelWidth.name());
    // Noted before the default fills the gap; afterwards a stored size and the default could not
    // be told apart.
    m_globalWidthStored = !m_globalWidth.isEmpty();
    if (!m_globalWidthStored)
        m_globalWidth = prefs::zebraLabelWidth.defaultValue;
    m_globalHeight = storedSize(prefs::zebraLabelHeight.name());
    m_globalHeightStored = !m_globalHeight.isEmpty();
    if (!m_globalHeightStored)
        m_globalHeight = prefs::zebraLabelHeight.defaultValue;

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("qv_settings_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport; with the horizontal bar off, content that is
    // wider would be cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent through the palette, not a style sheet: a sheet here would restyle every
    // widget of the nine panels whenever they are placed.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *list = new QVBoxLayout(page);
    list->setContentsMargins(0, 0, 0, 24);
    list->setSpacing(16);
    buildPanels(list);
    // Takes up the spare height, so the panels keep to the top when the page is shorter than the
    // window.
    list->addStretch(1);
    scroll->setWidget(page);
    setChild(scroll);

    // The task runs inside the constructor up to its first suspension, so nothing may be left to
    // set up after this.
    detach(refreshPrinters());
}

SettingsView::~SettingsView() = default;

void SettingsView::buildPanels(QVBoxLayout *list)
{
    m_languagePanel = new LanguagePanel(m_lang);
    list->addWidget(m_languagePanel);
    list->addWidget(buildPrinterPanel());
    m_autoPrint = new AutoPrintCard;
    list->addWidget(m_autoPrint);
    m_autoSync = new AutoSyncSection;
    list->addWidget(m_autoSync);
    // Calling an empty std::function throws, hence the first test; the second lets a builder
    // answer null to leave the panel out.
    if (photoCacheBuilder())
        if (QWidget *panel = photoCacheBuilder()())
            list->addWidget(panel);
    m_defaultAvailability = new DefaultAvailabilitySection;
    list->addWidget(m_defaultAvailability);
    m_notifications = new NotificationsPrefsSection;
    list->addWidget(m_notifications);
    list->addWidget(buildZebraNetworkPanel());
    list->addWidget(buildAboutPanel());
}

// Looked up on each use instead of being kept; the answer can be null and callers test for it.
HomeController *SettingsView::controller() const { return Controllers::instance().find<HomeController>(); }

SettingsPanel *SettingsView::buildPrinterPanel()
{
    auto *panel = new SettingsPanel(iconPaint(LineIcon::printer), QvColors::greenLight);
    m_printerPanel = panel;
    panel->setObjectName(QStringLiteral("qv_settings_printer"));
    panel->setTitleKey(QStringLiteral("settings.printer"));
    panel->setHint(QStringLiteral("Escolhe a impressora padrão. A app detecta automaticamente se é Brother (PDF) ou "
                                  "Zebra (ZPL) e despacha cada trabalho para a queue correcta — sem precisar de "
                                  "pensar em motores."));
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("qv_settings_refresh"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    refresh->setIconSize(QSize(18, 18));
    {
        // 36 device pixels at ratio 2 make an 18 by 18 drawing area, so the icon is painted in
        // logical units and stays sharp on dense screens.
        QPixmap pm(36, 36);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintLineIcon(p, LineIcon::refresh, QRectF(0, 0, 18, 18), QvColors::textMuted);
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        refresh->setIcon(QIcon(pm));
    }
    onLanguageChanged(refresh, [refresh] { refresh->setToolTip(trKey(QStringLiteral("home.refresh"))); });
    // A click during a running probe starts another; the earlier one is then dropped by its
    // ticket.
    connect(refresh, &QToolButton::clicked, this, [this] { detach(refreshPrinters()); });
    panel->addTrailing(refresh);

    QVBoxLayout *body = panel->body();
    m_combo = new QvComboBox;
    m_combo->setObjectName(QStringLiteral("qv_settings_queues"));
    m_combo->setItemDelegate(new QueueItemDelegate(m_combo));
    m_combo->setMinimumHeight(44);
    // Keeps a long queue name from widening the combo and the panel with it.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated is sent for the operator's choice and not for changes made by code, so rebuilding
    // the list in renderCombo does not come back here and store a queue.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        const QString queue = m_combo->itemData(index, kQueueNameRole).toString();
        if (!queue.isEmpty())
            pickQueue(queue);
    });
    body->addWidget(m_combo);

    m_capsBox = new QWidget;
    m_capsBox->setObjectName(QStringLiteral("qv_settings_caps"));
    m_capsBox->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the style to the box itself; a bare rule would also reach the labels
    // inside.
    m_capsBox->setStyleSheet(QStringLiteral("#qv_settings_caps { background: rgba(0,0,0,64); border-radius: 10px; }"));
    auto *capsLayout = new QVBoxLayout(m_capsBox);
    capsLayout->setContentsMargins(12, 10, 12, 10);
    capsLayout->setSpacing(4);
    auto *capsHeader = new QHBoxLayout;
    capsHeader->setSpacing(6);
    capsHeader->addWidget(new PaintedIcon(iconPaint(SettingsIcon::info), QvColors::textMuted, 14));
    capsHeader->addWidget(settingsText(QStringLiteral("Tamanhos suportados"), 11, 700, QvColors::textMuted));
    capsHeader->addStretch(1);
    capsLayout->addLayout(capsHeader);
    m_capsText = settingsText(QString(), 12, 400, QvColors::textMuted, true);
    m_capsText->setObjectName(QStringLiteral("qv_settings_caps_text"));
    capsLayout->addWidget(m_capsText);
    // Stays hidden until renderCaps has a text to show.
    m_capsBox->hide();
    body->addSpacing(8);
    body->addWidget(m_capsBox);

    // Keeps the place of the size rows above the routing row; without margins or spacing of its
    // own it adds no gap.
    m_sizesSlot = new QWidget;
    m_sizesSlot->setObjectName(QStringLiteral("qv_settings_sizes_slot"));
    auto *sizes = new QVBoxLayout(m_sizesSlot);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizes->setSpacing(0);
    body->addWidget(m_sizesSlot);

    // The automatic-routing row, always last.
    body->addSpacing(16);
    auto *route = new QWidget;
    route->setObjectName(QStringLiteral("qv_settings_routing"));
    auto *routeRow = new QHBoxLayout(route);
    routeRow->setContentsMargins(0, 0, 0, 0);
    routeRow->setSpacing(12);
    m_routeIcon = new PaintedIcon(iconPaint(SettingsIcon::route), QvColors::textMuted, 18);
    routeRow->addWidget(m_routeIcon, 0, Qt::AlignTop);
    auto *routeCol = new QVBoxLayout;
    routeCol->setSpacing(2);
    routeCol->addWidget(settingsText(QStringLiteral("Auto-routing por motor"), 13, 700, QvColors::text));
    m_routeText = settingsText(QString(), 11.5, 400, QvColors::textMuted, true);
    m_routeText->setObjectName(QStringLiteral("qv_settings_routing_text"));
    routeCol->addWidget(m_routeText);
    routeRow->addLayout(routeCol, 1);
    m_routeSwitch = new QvSwitch(m_autoRouting);
    m_routeSwitch->setObjectName(QStringLiteral("qv_settings_routing_switch"));
    connect(m_routeSwitch, &QvSwitch::clicked, this, [this](bool on) { setAutoRouting(on); });
    routeRow->addWidget(m_routeSwitch, 0, Qt::AlignVCenter);
    body->addWidget(route);

    // Has to come last, since it writes into the widgets made above. No queue is known yet, so the
    // combo shows its "none detected" placeholder.
    renderPrinters();
    return panel;
}

QCoro::Task<void> SettingsView::refreshPrinters()
{
    // The view can be destroyed during either wait below; after each one this pointer is tested
    // before a member is touched.
    QPointer<SettingsView> self(this);
    // Taking a ticket makes this the current probe, so an older one still waiting finds itself
    // outdated.
    const quint64 ticket = m_probe.next();
    PrinterCaps::invalidate();
    PrinterDetect::invalidate();
    HomeController *home = controller();
    const QString lpstat = home ? home->lpstatProgram() : QString::fromLatin1(kLpstatPath);
    // The probe ends with this screen: leaving it kills a listing under way.
    const QPointer<QObject> owner(this);
    const PrinterProbe probe = co_await probePrinterQueues(lpstat, owner);
    if (!self)
        co_return;
    if (!m_probe.isCurrent(ticket)) {
        ++m_probesDropped;
        co_return;
    }
    const QStringList names = probe.names;
    const QHash<QString, QString> descriptions = probe.descriptions;
    // Left empty: detection gets the names and descriptions from lpstat but no models.
    const QHash<QString, QString> models;
    const QList<std::pair<QString, PrinterKind>> kinds = co_await PrinterDetect::detectAll(names, descriptions, models);
    if (!self)
        co_return;
    // Tested again, because a newer refresh can have started while the kinds were being detected.
    if (!m_probe.isCurrent(ticket)) {
        ++m_probesDropped;
        co_return;
    }

    // From here to the signal nothing suspends, so the queues, kinds and selection change
    // together. A probe that failed is applied too: the list becomes empty, while a stored queue
    // stays selected and is marked as not detected.
    m_kinds.clear();
    for (const auto &[name, kind] : kinds)
        m_kinds.insert(name, kind);
    m_queues = names;
    m_descriptions = descriptions;
    // Fetched again, since the pointer from before the waits may no longer hold.
    home = controller();
    const std::optional<QString> chosen = home ? std::optional<QString>(home->selectedPrinter()) : std::nullopt;
    const QString stored = SpUtil::getString(PrintSettings::printerName.name());
    const QSet<QString> detected(names.begin(), names.end());
    const QueueResolution r = resolveValid(chosen, stored, detected, names);
    m_selected = r.queue;
    m_selectedDetected = r.detected;
    // These sizes were for the earlier selection; clearing them hides the box until loadCaps
    // answers.
    m_caps.reset();
    // True when no queue was stored and one could be chosen, so the probe itself then writes the
    // preference.
    if (r.store && r.queue)
        storeSelection(*r.queue);
    renderPrinters();
    ++m_probesApplied;
    Q_EMIT printersApplied();
    detach(loadCaps());
}

// The write is detached and may finish later, whereas the controller, when there is one, is told
// at once.
void SettingsView::storeSelection(const QString &queue)
{
    detach(SpUtil::putString(PrintSettings::printerName.name(), queue));
    if (HomeController *home = controller())
        home->setSelectedPrinter(queue);
}

void SettingsView::pickQueue(const QString &queue)
{
    m_selected = queue;
    // Worked out anew, because the list can also hold the undetected stored queue; picking that
    // one keeps its mark.
    m_selectedDetected = m_queues.contains(queue);
    m_caps.reset();
    renderPrinters();
    storeSelection(queue);
    detach(loadCaps());
}

void SettingsView::setAutoRouting(bool on)
{
    // Set before rendering, which reads the member for the text, the icon and the switch.
    m_autoRouting = on;
    renderRouting();
    detach(SpUtil::putBool(PrintSettings::autoRoutingSetting.name(), on));
}

QCoro::Task<void> SettingsView::loadCaps()
{
    if (!m_selected)
        co_return;
    QPointer<SettingsView> self(this);
    const quint64 ticket = m_capsQuery.next();
    // Copied, because the selection can change while the query is awaited.
    const QString queue = *m_selected;
    std::shared_ptr<const PrinterCapabilities> caps = co_await PrinterCaps::query(queue);
    // The view is tested first, as the other tests read its members. Comparing the queue covers a
    // selection that became empty: loadCaps then returns before it takes a ticket, so the ticket
    // alone would still look current.
    if (!self || !m_capsQuery.isCurrent(ticket) || m_selected != queue)
        co_return;
    // May be null, in which case renderCaps hides the box.
    m_caps = caps;
    renderCaps();
    Q_EMIT capsApplied();
}

void SettingsView::renderPrinters()
{
    renderCombo();
    renderCaps();
    renderSizes();
    renderRouting();
}

// Rebuilds the list from the members; each item carries the queue name in its own role, because
// the visible label can be a description or have a suffix.
void SettingsView::renderCombo()
{
    m_combo->clear();
    m_combo->setPlaceholderText(m_queues.isEmpty() ? QStringLiteral("Nenhuma impressora detectada")
                                                   : QStringLiteral("Escolher impressora padrão"));
    auto add = [this](const QString &queue, const QString &label, const QString &description, PrinterKind kind) {
        m_combo->addItem(label);
        const int i = m_combo->count() - 1;
        m_combo->setItemData(i, queue, kQueueNameRole);
        m_combo->setItemData(i, description, kQueueDescriptionRole);
        m_combo->setItemData(i, int(kind), kQueueKindRole);
        m_combo->setItemData(i, kindBadgeText(kind), kQueueBadgeRole);
        m_combo->setItemData(i, description.isEmpty() ? queue : description + u'\n' + queue, Qt::ToolTipRole);
    };
    // A selected queue the spooler did not list is missing from m_queues, so it gets an item of
    // its own at the top, with the generic kind.
    if (m_selected && !m_selectedDetected)
        add(*m_selected, *m_selected + QStringLiteral(" (não detectada)"), QString(), PrinterKind::generic);
    for (const QString &queue : std::as_const(m_queues)) {
        const QString description = m_descriptions.value(queue);
        // A description equal to the queue name would print the same words twice, so it is
        // dropped. Queue "ZD421" described as "Armazém" is labelled "Armazém", with both in the
        // tooltip.
        const bool twoLines = !description.isEmpty() && description != queue;
        add(queue, twoLines ? description : queue, twoLines ? description : QString(),
            m_kinds.value(queue, PrinterKind::generic));
    }
    // Stays -1 when nothing is selected, and the combo then shows its placeholder.
    int current = -1;
    if (m_selected)
        for (int i = 0; i < m_combo->count(); ++i)
            if (m_combo->itemData(i, kQueueNameRole).toString() == *m_selected) {
                current = i;
                break;
            }
    m_combo->setCurrentIndex(current);
}

void SettingsView::renderCaps()
{
    // No capabilities yet and capabilities without media both give no text, and both hide the box.
    const std::optional<QString> text = m_caps ? capsSummary(*m_caps) : std::nullopt;
    m_capsText->setText(text.value_or(QString()));
    m_capsBox->setVisible(text.has_value());
}

void SettingsView::renderRouting()
{
    // Holds one entry per queue, so kinds can repeat; what counts is whether each kind occurs.
    const QList<PrinterKind> kinds = m_kinds.values();
    const bool both = bothKindsPresent(kinds);
    m_routeText->setText(autoRoutingText(m_autoRouting, kinds));
    // Green when the switch is on and both kinds are present, that is, when routing makes a
    // difference; grey otherwise.
    m_routeIcon->setColor(both && m_autoRouting ? QColor(0x9F, 0xD0, 0x5A) : QColor(0x94, 0xA3, 0xB8));
    m_routeSwitch->setChecked(m_autoRouting);
}

} // namespace qv
