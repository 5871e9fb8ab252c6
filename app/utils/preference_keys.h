#pragma once

#include "utils/setting.h"

#include <QString>
#include <QStringList>

// Every preference key of the application, once, with its type and its default. Code and tests
// name a preference only through these declarations (the owners keep short names for theirs).
// The key texts are what earlier versions stored: changing one loses the users' choice.
namespace qv::prefs {

// Sign-in (kept in the secure credential store by SpUtil, never in the preference file).
inline const Setting<QString> accessToken{"access_token", QString()};
inline const Setting<QString> loginUser{"login_user", QString()};
inline const Setting<QString> settingUser{"setting_user", QString()};
// Secure entries whose deletion is still owed.
inline const Setting<QStringList> securePendingDeletes{"qv_secure_pending_delete", QStringList()};

// Device and session.
inline const Setting<QString> languageCode{"language_code", QStringLiteral("en")};
inline const Setting<QString> deviceId{"device_id", QStringLiteral("device_id")};
inline const Setting<QString> fcmToken{"fcmToken", QString()};
inline const Setting<bool> locationDisabled{"locationdisable", false};
inline const Setting<QString> timeText{"time", QString()};
inline const Setting<bool> isFirstTime{"is_first_time", true};
inline const Setting<bool> enablePrintLog{"enable_print_log", false};

// Interface.
inline const Setting<QString> appLocale{"app_locale", QStringLiteral("pt")};
inline const Setting<QString> partsDefaultAvailability{"parts_default_availability", QStringLiteral("1")};

// Platform addresses (the environment overrides them; see utils/app_config.h).
inline const Setting<QString> apiBaseUrl{"qv_api_base_url", QString()};
inline const Setting<QString> webBaseUrl{"qv_web_base_url", QString()};
inline const Setting<QString> updateBaseUrl{"qv_update_base_url", QString()};

// Printing: the chosen queue, the Zebra address, automatic routing and automatic printing
// ("true" / "false"; empty: on when the user's print_ping_time is above 0, and the seconds
// between prints).
inline const Setting<QString> printerName{"printer_name", QString()};
inline const Setting<QString> zebraHost{"zebra_host", QString()};
inline const Setting<bool> printerAutoRouting{"printer_auto_routing", true};
inline const Setting<QString> autoPrintEnabled{"auto_print_enabled", QString()};
inline const Setting<QString> autoPrintInterval{"auto_print_interval_s", QString()};
// Status reports still to send (a JSON array of queue ids) and the print history (JSON text).
inline const Setting<QString> printReportOutbox{"qv_print_report_outbox_v1", QString()};
inline const Setting<QString> printHistory{"print_history_v1", QString()};

// Label sizes and the Brother panel of the settings screen.
inline const Setting<bool> showBrotherPanel{"show_brother_panel", false};
inline const Setting<QString> zebraLabelWidth{"zebra_label_width_mm", QStringLiteral("60")};
inline const Setting<QString> zebraLabelHeight{"zebra_label_height_mm", QStringLiteral("40")};
inline const Setting<QString> brotherLabelWidth{"brother_label_width_mm", QString()};
inline const Setting<QString> brotherLabelHeight{"brother_label_height_mm", QString()};
inline const Setting<QString> brotherLabelKind{"brother_label_kind", QStringLiteral("continuous")};

// Photo cache.
inline const Setting<bool> imageCacheEnabled{"qv_img_cache_enabled", false};
inline const Setting<bool> imageCacheAutoSync{"qv_img_cache_auto_sync", true};
inline const Setting<QString> imageCacheFolder{"qv_img_cache_folder", QString()};

// Updates.
inline const Setting<QString> updateChannel{"qv_update_channel", QStringLiteral("stable")};
inline const Setting<QString> updateSnoozedUntil{"qv_update_snoozed_until", QString()};

// Exports.
inline const Setting<QString> exportFolder{"qv_export_folder", QString()};
inline const Setting<bool> exportEnabled{"qv_export_enabled", true};
inline const Setting<int> exportKeep{"qv_export_keep", 10};
inline const Setting<QString> exportLastRun{"qv_export_last_run", QString()};
inline const Setting<bool> exportScheduleEnabled{"qv_export_schedule_enabled", false};
inline const Setting<QString> exportScheduleFreq{"qv_export_schedule_freq", QStringLiteral("daily")};
inline const Setting<int> exportScheduleHour{"qv_export_schedule_hour", 21};
inline const Setting<int> exportScheduleMinute{"qv_export_schedule_minute", 0};
inline const Setting<int> exportScheduleWeekday{"qv_export_schedule_weekday", 5};
inline const Setting<int> exportScheduleDom{"qv_export_schedule_dom", 1};

// Notifications and synchronisation.
inline const Setting<bool> notifSound{"qv_notif_sound_enabled", true};
inline const Setting<bool> notifOs{"qv_notif_os_enabled", true};
inline const Setting<int> syncAutoMinutes{"qv_sync_auto_minutes", 15};

} // namespace qv::prefs
