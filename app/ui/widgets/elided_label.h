#pragma once

#include "ui/design/qv_label.h"

namespace qv {

// A one-line label that shows its whole text when it fits and otherwise ends it with "…"
// at its current width (the whole text then in its tool tip), so no letter is ever cut by
// its box.
class ElidedLabel : public PlainLabel
{
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    bool isElided() const { return text() != m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_full;
};

} // namespace qv
