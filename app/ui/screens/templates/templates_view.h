#pragma once

#include "data/local/latest_query.h"
#include "services/templates_service.h"
#include "ui/design/qv_page_frame.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class QScrollArea;

namespace qv {

class QvGhostButton;
class QvPrimaryButton;
class TemplateCard;

// The templates screen: the company's label templates in two groups (parts, vehicles) as
// cards with a proportional preview; a card's button makes its template the default of its
// entity type. The list is loaded when the screen is first shown and by refresh or retry.
class TemplatesView : public QvPageFrame
{
    Q_OBJECT

public:
    enum class BodyState { loading, error, empty, groups };

    explicit TemplatesView(QWidget *parent = nullptr);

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
    // Makes item the default of its entity type, then reloads and tells the operator.
    QCoro::Task<void> setDefault(PrintTemplateListItem item);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool stillShown() const;
    void rebuildBody();
    void updateSubtitle();

    QvGhostButton *m_refresh;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<PrintTemplateListItem> m_items;
    LatestQuery m_latest;
    bool m_activated = false;
};

} // namespace qv
