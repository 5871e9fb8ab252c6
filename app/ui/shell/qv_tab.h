#pragma once

#include <QString>

#include <array>

namespace qv {

// The main screens, in sidebar and shortcut order (the value is the position).
enum class QvTab { home, queue, backups, parts, vehicles, templates, history, stats, settings };

inline constexpr std::array<QvTab, 9> kAllTabs{QvTab::home,      QvTab::queue,   QvTab::backups, QvTab::parts,   QvTab::vehicles,
                                               QvTab::templates, QvTab::history, QvTab::stats,   QvTab::settings};

// The translation key of the tab's name ("nav.home" ... "settings.title").
QString tabTitleKey(QvTab tab);

} // namespace qv
