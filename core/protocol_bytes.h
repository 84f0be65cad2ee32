#pragma once

// Bounds-checked big-endian reading and writing of payload bytes. Every
// multi-byte field of the device protocol is big-endian; signed fields are
// two's complement. A read past the end never touches memory outside the
// buffer: it throws PayloadError instead.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace tolvane {

// A payload that cannot be decoded (too short) or a value that cannot be
// encoded (out of its field's range). what() is the UTF-8 text.
class PayloadError : public std::runtime_error {
public:
    explicit PayloadError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Reads fields in order from a byte view (which must outlive the reader).
// Every read checks the remaining length first.
class ByteReader {
public:
    explicit ByteReader(QByteArrayView data) : _data(data) {}

    qsizetype size() const { return _data.size(); }
    qsizetype pos() const { return _pos; }
    qsizetype remaining() const { return _data.size() - _pos; }
    bool has(qsizetype n) const { return n >= 0 && remaining() >= n; }
    // Throws PayloadError unless n more bytes are available.
    void require(qsizetype n) const
    {
        if (!has(n))
            throw PayloadError(QStringLiteral("payload kisa: %1 bayt gerekli, %2 bayt kaldi (konum %3)")
                                   .arg(n)
                                   .arg(remaining())
                                   .arg(_pos));
    }
    void skip(qsizetype n)
    {
        require(n);
        _pos += n;
    }
    // Moves to an absolute offset (0 to size()).
    void seek(qsizetype offset)
    {
        if (offset < 0 || offset > _data.size())
            throw PayloadError(
                QStringLiteral("payload konumu gecersiz: %1 (boyut %2)").arg(offset).arg(size()));
        _pos = offset;
    }

    quint8 u8() { return static_cast<quint8>(take(1)); }
    quint16 u16() { return static_cast<quint16>(take(2)); }
    quint32 u32() { return static_cast<quint32>(take(4)); }
    quint64 u64() { return take(8); }
    qint8 i8() { return static_cast<qint8>(u8()); }
    qint16 i16() { return static_cast<qint16>(u16()); }
    qint32 i32() { return static_cast<qint32>(u32()); }
    qint64 i64() { return static_cast<qint64>(u64()); }
    // The next n bytes, copied.
    QByteArray bytes(qsizetype n)
    {
        require(n);
        QByteArray out(_data.data() + _pos, n);
        _pos += n;
        return out;
    }
    // Everything after the current position.
    QByteArray rest()
    {
        QByteArray out(_data.data() + _pos, remaining());
        _pos = _data.size();
        return out;
    }

private:
    quint64 take(int width)
    {
        require(width);
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | static_cast<quint8>(_data[_pos + i]);
        _pos += width;
        return v;
    }

    QByteArrayView _data;
    qsizetype _pos = 0;
};

// Appends big-endian fields to a byte string.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(qsizetype reserve) { _out.reserve(reserve); }

    ByteWriter &u8(quint8 v) { return put(v, 1); }
    ByteWriter &u16(quint16 v) { return put(v, 2); }
    ByteWriter &u32(quint32 v) { return put(v, 4); }
    ByteWriter &u64(quint64 v) { return put(v, 8); }
    ByteWriter &i8(qint8 v) { return put(static_cast<quint8>(v), 1); }
    ByteWriter &i16(qint16 v) { return put(static_cast<quint16>(v), 2); }
    ByteWriter &i32(qint32 v) { return put(static_cast<quint32>(v), 4); }
    ByteWriter &i64(qint64 v) { return put(static_cast<quint64>(v), 8); }
    ByteWriter &bytes(QByteArrayView b)
    {
        _out.append(b.data(), b.size());
        return *this;
    }

    qsizetype size() const { return _out.size(); }
    const QByteArray &data() const { return _out; }
    QByteArray take() { return std::move(_out); }

private:
    ByteWriter &put(quint64 v, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            _out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }

    QByteArray _out;
};

// Checks that value fits [min, max] before it is encoded; throws PayloadError
// naming the field otherwise. Returns the value for use in an expression.
inline qint64 checked_range(qint64 value, qint64 min, qint64 max, const QString &field)
{
    if (value < min || value > max)
        throw PayloadError(
            QStringLiteral("%1 sinir disi: %2 (izinli %3..%4)").arg(field).arg(value).arg(min).arg(max));
    return value;
}

// Big-endian reads at an absolute offset without a reader; they throw
// PayloadError when the field does not fit the view.
inline quint16 be_u16(QByteArrayView data, qsizetype offset)
{
    ByteReader r(data);
    r.seek(offset);
    return r.u16();
}
inline quint32 be_u32(QByteArrayView data, qsizetype offset)
{
    ByteReader r(data);
    r.seek(offset);
    return r.u32();
}

} // namespace tolvane
