#pragma once

#include "data/local/latest_query.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace qv {

class SyncService;
class SyncStatus;

// What the two offline search screens (parts, vehicles) share: the pages (the panel that runs
// the first synchronisation, the search page, a detail shown in place of the list), the
// results stack (spinner, cards, empty look, failure text), the 400 ms delay after the
// operator's last edit, and the life over the local copy: the screen waits for the store,
// "Sincronizar agora" runs a synchronisation, a finished synchronisation runs the query again,
// and an answer that a newer query overtook is dropped.
class OfflineSearchScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDebounceMs = 400;
    // While a synchronisation writes the screen's table, the query runs again this often, so
    // its counts follow the rows stored.
    static constexpr int kFollowSyncMs = 1000;

    bool isReady() const { return m_ready; }
    bool isLoading() const { return m_loading; }
    int queriesStarted() const { return m_queries; }
    // Queries whose answer was shown (an overtaken query's answer is not).
    int resultsApplied() const { return m_applied; }
    QString lastError() const { return m_error; }

    QWidget *notReadyPanel() const { return m_notReady; }
    // Shown in place of the search (or of the first-synchronisation panel) while the copy's
    // indexes are built, with the rows stored once counted.
    QWidget *preparingPanel() const { return m_preparing; }
    QString preparingCountText() const;
    QWidget *searchPage() const { return m_searchPage; }
    QWidget *detailPage() const { return m_detail; }
    bool showsEmptyPanel() const;
    bool showsSpinner() const;
    bool showsError() const;
    QTimer *debounceTimer() const { return m_debounce; }

    virtual QCoro::Task<void> refresh() = 0;
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> syncNow();

protected:
    // The first-synchronisation panel of a screen.
    struct NotReadyLook
    {
        QString objectName;
        QColor badge; // the round badge behind the cloud icon
        QColor icon;
        QString body;
        QString buttonName;
    };

    OfflineSearchScreen(QString tag, QWidget *parent);

    // Builds the pages: the first-synchronisation panel and the search page, whose column
    // (24 px margins, 8 px apart) the screen fills and then ends with results().
    QVBoxLayout *buildPages(const NotReadyLook &look);
    // The results stack over the screen's cards and empty look; the failure text in errorStyle.
    QWidget *buildResults(QWidget *grid, QWidget *empty, const QString &errorName, const QString &errorStyle);
    // Ends the screen's constructor: follows the synchronisation and starts bootstrap.
    void start();

    // Shows the detail (made by makeDetail when not there yet) in place of the search when
    // detailOpen, else the search page or, before the store is ready, the first-sync panel;
    // the preparing panel instead of either while the search is being prepared. Answers
    // whether the search page shows (and so wants redrawing).
    bool showPage(bool detailOpen, const std::function<QWidget *()> &makeDetail);
    // Spinner, failure, cards or the empty look, from the state.
    void showResults();

    // One query of the screen: beginQuery shows it loading and answers its ticket; between
    // its steps isCurrent tells whether it is still the newest; endQuery, with the failure if
    // it threw, answers whether the caller applies the answer: false for a query a newer one
    // overtook (nothing is touched), and for a failure (it is in lastError(), redrawn).
    quint64 beginQuery();
    bool isCurrent(quint64 ticket) const { return m_latest.isCurrent(ticket); }
    bool endQuery(quint64 ticket, const std::optional<QString> &failure);

    void onTextChanged();
    // A filter changed: redraw at once and run the query.
    void changed();

    virtual void redraw() = 0;
    virtual bool hasRows() const = 0;

    QString m_tag;
    QPointer<SyncService> m_sync;
    QTimer *m_debounce;
    bool m_loading = false;
    bool m_ready = false;
    QString m_error;
    int m_queries = 0;
    int m_applied = 0;
    LatestQuery m_latest;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_notReady = nullptr;
    QWidget *m_preparing = nullptr;
    // The readiness check is awaited, and a preparation was seen meanwhile: the preparing
    // panel stays until the check answers.
    bool m_booting = false;
    bool m_preparedWhileBooting = false;
    // The search was being prepared while the screen was ready: the preparing panel stays until
    // the answer of a query started after that (m_queries then) is shown, so the counts of the
    // copy as it was before are never shown meanwhile.
    std::optional<int> m_freshAfter;
    QLabel *m_preparingCount = nullptr;
    QWidget *m_searchPage = nullptr;
    QWidget *m_detail = nullptr;
    QStackedWidget *m_results = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_errorPanel = nullptr;
    QLabel *m_errorText = nullptr;
    QTimer *m_follow = nullptr; // runs while a synchronisation writes the screen's table

private:
    void onSyncStatus(const SyncStatus &status);
    // Runs the query over the rows a synchronisation wrote since the last one, unless one runs.
    void followSync();
    void followWrites(const SyncStatus &status);
    void onPreparation();
    bool preparing() const;
    QWidget *buildNotReady(const NotReadyLook &look);
    QWidget *buildPreparing();
};

} // namespace qv
