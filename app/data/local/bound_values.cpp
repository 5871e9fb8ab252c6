#include "data/local/bound_values.h"

#include <QStringEncoder>

#include <limits>
#include <stdexcept>

namespace qv {

namespace {

[[noreturn]] void refuse(qsizetype position, const QVariant &value)
{
    throw std::invalid_argument(QStringLiteral("Invalid argument at position %1: a value of type %2 cannot be bound")
                                    .arg(position)
                                    .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "unknown"))
                                    .toStdString());
}

} // namespace

void BoundValues::reserve(qsizetype values, qsizetype bytes)
{
    m_values.reserve(values);
    m_bytes.reserve(bytes);
}

void BoundValues::appendNull() { m_values.append(Value{}); }

void BoundValues::appendInteger(qint64 value) { m_values.append(Value{.kind = Integer, .integer = value}); }

void BoundValues::appendReal(double value) { m_values.append(Value{.kind = Real, .real = value}); }

void BoundValues::appendText(QStringView text)
{
    // Encoded straight into the shared buffer, with no byte array of its own.
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const qsizetype offset = m_bytes.size();
    m_bytes.resize(offset + utf8.requiredSpace(text.size()));
    const char *end = utf8.appendToBuffer(m_bytes.data() + offset, text);
    const qsizetype size = end - (m_bytes.constData() + offset);
    m_bytes.resize(offset + size);
    m_values.append(Value{.kind = Text, .integer = offset, .size = size});
}

void BoundValues::appendBytes(Kind kind, QByteArrayView bytes)
{
    m_values.append(Value{.kind = kind, .integer = m_bytes.size(), .size = bytes.size()});
    m_bytes.append(bytes);
}

void BoundValues::append(const QVariant &v)
{
    if (!v.isValid()) {
        appendNull();
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Nullptr:
        appendNull();
        return;
    case QMetaType::Bool:
        appendInteger(v.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        appendInteger(v.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (v.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            refuse(m_values.size() + 1, v);
        appendInteger(qint64(v.toULongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        appendReal(v.toDouble());
        return;
    case QMetaType::QString:
        appendText(*static_cast<const QString *>(v.constData()));
        return;
    case QMetaType::QByteArray:
        appendBytes(Blob, *static_cast<const QByteArray *>(v.constData()));
        return;
    default:
        refuse(m_values.size() + 1, v);
    }
}

} // namespace qv
