// The label-size pieces of the settings screen: the Zebra sizes and Brother tape panels inside
// the printer panel, the Zebra network panel and their saves.
#include "i18n/app_translations.h"
#include "printing/print_route.h"
#include "sp_util.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_label.h"
#include "ui/screens/settings/settings_panel.h"
#include "ui/screens/settings/settings_sizes.h"
#include "ui/screens/settings/settings_view.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/ui_notices.h"

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Hands the new field to keeper as its parent, so it has an owner before any row takes it. The
// input-method hint only picks an on-screen keyboard; other text can still be typed or pasted,
// which is why storeSize checks again at save time.
QLineEdit *sizeField(const QString &text, const QString &hint, QWidget *keeper)
{
    QLineEdit *e = settingsField(hint, true, keeper);
    e->setFixedWidth(110);
    e->setText(text);
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

// Text of the first key that holds one.
QString firstStored(const QString &a, const QString &b)
{
    // An empty stored value counts as missing, so b is then read. The result is empty when neither
    // key holds text, and the caller must supply its own default.
    const QString v = storedPref(a);
    return v.isEmpty() ? storedPref(b) : v;
}

// The first valid size stored under a or b, else empty: a field never shows a stored value it
// would refuse, so whatever invalid text a save meets is the operator's own typing.
QString firstStoredSize(const QString &a, const QString &b)
{
    const QString v = storedSize(a);
    return v.isEmpty() ? storedSize(b) : v;
}

// A tinted box of the printer panel (Zebra violet, Brother green).
QWidget *tintedBox(const QColor &tint, const QString &objectName)
{
    // Created without a parent: the caller must put it in a layout, which then takes ownership.
    auto *box = new QWidget;
    box->setObjectName(objectName);
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object, so children of the box don't pick up its background and
    // border. %2 to %4 each fill two places, giving fill and border the same tint: alpha 13 of 255
    // is about 5 percent, 64 about 25.
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2,%3,%4,13); border: 1px solid rgba(%2,%3,%4,64);"
                                      " border-radius: 12px; }")
                           .arg(objectName)
                           .arg(tint.red())
                           .arg(tint.green())
                           .arg(tint.blue()));
    // The panel builders cast box->layout() to QVBoxLayout, so this must stay a QVBoxLayout unless
    // they change too.
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(0);
    return box;
}

QHBoxLayout *boxHeader(IconPaint icon, const QColor &color, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new PaintedIcon(std::move(icon), color, 16));
    QLabel *t = settingsText(title, 11, 900, color);
    // font() gives a copy, so the spacing takes effect only once the font is set back on the
    // label.
    QFont f = t->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    t->setFont(f);
    row->addWidget(t);
    row->addStretch(1);
    return row;
}

// Shows a queue's name in exactly 220 pixels so that the fields of different rows line up. A
// longer name is cut with an ellipsis and can still be read in full in the tooltip.
QLabel *queueTitle(const QString &text)
{
    // Made with no text first: the cut has to be measured with the metrics of the label's own
    // font.
    QLabel *l = settingsText(QString(), 13, 600, QvColors::text);
    l->setFixedWidth(220);
    l->setText(l->fontMetrics().elidedText(text, Qt::ElideRight, 220));
    setPlainToolTip(l, text);
    return l;
}

// Stores a valid size under key; an invalid non-empty one is named in invalid.
void storeSize(const QString &key, const QString &text, const QString &what, QStringList &invalid)
{
    // What gets stored is the text validSize returns, not the raw input. The write is detached, so
    // the save goes on without waiting for it.
    if (const auto v = validSize(text)) {
        detach(SpUtil::putString(key, *v));
        return;
    }
    // Blank text is neither stored nor reported, so the value already under key stays. With what
    // "Zebra 1 largura" and a refused text "abc", the entry reads "Zebra 1 largura «abc»".
    if (!text.trimmed().isEmpty())
        invalid.append(what + QStringLiteral(" «") + text.trimmed() + QStringLiteral("»"));
}

} // namespace

// Creates a queue's two fields on first request and returns the same pair from then on, so text
// typed but not saved survives a rebuild of the panel. The queue's own size comes before the
// global one: with no width of its own and a global width of 50, the field starts at 50, and the
// next save writes 50 under the queue's key.
SettingsView::ZebraFields SettingsView::zebraFieldsFor(const QString &queue)
{
    if (auto it = m_zebraFields.constFind(queue); it != m_zebraFields.constEnd())
        return it.value();
    ZebraFields f;
    f.w = sizeField(firstStoredSize(perQueueKey(prefs::zebraLabelWidth.name(), queue), prefs::zebraLabelWidth.name()),
                    QStringLiteral("Largura"), m_fieldKeeper);
    f.h = sizeField(firstStoredSize(perQueueKey(prefs::zebraLabelHeight.name(), queue), prefs::zebraLabelHeight.name()),
                    QStringLiteral("Altura"), m_fieldKeeper);
    // Appended only when the fields are created, so each queue is listed once and saves and
    // notices follow the order in which the rows were first built.
    m_zebraOrder.append(queue);
    m_zebraFields.insert(queue, f);
    return f;
}

// Works like zebraFieldsFor but also holds the tape kind, and returns a reference to the entry in
// m_brotherFields. Don't keep that reference while other queues are being added, since an
// insertion may move entries.
SettingsView::BrotherFields &SettingsView::brotherFieldsFor(const QString &queue)
{
    if (auto it = m_brotherFields.find(queue); it != m_brotherFields.end())
        return it.value();
    BrotherFields f;
    f.w = sizeField(firstStoredSize(perQueueKey(prefs::brotherLabelWidth.name(), queue), prefs::brotherLabelWidth.name()),
                    QStringLiteral("Largura"), m_fieldKeeper);
    f.h = sizeField(firstStoredSize(perQueueKey(prefs::brotherLabelHeight.name(), queue), prefs::brotherLabelHeight.name()),
                    QStringLiteral("Altura"), m_fieldKeeper);
    f.kind = firstStored(perQueueKey(prefs::brotherLabelKind.name(), queue), prefs::brotherLabelKind.name());
    // The kind is never left empty here, so the toggle and the height field have a value to
    // compare with.
    if (f.kind.isEmpty())
        f.kind = prefs::brotherLabelKind.defaultValue;
    m_brotherOrder.append(queue);
    // insert stores a copy of f; the reference has to come from the returned iterator, not from
    // the local.
    return *m_brotherFields.insert(queue, f);
}

// These lookups create nothing: a queue whose row was never built gives the member of a
// default-constructed entry.
QLineEdit *SettingsView::zebraWidthField(const QString &queue) const { return m_zebraFields.value(queue).w; }
QLineEdit *SettingsView::zebraHeightField(const QString &queue) const { return m_zebraFields.value(queue).h; }
QLineEdit *SettingsView::brotherWidthField(const QString &queue) const { return m_brotherFields.value(queue).w; }
QLineEdit *SettingsView::brotherHeightField(const QString &queue) const { return m_brotherFields.value(queue).h; }
// The kind chosen on screen, which may differ from the stored one until saveBrotherSizes runs.
QString SettingsView::brotherKind(const QString &queue) const { return m_brotherFields.value(queue).kind; }

// Empties the slot and builds both panels again from m_queues. Input survives because the line
// edits and kinds live in m_zebraFields and m_brotherFields, not in the rows. A queue that is no
// longer in m_queues gets no row, but its fields stay parked under m_fieldKeeper.
void SettingsView::renderSizes()
{
    // The fields outlive their rows: park them before the rows go.
    for (const ZebraFields &f : std::as_const(m_zebraFields)) {
        // Without this step the edits would still be children of the old panel and be destroyed
        // with it, leaving dangling pointers in the map.
        f.w->setParent(m_fieldKeeper);
        f.h->setParent(m_fieldKeeper);
    }
    for (const BrotherFields &f : std::as_const(m_brotherFields)) {
        f.w->setParent(m_fieldKeeper);
        f.h->setParent(m_fieldKeeper);
    }
    QLayout *slot = m_sizesSlot->layout();
    // takeAt passes ownership of the item to this loop, and deleting an item doesn't delete its
    // widget, so both are released here. Spacers have no widget.
    while (QLayoutItem *item = slot->takeAt(0)) {
        // Deletion is deferred because setBrotherKind gets here from the click of a button inside
        // the panel being removed; deleting that button at once would destroy it during its own
        // signal.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QStringList zebra = zebraQueues(m_queues);
    if (!zebra.isEmpty()) {
        // The gap goes in together with its panel, so a slot without panels takes up no space.
        slot->addItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));
        slot->addWidget(buildZebraSizesPanel(zebra));
    }
    const QStringList brother = brotherQueues(m_queues);
    if (m_showBrotherPanel && !brother.isEmpty()) {
        slot->addItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));
        slot->addWidget(buildBrotherSizesPanel(brother));
    }
}

// Builds one row per queue from the shared fields. A fresh box is made on each call; only the line
// edits carry over from the previous one.
QWidget *SettingsView::buildZebraSizesPanel(const QStringList &queues)
{
    const QColor violet(0xA7, 0x8B, 0xFA);
    QWidget *box = tintedBox(QColor(0x8B, 0x5C, 0xF6), QStringLiteral("qv_settings_zebra_sizes"));
    auto *l = static_cast<QVBoxLayout *>(box->layout());
    l->addLayout(boxHeader(iconPaint(SettingsIcon::ruler), violet, QStringLiteral("TAMANHO DA ETIQUETA — POR IMPRESSORA")));
    l->addSpacing(4);
    l->addWidget(settingsText(QStringLiteral("Mede com régua a etiqueta física. As Zebra têm cabeça mais larga (até "
                                             "104mm) que o rolo carregado — sem o tamanho real, o conteúdo cai fora."),
                              12, 400, QvColors::textMuted, true));
    l->addSpacing(8);
    for (const QString &queue : queues) {
        const ZebraFields f = zebraFieldsFor(queue);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(0);
        // Falls back to the queue name when no description is known.
        row->addWidget(queueTitle(m_descriptions.value(queue, queue)));
        row->addSpacing(8);
        row->addWidget(f.w);
        row->addSpacing(4);
        row->addWidget(settingsText(QStringLiteral("×"), 13, 400, QvColors::textMuted));
        row->addSpacing(4);
        row->addWidget(f.h);
        row->addSpacing(4);
        row->addWidget(settingsText(QStringLiteral("mm"), 12, 400, QvColors::textMuted));
        row->addStretch(1);
        l->addLayout(row);
        // Shown only now that the row belongs to the box (a change of parent hides a widget).
        f.w->show();
        f.h->show();
    }
    l->addSpacing(8);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // Uses the same save as the network panel, so this button also writes the host, and the button
    // there also writes these sizes.
    auto *save = new QvGhostButton(
        QStringLiteral("Guardar tamanhos"), [this] { saveZebraHost(); }, QvIconKind::check);
    save->setObjectName(QStringLiteral("qv_settings_zebra_sizes_save"));
    actions->addWidget(save);
    l->addLayout(actions);
    return box;
}

// Builds a two-line block per queue: name and kind toggle above, tape size below. Which segment is
// lit and whether the height shows are fixed here from f.kind, so a change of kind needs a new
// build.
QWidget *SettingsView::buildBrotherSizesPanel(const QStringList &queues)
{
    const QColor green(0x9F, 0xD0, 0x5A);
    QWidget *box = tintedBox(green, QStringLiteral("qv_settings_brother_sizes"));
    auto *l = static_cast<QVBoxLayout *>(box->layout());
    l->addLayout(boxHeader(iconPaint(SettingsIcon::label), green, QStringLiteral("FITA BROTHER — POR IMPRESSORA")));
    l->addSpacing(4);
    l->addWidget(settingsText(QStringLiteral("A QL verifica a fita carregada antes de imprimir. Indica a largura física "
                                             "(62, 50, 38, 29mm) e se é contínua ou die-cut. Default 62mm contínuo. Sem "
                                             "isto, a impressora pisca a vermelho e não imprime."),
                              12, 400, QvColors::textMuted, true));
    l->addSpacing(8);
    for (const QString &queue : queues) {
        BrotherFields &f = brotherFieldsFor(queue);
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("qv_settings_brother_row"));
        auto *bl = new QVBoxLayout(block);
        bl->setContentsMargins(0, 6, 0, 6);
        bl->setSpacing(6);
        auto *first = new QHBoxLayout;
        first->setSpacing(8);
        first->addWidget(queueTitle(m_descriptions.value(queue, queue)));
        // The kind toggle: two segments; the stored kind changes only with "Guardar fitas".
        auto *toggle = new QWidget;
        toggle->setObjectName(QStringLiteral("qv_settings_brother_kind"));
        toggle->setAttribute(Qt::WA_StyledBackground);
        toggle->setStyleSheet(QStringLiteral("#qv_settings_brother_kind { background: rgba(0,0,0,64); border-radius: 8px; }"));
        auto *tl = new QHBoxLayout(toggle);
        tl->setContentsMargins(2, 2, 2, 2);
        tl->setSpacing(0);
        for (const auto &[value, label] : {std::pair{QStringLiteral("continuous"), QStringLiteral("Contínua")},
                                           std::pair{QStringLiteral("die-cut"), QStringLiteral("Die-cut")}}) {
            auto *seg = new QPushButton(label);
            seg->setObjectName(QStringLiteral("qv_brother_kind_") + value);
            seg->setCursor(Qt::PointingHandCursor);
            seg->setFlat(true);
            // The value strings double as the stored kind, so they must match what brotherKind and
            // the die-cut test below compare with.
            const bool on = f.kind == value;
            seg->setStyleSheet(
                on ? QStringLiteral("QPushButton { color: #9FD05A; font-weight: 700; background: rgba(159,208,90,46);"
                                    " border: none; border-radius: 6px; padding: 4px 10px; }")
                   : QStringLiteral("QPushButton { color: #94A3B8; font-weight: 500; background: transparent;"
                                    " border: none; border-radius: 6px; padding: 4px 10px; }"));
            // The handler runs long after this loop, so it holds copies of the queue name and
            // value and looks the entry up again, instead of keeping f.
            connect(seg, &QPushButton::clicked, this, [this, queue, v = value] { setBrotherKind(queue, v); });
            tl->addWidget(seg);
        }
        first->addWidget(toggle);
        first->addStretch(1);
        bl->addLayout(first);
        auto *second = new QHBoxLayout;
        // 228 is the 220 of queueTitle plus the 8 of spacing in the first line, so the width field
        // starts right under the toggle. Change the three together.
        second->setContentsMargins(228, 0, 0, 0);
        second->setSpacing(4);
        second->addWidget(f.w);
        const bool dieCut = f.kind == u"die-cut";
        // Continuous tape has no height to enter. The height field then stays out of the layout
        // and under m_fieldKeeper, keeping its text for a switch back to die-cut.
        if (dieCut) {
            second->addWidget(settingsText(QStringLiteral("×"), 13, 400, QvColors::textMuted));
            second->addWidget(f.h);
        }
        second->addWidget(settingsText(QStringLiteral("mm"), 12, 400, QvColors::textMuted));
        second->addStretch(1);
        bl->addLayout(second);
        f.w->show();
        // Must come after the line has joined the block, because taking a new parent hides a
        // widget.
        f.h->setVisible(dieCut);
        l->addWidget(block);
    }
    l->addSpacing(8);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *save = new QvGhostButton(
        QStringLiteral("Guardar fitas"), [this] { saveBrotherSizes(); }, QvIconKind::check);
    save->setObjectName(QStringLiteral("qv_settings_brother_save"));
    actions->addWidget(save);
    l->addLayout(actions);
    return box;
}

// Changes the kind in memory only and redraws. An unknown queue or the kind already chosen returns
// early, so clicking the lit segment rebuilds nothing.
void SettingsView::setBrotherKind(const QString &queue, const QString &kind)
{
    auto it = m_brotherFields.find(queue);
    if (it == m_brotherFields.end() || it->kind == kind)
        return;
    it->kind = kind;
    renderSizes();
}

// Places the existing m_hostField in a new panel instead of creating a field, so saveZebraHost can
// read the host through the member.
SettingsPanel *SettingsView::buildZebraNetworkPanel()
{
    auto *panel = new SettingsPanel(iconPaint(SettingsIcon::network), QColor(0xA7, 0x8B, 0xFA));
    panel->setObjectName(QStringLiteral("qv_settings_zebra"));
    panel->setTitleKey(QStringLiteral("settings.section.zebra"));
    panel->setPill(QStringLiteral("OPTIONAL"), QvPillTone::purple);
    panel->setHint(QStringLiteral("Se a tua Zebra está em rede, introduz IP:porta para impressão ZPL directa via TCP. "
                                  "Deixa vazio se está só por USB."));
    m_hostField->setParent(panel);
    panel->body()->addWidget(m_hostField);
    panel->body()->addSpacing(8);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *save = new QvPrimaryButton(
        trKey(QStringLiteral("settings.save")), [this] { saveZebraHost(); }, QvIconKind::check);
    save->setObjectName(QStringLiteral("qv_settings_zebra_save"));
    // The label was translated once, when the button was made; this sets it again after a language
    // change. The button is also passed as the object the callback belongs to.
    onLanguageChanged(save, [save] { save->setLabel(trKey(QStringLiteral("settings.save"))); });
    actions->addWidget(save);
    panel->body()->addLayout(actions);
    return panel;
}

// Saves the host, the global sizes and each queue's sizes in one go, whichever button was pressed.
// A bad size doesn't stop the rest: with width "abc" refused and height "30" valid, the height is
// stored and only the width is named. Returns the text of the notice.
QString SettingsView::saveZebraHost()
{
    // Unlike the sizes, an empty host is written too, so clearing the field clears the setting.
    detach(SpUtil::putString(PrintSettings::zebraHostSetting.name(), m_hostField->text().trimmed()));
    QStringList invalid;
    // The hidden globals go back only where they came from: a default that was never stored
    // would override every Zebra queue's own media size. They hold valid sizes only (an invalid
    // stored one counts as not stored), so they never add to the notice.
    if (m_globalWidthStored)
        storeSize(prefs::zebraLabelWidth.name(), m_globalWidth, QString(), invalid);
    if (m_globalHeightStored)
        storeSize(prefs::zebraLabelHeight.name(), m_globalHeight, QString(), invalid);
    // Goes through the fields created so far, including those of queues that have no row at the
    // moment.
    for (const QString &queue : std::as_const(m_zebraOrder)) {
        const ZebraFields &f = m_zebraFields[queue];
        const QString name = m_descriptions.value(queue, queue);
        storeSize(perQueueKey(prefs::zebraLabelWidth.name(), queue), f.w->text(), name + QStringLiteral(" largura"), invalid);
        storeSize(perQueueKey(prefs::zebraLabelHeight.name(), queue), f.h->text(), name + QStringLiteral(" altura"), invalid);
    }
    return showSavedNotice(invalid);
}

// Stores both sizes and the kind of each queue that has had a row. If the panel was never built,
// the list is empty and only the notice appears.
QString SettingsView::saveBrotherSizes()
{
    QStringList invalid;
    for (const QString &queue : std::as_const(m_brotherOrder)) {
        const BrotherFields &f = m_brotherFields[queue];
        const QString name = m_descriptions.value(queue, queue);
        storeSize(perQueueKey(prefs::brotherLabelWidth.name(), queue), f.w->text(), name + QStringLiteral(" largura"), invalid);
        // Also while the height field is hidden (continuous tape).
        storeSize(perQueueKey(prefs::brotherLabelHeight.name(), queue), f.h->text(), name + QStringLiteral(" altura"), invalid);
        // The kind is written even when a size of the same queue was refused; it comes from the
        // toggle or from storage, not from typed text.
        detach(SpUtil::putString(perQueueKey(prefs::brotherLabelKind.name(), queue), f.kind));
    }
    return showSavedNotice(invalid);
}

// Says either that all went well or which sizes were left out; the valid ones have already been
// handed to storage by then. The text is returned even when there is no UiNotices to show it.
QString SettingsView::showSavedNotice(const QStringList &invalid)
{
    const QString text = invalid.isEmpty()
        ? trKey(QStringLiteral("settings.save")) + QStringLiteral(" ✓")
        : QStringLiteral("Tamanho inválido, não guardado: ") + invalid.join(QStringLiteral(", "));
    if (UiNotices *ui = UiNotices::current()) {
        FloatingNotice n;
        n.message = text;
        n.messageStyle = styleMedium1().copyWith(14, Qt::white);
        n.background = QColor(0x16, 0x24, 0x32);
        // A list of refused sizes takes longer to read, so it stays two seconds more.
        n.durationMs = invalid.isEmpty() ? 3000 : 5000;
        ui->showFloatingNotice(n);
    }
    return text;
}

} // namespace qv
