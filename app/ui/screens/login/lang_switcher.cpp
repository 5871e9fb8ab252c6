/*
 * Lets the operator pick the interface language from a drop-down and remembers the choice. The
 * constructor fills the list and selects the stored code; after that both a pick in the list and a
 * direct call go through choose(), which updates the widget, the preference and the translations
 * together. The chevron is a separate label, so an event filter makes it open the list.
 */
#include "ui/screens/login/lang_switcher.h"

#include "i18n/app_translations.h"
#include "sp_util.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icons.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_theme.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv {

// The code identifies a language; flag and name are display text. The first entry is what the
// drop-down shows for a stored code that is not listed.
QList<LangSwitcher::Entry> LangSwitcher::entries()
{
    return {
        {u"pt"_qs, u"🇵🇹"_qs, u"Português"_qs}, {u"en"_qs, u"🇬🇧"_qs, u"English"_qs}, {u"es"_qs, u"🇪🇸"_qs, u"Español"_qs},
        {u"fr"_qs, u"🇫🇷"_qs, u"Français"_qs},  {u"de"_qs, u"🇩🇪"_qs, u"Deutsch"_qs}, {u"it"_qs, u"🇮🇹"_qs, u"Italiano"_qs},
    };
}

LangSwitcher::LangSwitcher(QWidget *parent) : GlassPanel(parent, 0, 999, std::nullopt, false), m_combo(new QComboBox(this))
{
    setObjectName(u"qv_lang_switcher"_qs);
    setPadding(QMargins(10, 6, 10, 6));
    const QString stored = SpUtil::getString(prefs::appLocale.name(), prefs::appLocale.defaultValue);
    m_lang = stored.isEmpty() ? u"pt"_qs : stored;

    m_combo->setObjectName(u"qv_lang_combo"_qs);
    m_combo->setFont(qvFont(14, 500));
    m_combo->setCursor(Qt::PointingHandCursor);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_combo->setStyleSheet(u"QComboBox { background: transparent; color: #F1F5F9; border: none; padding: 0; }"
                           " QComboBox::drop-down { border: none; width: 18px; }"
                           " QComboBox::down-arrow { image: none; }"_qs);
    // The code travels as item data, so a choice does not depend on the visible text.
    for (const Entry &e : entries())
        m_combo->addItem(e.flag + u"  "_qs + e.name, e.code);
    // Wide enough for the longest entry, so the chosen one is never cut.
    int widest = 0;
    // Measured with the combo's own font, so setFont() must come earlier. The minimum adds 36 px:
    // a widest text of 90 px gives 126.
    for (const Entry &e : entries())
        widest = std::max(widest, m_combo->fontMetrics().horizontalAdvance(e.flag + u"  "_qs + e.name));
    m_combo->setMinimumWidth(widest + 36);
    const int index = m_combo->findData(m_lang);
    m_combo->setCurrentIndex(index < 0 ? 0 : index);
    // The drop-down and its small chevron (clicking either opens the list).
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_combo);
    auto *chevron = new PlainLabel(this);
    chevron->setObjectName(u"qv_lang_chevron"_qs);
    chevron->setPixmap(qvIcon(QvIconKind::chevronDown, QvColors::textMuted, 16).pixmap(16, 16));
    chevron->setCursor(Qt::PointingHandCursor);
    chevron->installEventFilter(this);
    row->addWidget(chevron);
    contentLayout()->addLayout(row);
    // The activated signal fires for the operator's picks, not for setCurrentIndex(), so choose()
    // can move the selection without calling itself again.
    connect(m_combo, &QComboBox::activated, this, [this](int i) { choose(m_combo->itemData(i).toString()); });
}

bool LangSwitcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == u"qv_lang_chevron")
        m_combo->showPopup();
    // The event is passed on, not consumed, after the list opens.
    return GlassPanel::eventFilter(watched, event);
}

void LangSwitcher::choose(const QString &code)
{
    // From here on the resolved code is used, so the widget, the preference and the translations
    // agree.
    const QString lang = AppTranslations::resolveLanguage(code);
    m_lang = lang;
    const int index = m_combo->findData(lang);
    if (index >= 0 && m_combo->currentIndex() != index)
        m_combo->setCurrentIndex(index);
    // The write runs detached, so the language changes without waiting for it.
    detach(SpUtil::putString(prefs::appLocale.name(), lang));
    AppTranslations::instance().setLanguage(lang);
}

} // namespace qv
