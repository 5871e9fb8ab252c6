/*
 * Keeps a secret as UTF-8 bytes in one reference-counted block that copies share. The constructor
 * encodes the text into the block and then wipes its own argument; readers only view or decode
 * those bytes. Whichever copy is released last destroys the block, which clears its memory first.
 */
#include "data/local/locked_secret.h"

#include "data/local/locked_heap.h"

#include <QStringEncoder>

#include <cstring>

namespace qv {

struct LockedSecret::Block
{
    char *data = nullptr;
    qsizetype capacity = 0, size = 0;
    bool locked = false;

    // locked records which allocator supplied the memory, because the destructor must return it to
    // the same one.
    explicit Block(qsizetype bytes) : capacity(bytes)
    {
        data = static_cast<char *>(LockedHeap::allocateSecret(std::size_t(bytes)));
        locked = data != nullptr;
        if (!data) // the key region is full: ordinary memory, wiped all the same
            data = new char[std::size_t(bytes)];
    }
    ~Block()
    {
        if (locked) {
            LockedHeap::freeSecret(data, std::size_t(capacity));
        } else {
            explicit_bzero(data, std::size_t(capacity));
            delete[] data;
        }
    }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
};

LockedSecret::LockedSecret(QString text)
{
    if (!text.isEmpty()) {
        QStringEncoder encoder(QStringEncoder::Utf8);
        auto block = std::make_shared<Block>(encoder.requiredSpace(text.size()));
        // requiredSpace gives an upper bound, so the real length comes from the end pointer: "é"
        // stores size 2, whatever the capacity.
        block->size = encoder.appendToBuffer(block->data, text) - block->data;
        m_block = std::move(block);
    }
    wipe(text);
}

qsizetype LockedSecret::size() const { return m_block ? m_block->size : 0; }

QByteArrayView LockedSecret::utf8() const { return m_block ? QByteArrayView(m_block->data, m_block->size) : QByteArrayView(); }

QString LockedSecret::text() const { return QString::fromUtf8(utf8()); }

void LockedSecret::wipe(QString &text)
{
    // On a shared buffer, data() would detach and only the fresh copy would be overwritten.
    if (text.isDetached() && !text.isEmpty())
        explicit_bzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text = QString();
}

void LockedSecret::wipe(QByteArray &bytes)
{
    if (bytes.isDetached() && !bytes.isEmpty())
        explicit_bzero(bytes.data(), std::size_t(bytes.size()));
    bytes = QByteArray();
}

} // namespace qv
