#pragma once

#include <QWidget>

#include <functional>

namespace qv {

// The read-only card of one part of the local copy, shown in place of its host's content; the
// host passes the action of the back button.
class PartDetailView : public QWidget
{
    Q_OBJECT

public:
    PartDetailView(qint64 sid, std::function<void()> onBack, QWidget *parent = nullptr);

    qint64 sid() const { return m_sid; }

private:
    qint64 m_sid;
    std::function<void()> m_onBack;
};

} // namespace qv
