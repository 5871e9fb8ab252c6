#pragma once

#include <QList>
#include <QObject>

#include <functional>

namespace qv {

// The one loader overlay (a full-window veil with a spinner). The application frame installs
// its overlay; until then showing and hiding do nothing.
class LoaderOverlayHost
{
public:
    virtual ~LoaderOverlayHost() = default;
    // Shows the veil unless it is shown already.
    virtual void show() = 0;
    // Hides the veil when it is shown.
    virtual void hide() = 0;

    static LoaderOverlayHost *current();
    static void setCurrent(LoaderOverlayHost *host);
};

// Starts showing / hiding the loader overlay; failures only reach the console.
void showLoader();
void hideLoader();

// Base of the screen controllers: a busy flag the controller sets around its requests and
// the placeholder status. onInit runs when the controller is registered, onClose when it is
// removed.
class BaseController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore WRITE setLoadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(int placeholderStatus READ placeholderStatus NOTIFY placeholderStatusChanged)

public:
    explicit BaseController(QObject *parent = nullptr);
    ~BaseController() override;

    virtual void onInit() {}
    virtual void onClose() {}

    bool loading() const { return m_loading; }
    void setLoading(bool on);
    bool loadingMore() const { return m_loadingMore; }
    void setLoadingMore(bool on);
    int placeholderStatus() const { return m_placeholderStatus; }

    // Callbacks a controller keeps for later (empty at first).
    QList<std::function<void()>> &callbacks() { return m_callbacks; }

    // Starts hiding the loader overlay, then resets the placeholder status. Never fails.
    void hideLoadingDialog();
    void setPlaceHolderStatus();

Q_SIGNALS:
    void loadingChanged();
    void loadingMoreChanged();
    void placeholderStatusChanged();

private:
    bool m_loading = false;
    bool m_loadingMore = false;
    int m_placeholderStatus = 0;
    QList<std::function<void()>> m_callbacks;
};

} // namespace qv
