#pragma once

#include "data/local/latest_query.h"
#include "services/templates_service.h"
#include "ui/design/qv_page_frame.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>

#include <optional>

class QScrollArea;

namespace qv {

class QvGhostButton;
class QvPrimaryButton;
class TemplateCard;
class TemplateGridLayout;

// The templates screen: the company's label templates in two groups (parts, vehicles) as
// cards with a proportional preview; a card's button makes its template the default of its
// entity type. The list is loaded when the screen is first shown and by refresh or retry.
class TemplatesView : public QvPageFrame
{
    Q_OBJECT

public:
    enum class BodyState { loading, error, empty, groups };

    explicit TemplatesView(QWidget *parent = nullptr);

    // A card still to be built into a group's grid.
    struct PendingCard
    {
        TemplateGridLayout *layout;
        PrintTemplateListItem item;
        QColor accent;
        int index; // in its group
    };
    static constexpr int kFirstBatch = 8;
    static constexpr int kBatch = 4;
    // Whether every card of the list is built (a long list is built in batches).
    bool allCardsBuilt() const { return m_pending.isEmpty(); }

    BodyState bodyState() const;
    std::optional<QString> errorText() const { return m_error; }
    QList<PrintTemplateListItem> templates() const { return m_items; }
    QList<TemplateCard *> cards() const;
    QvGhostButton *refreshButton() const { return m_refresh; }
    // "Tentar de novo" in the error state, else nullptr.
    QvPrimaryButton *retryButton() const;
    QWidget *body() const { return m_body; }

    // Loads the list again (loading state until the newest request answers).
    QCoro::Task<void> reload();
    // Shows items as a finished reload would (the benchmark builds large grids with it).
    void showTemplates(const QList<PrintTemplateListItem> &items);
    // Makes item the default of its entity type, then reloads and tells the operator.
    QCoro::Task<void> setDefault(PrintTemplateListItem item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool stillShown() const;
    void rebuildBody();
    void buildCards(quint64 generation, int count);
    void updateSubtitle();

    QvGhostButton *m_refresh;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<PrintTemplateListItem> m_items;
    LatestQuery m_latest;
    bool m_activated = false;
    QList<PendingCard> m_pending;
    quint64 m_generation = 0;
};

} // namespace qv
