#pragma once

#include "data/local/latest_query.h"
#include "rendering/printer_caps.h"
#include "rendering/printer_detect.h"
#include "ui/design/qv_page_frame.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace qv {

class AutoPrintCard;
class AutoSyncSection;
class DefaultAvailabilitySection;
class HomeController;
class LanguagePanel;
class NotificationsPrefsSection;
class QvSwitch;
class SettingsPanel;
class PaintedIcon;

// The settings tab: the operator's local preferences in nine panels (language, printer,
// automatic printing, automatic sync, photo cache, default parts filter, notifications, Zebra
// network address, about). Built fresh on every visit; showing it writes nothing, only the
// operator's actions do. The printer panel probes the spooler, shows every queue with its
// kind, the chosen queue's sizes and the automatic-routing switch.
class SettingsView : public QvPageFrame
{
    Q_OBJECT

public:
    explicit SettingsView(QWidget *parent = nullptr);
    ~SettingsView() override;

    // The builder of the photo-cache panel (the fifth); without one the slot stays empty.
    using PanelBuilder = std::function<QWidget *()>;
    static void setPhotoCacheBuilder(PanelBuilder builder);

    // Probes the spooler and refreshes queues, descriptions, kinds, selection and sizes. An
    // older probe that ends after a newer one started is dropped.
    QCoro::Task<void> refreshPrinters();
    // What the operator's pick in the drop-down does.
    void pickQueue(const QString &queue);
    // What flipping the routing switch does.
    void setAutoRouting(bool on);

    // The save action of the Zebra network panel and of the Zebra sizes panel, and the save of
    // the Brother panel; each answers the notice it shows.
    QString saveZebraHost();
    QString saveBrotherSizes();
    // What a tap on a segment of a Brother queue's kind toggle does.
    void setBrotherKind(const QString &queue, const QString &kind);

    // The fields of one queue's size row (made on its first build in this visit); nullptr
    // before that.
    QLineEdit *zebraWidthField(const QString &queue) const;
    QLineEdit *zebraHeightField(const QString &queue) const;
    QLineEdit *brotherWidthField(const QString &queue) const;
    QLineEdit *brotherHeightField(const QString &queue) const;
    QString brotherKind(const QString &queue) const;
    QLineEdit *hostField() const { return m_hostField; }

    // State, for the tests.
    const QStringList &queues() const { return m_queues; }
    const QHash<QString, QString> &descriptions() const { return m_descriptions; }
    const QHash<QString, PrinterKind> &kinds() const { return m_kinds; }
    std::optional<QString> selectedQueue() const { return m_selected; }
    bool selectedDetected() const { return m_selectedDetected; }
    bool autoRouting() const { return m_autoRouting; }
    std::shared_ptr<const PrinterCapabilities> caps() const { return m_caps; }
    int probesApplied() const { return m_probesApplied; }
    int probesDropped() const { return m_probesDropped; }
    QComboBox *queueCombo() const { return m_combo; }
    SettingsPanel *printerPanel() const { return m_printerPanel; }
    LanguagePanel *languagePanel() const { return m_languagePanel; }
    AutoPrintCard *autoPrintCard() const { return m_autoPrint; }
    AutoSyncSection *autoSyncSection() const { return m_autoSync; }
    DefaultAvailabilitySection *defaultAvailabilitySection() const { return m_defaultAvailability; }
    NotificationsPrefsSection *notificationsSection() const { return m_notifications; }

Q_SIGNALS:
    void printersApplied();
    void capsApplied();

private:
    void buildPanels(QVBoxLayout *list);
    SettingsPanel *buildPrinterPanel();
    SettingsPanel *buildZebraNetworkPanel();
    void renderSizes();
    QWidget *buildZebraSizesPanel(const QStringList &queues);
    QWidget *buildBrotherSizesPanel(const QStringList &queues);
    QString showSavedNotice(const QStringList &invalid);
    void renderPrinters();
    void renderCombo();
    void renderCaps();
    void renderRouting();
    void storeSelection(const QString &queue);
    QCoro::Task<void> loadCaps();
    HomeController *controller() const;

    // Preferences read when the screen is shown.
    QString m_lang;
    bool m_autoRouting = true;
    bool m_showBrotherPanel = false;

    // Printer panel state.
    QStringList m_queues;
    QHash<QString, QString> m_descriptions;
    QHash<QString, PrinterKind> m_kinds;
    std::optional<QString> m_selected;
    bool m_selectedDetected = false;
    std::shared_ptr<const PrinterCapabilities> m_caps;
    LatestQuery m_probe;
    LatestQuery m_capsQuery;
    int m_probesApplied = 0;
    int m_probesDropped = 0;

    // Size fields: made on first use and kept for the visit, in first-built order.
    struct ZebraFields
    {
        QLineEdit *w = nullptr;
        QLineEdit *h = nullptr;
    };
    struct BrotherFields
    {
        QLineEdit *w = nullptr;
        QLineEdit *h = nullptr;
        QString kind;
    };
    ZebraFields zebraFieldsFor(const QString &queue);
    BrotherFields &brotherFieldsFor(const QString &queue);
    QStringList m_zebraOrder;
    QHash<QString, ZebraFields> m_zebraFields;
    QStringList m_brotherOrder;
    QHash<QString, BrotherFields> m_brotherFields;
    QWidget *m_fieldKeeper = nullptr; // parent of the fields whose rows are not shown
    QLineEdit *m_hostField = nullptr;
    // Never shown: what the global Zebra sizes held when the screen was shown.
    QString m_globalWidth, m_globalHeight;
    bool m_globalWidthStored = false, m_globalHeightStored = false;

    SettingsPanel *m_printerPanel = nullptr;
    LanguagePanel *m_languagePanel = nullptr;
    AutoPrintCard *m_autoPrint = nullptr;
    AutoSyncSection *m_autoSync = nullptr;
    DefaultAvailabilitySection *m_defaultAvailability = nullptr;
    NotificationsPrefsSection *m_notifications = nullptr;
    QComboBox *m_combo = nullptr;
    QWidget *m_capsBox = nullptr;
    QLabel *m_capsText = nullptr;
    QWidget *m_sizesSlot = nullptr;
    PaintedIcon *m_routeIcon = nullptr;
    QLabel *m_routeText = nullptr;
    QvSwitch *m_routeSwitch = nullptr;
};

} // namespace qv
