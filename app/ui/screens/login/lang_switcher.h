#pragma once

#include "ui/design/glass_panel.h"

class QComboBox;

namespace qv {

// The login screen's language switcher: a pill-shaped glass panel with a compact drop-down of
// the six languages (flag and own name). Choosing one writes "app_locale" and switches the
// interface language at once.
class LangSwitcher : public GlassPanel
{
    Q_OBJECT

public:
    explicit LangSwitcher(QWidget *parent = nullptr);

    QString lang() const { return m_lang; }
    QComboBox *comboBox() const { return m_combo; }
    // Chooses code as the operator does.
    void choose(const QString &code);

    struct Entry
    {
        QString code, flag, name;
    };
    static QList<Entry> entries();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_lang;
    QComboBox *m_combo;
};

} // namespace qv
