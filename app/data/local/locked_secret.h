#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace qv {

// A secret the application keeps (the database passphrase), held as UTF-8 in locked memory
// (the key region of LockedHeap, locked before anything else) and wiped when the last copy
// goes. Copies share the bytes.
class LockedSecret
{
public:
    LockedSecret() = default;
    // Writes the text's UTF-8 form straight into locked memory. A text handed over (an rvalue,
    // or a copy nothing else shares) has its own buffer wiped.
    LockedSecret(QString text); // NOLINT(google-explicit-constructor): every passphrase becomes one

    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    QByteArrayView utf8() const;
    // The text again, in ordinary memory, for an interface that takes text (the secure store).
    // Wipe it (wipe()) once it has been handed over.
    QString text() const;

    // Overwrites the buffer when nothing else shares it, then empties it.
    static void wipe(QString &text);
    static void wipe(QByteArray &bytes);

    friend bool operator==(const LockedSecret &a, const LockedSecret &b) { return a.utf8() == b.utf8(); }
    friend bool operator!=(const LockedSecret &a, const LockedSecret &b) { return !(a == b); }

private:
    struct Block;
    std::shared_ptr<const Block> m_block;
};

} // namespace qv
