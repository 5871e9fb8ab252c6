#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace qv {

// One photo of a part or a vehicle: the cached file when there is one; with the cache on and
// no file, fetched (from the address the image-source resolver gives) and stored under the
// cache's name; else straight from the network. A placeholder while it works, an error look
// when there is nothing to show. Decoding happens off the event loop at the view's size, and
// at most 6 views fetch at once (a view gone before its turn sends nothing).
class CachedImage : public QWidget
{
    Q_OBJECT
    // The decoded picture's size (its shape, for viewers that fit a box to it); empty until
    // there is a picture.
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY lookChanged)

public:
    enum class Fit { contain, cover };
    enum class Look { placeholder, picture, error };
    static constexpr int maxFetchesInFlight = 6;

    CachedImage(QString src, QString kind, qint64 ownerId, int index, Fit fit, QWidget *parent = nullptr);
    ~CachedImage() override;

    // A new build: only a change of src, kind, owner or index resolves the photo again.
    void setPhoto(const QString &src, const QString &kind, qint64 ownerId, int index);
    void setFit(Fit fit);

    Look look() const;
    QString src() const { return m_src; }
    // The local file shown, when the picture comes from one.
    QString path() const { return m_path; }
    bool usesNetwork() const { return m_useNetwork; }
    QSize pictureSize() const { return look() == Look::picture ? m_picture.size() : QSize(); }

Q_SIGNALS:
    // The look changed (placeholder → picture or error).
    void lookChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> resolvePhoto(quint64 generation);
    QCoro::Task<void> loadPicture(quint64 generation);
    void restart();
    bool current(quint64 generation) const;

    QString m_src, m_kind;
    qint64 m_ownerId;
    int m_index;
    Fit m_fit;
    bool m_started = false;
    quint64 m_generation = 0;
    // state of the current photo
    QString m_path;
    bool m_useNetwork = false;
    bool m_failed = false;
    bool m_loading = true;
    bool m_pictureReady = false;
    QImage m_picture;
};

} // namespace qv
