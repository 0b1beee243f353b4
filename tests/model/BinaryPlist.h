/*
 * Builds the bytes of a binary property list from objects that the caller adds one at a time. Each
 * add returns an index into the object list, and containers point to their children by that index.
 * Nothing checks the references, which is what lets a test form cycles or dangling links. Once the
 * objects are in, bytes() joins them and appends the offset table and trailer; the static encoders
 * can also be used alone to hand-craft an object for add or set.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstring>
#include <utility>

// Writes binary property lists object by object, so tests can make the shapes a writer never
// would: shared children, cycles, wide integers, deep nesting. References are four bytes wide.
class BinaryPlist {
public:
    // Adds an object and returns its reference.
    int add(const QByteArray& encoded) {
        m_objects.append(encoded);
        return int(m_objects.size() - 1);
    }
    // Reserves a reference whose object is set later (for cycles and forward references).
    int reserve() { return add({}); }
    // The reference must come from an earlier add or reserve; setting it replaces the whole
    // encoding.
    void set(int ref, const QByteArray& encoded) { m_objects[ref] = encoded; }

    int text(const QString& value) { return add(ascii(value)); }
    int integer(qint64 value) { return add(int8(value)); }
    int array(const QList<int>& refs) { return add(arrayOf(refs)); }
    int dictionary(const QList<std::pair<int, int>>& entries) {
        QList<int> refs;
        for (const auto& entry : entries)
            refs.append(entry.first);
        for (const auto& entry : entries)
            refs.append(entry.second);
        // All key references come first, then all values, and the count is of pairs: two entries
        // write four references behind the marker 0xD2.
        return add(container(0xD0, refs, entries.size()));
    }
    // A dictionary of texts (keys and values).
    int textDictionary(const QList<std::pair<QString, int>>& entries) {
        QList<std::pair<int, int>> refs;
        for (const auto& [key, value] : entries)
            refs.append({text(key), value});
        return dictionary(refs);
    }

    QByteArray bytes(int top) const {
        QByteArray out = "bplist00";
        QList<quint32> offsets;
        for (const QByteArray& object : m_objects) {
            // Offsets count from the start of the file, so the first object sits at 8, right after
            // the header.
            offsets.append(quint32(out.size()));
            out += object;
        }
        const quint64 tableAt = quint64(out.size());
        for (quint32 offset : offsets)
            out += bigEndian(offset, 4);
        // Six zero bytes, two widths and three eight-byte numbers make up the 32-byte trailer.
        out += QByteArray(6, '\0');
        out += char(4); // offset width
        out += char(4); // reference width
        out += bigEndian(quint64(m_objects.size()), 8);
        out += bigEndian(quint64(top), 8);
        out += bigEndian(tableAt, 8);
        return out;
    }

    static QByteArray bigEndian(quint64 value, int width) {
        QByteArray out(width, '\0');
        // Filled from the last byte backwards: 258 in four bytes gives 00 00 01 02. Bits that do
        // not fit the width are dropped.
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            out[i] = char(value & 0xFF);
        return out;
    }
    static QByteArray ascii(const QString& value) {
        const QByteArray latin = value.toLatin1();
        return countMarker(0x50, latin.size()) + latin;
    }
    static QByteArray int8(qint64 value) {
        return QByteArray(1, char(0x13)) + bigEndian(quint64(value), 8);
    }
    static QByteArray int16(quint64 high, quint64 low) {
        return QByteArray(1, char(0x14)) + bigEndian(high, 8) + bigEndian(low, 8);
    }
    static QByteArray real(double value) {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return QByteArray(1, char(0x23)) + bigEndian(bits, 8);
    }
    static QByteArray arrayOf(const QList<int>& refs) { return container(0xA0, refs); }
    static QByteArray boolean(bool value) { return QByteArray(1, char(value ? 0x09 : 0x08)); }

private:
    static QByteArray countMarker(int kind, qsizetype count) {
        // A low nibble of 0x0F announces a separate count, so 14 is the largest that fits inline:
        // 14 characters start with 0x5E, 15 with 0x5F, 0x13 and eight count bytes.
        if (count < 15)
            return QByteArray(1, char(kind | int(count)));
        return QByteArray(1, char(kind | 0x0F)) + QByteArray(1, char(0x13)) +
               bigEndian(quint64(count), 8);
    }
    static QByteArray container(int kind, const QList<int>& refs, qsizetype count = -1) {
        QByteArray out = countMarker(kind, count < 0 ? refs.size() : count);
        for (int ref : refs)
            out += bigEndian(quint64(ref), 4);
        return out;
    }

    QList<QByteArray> m_objects;
};
