#pragma once

#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QTemporaryFile;
class QTimer;

namespace qv {

class Completion;

// One network video fetched whole into a file of its own, which the media player then reads
// (the player itself never opens a network address). The GET carries no credentials; redirects
// are followed only to http(s), never from https down to http, at most maxRedirects times. The
// body goes to a fresh file in folder(); an answer outside 2xx, a refused redirect, a body
// larger than maxBytes() (read no further than that) or than the disk's free space, one that
// ends short of its announced length, a write that fails, a wait of more than stallMs for the
// answer or its next bytes, or a body that brings less than minWindowBytes() in any
// windowMs() (a trickle) ends the fetch with a failure. The file belongs to this object: it
// is removed on a failure, by cancel() and when the object goes.
class VideoDownload : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 defaultMaxBytes = qint64(512) * 1024 * 1024;
    static constexpr int maxRedirects = 5;
    // The slowest body taken: at least this much in every window of this length.
    static constexpr int defaultWindowMs = 10000;
    static constexpr qint64 defaultMinWindowBytes = 64 * 1024;
    // How much of the body the transfer reads ahead of the file.
    static constexpr qint64 readAheadBytes = 256 * 1024;

    explicit VideoDownload(QUrl url, QObject *parent = nullptr);
    ~VideoDownload() override;

    // Fetches the video: an empty text once all of it is in filePath(), otherwise the failure's
    // text (also after cancel() or when the object goes while it waits).
    QCoro::Task<QString> run(int stallMs);
    // Stops the transfer at once and removes the file; a waiting run() answers.
    void cancel();

    QUrl url() const { return m_url; }
    // The file being written or written (empty before run() and once it is removed).
    QString filePath() const;
    // The body's bytes written to the file so far.
    qint64 bytesWritten() const { return m_written; }
    // Whether a transfer is under way.
    bool isActive() const { return m_reply != nullptr; }

    // Where the fetched videos are kept while their viewer shows them.
    static QString folder();
    // The largest body fetched (defaultMaxBytes unless a test lowers it).
    static qint64 maxBytes() { return s_maxBytes; }
    static void setMaxBytesForTests(qint64 bytes) { s_maxBytes = bytes > 0 ? bytes : defaultMaxBytes; }
    static int windowMs() { return s_windowMs; }
    static qint64 minWindowBytes() { return s_minWindowBytes; }
    // The trickle's bound (the defaults for 0).
    static void setRateWindowForTests(int ms, qint64 minBytes)
    {
        s_windowMs = ms > 0 ? ms : defaultWindowMs;
        s_minWindowBytes = minBytes > 0 ? minBytes : defaultMinWindowBytes;
    }

Q_SIGNALS:
    // More of the body is in the file: written so far, and the announced length or -1.
    void progressed(qint64 written, qint64 expected);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onWindow();
    // Settles the fetch once (a failure also removes the file), then lets the waiting run go on.
    void finish(const QString &failure, bool removeFile = false);
    void stopTransfer();
    void removeFile();

    static inline qint64 s_maxBytes = defaultMaxBytes;
    static inline int s_windowMs = defaultWindowMs;
    static inline qint64 s_minWindowBytes = defaultMinWindowBytes;

    QUrl m_url;
    QNetworkAccessManager *m_http = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTemporaryFile *m_file = nullptr;
    QTimer *m_stall = nullptr;
    QTimer *m_window = nullptr;
    int m_stallMs = 0;
    qint64 m_written = 0;
    qint64 m_expected = -1;
    qint64 m_windowStart = 0; // m_written when the current window began
    bool m_accepted = false;  // a 2xx answer: its body goes to the file
    bool m_settled = false;
    std::shared_ptr<QString> m_failure = std::make_shared<QString>();
    std::shared_ptr<Completion> m_done;
};

} // namespace qv
