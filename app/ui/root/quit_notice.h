#pragma once

#include <QWidget>

class QLabel;

namespace qv {

// What the screen shows while a quit waits for the labels still being sent to a printer: a
// small window of its own, in the place of the main window (whose screens have gone by then),
// saying how many labels are being finished. Shown on the screen of the window it replaces.
class QuitNotice : public QWidget
{
    Q_OBJECT

public:
    explicit QuitNotice(QWidget *replaced = nullptr);

    // The labels still being sent; the text follows the count.
    void setSends(int count);

private:
    QLabel *m_text = nullptr;
    int m_sends = -1;
};

} // namespace qv
