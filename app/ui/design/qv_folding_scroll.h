#pragma once

#include <QScrollArea>

class QAbstractScrollArea;

namespace qv {

// A page's filters over its results that scroll as one. While the view has room enough, the
// filters take their height and the results the rest (at least resultsRoom), and nothing
// scrolls. With less, the results are as high as the whole view, under filters that scroll
// away over them: scrolling down over the results' own list first scrolls the filters out of
// sight, then the list; scrolling up at the list's top brings them back.
class QvFoldingScroll : public QScrollArea
{
    Q_OBJECT

public:
    QvFoldingScroll(QWidget *filters, QWidget *results, int resultsRoom, QWidget *parent = nullptr);

    QWidget *filters() const { return m_filters; }
    QWidget *results() const { return m_results; }
    // The results' own scrolling list, whose wheel turns first scroll the filters away.
    void followList(QAbstractScrollArea *list);
    // Whether the filters scroll with the results now (the view is too low for both).
    bool folds() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QWidget *m_filters;
    QWidget *m_results;
    int m_resultsRoom;
    QList<QWidget *> m_lists;
};

} // namespace qv
