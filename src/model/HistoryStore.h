#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

// The archives the user extracted and created, newest first, kept across launches in the
// standard preferences. One archive has at most one record per action. Used on the main thread.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    enum class Action { compression, extraction };

    struct Record {
        QUuid id;
        Action action = Action::compression;
        QString archivePath;
        QDateTime date;

        bool operator==(const Record& other) const = default;
    };

    Q_PROPERTY(QList<HistoryStore::Record> records READ records NOTIFY recordsChanged)

    static inline const QString defaultsKey = QStringLiteral("archiveHistoryRecords");
    static constexpr int maxRecords = 200;

    explicit HistoryStore(QObject* parent = nullptr);

    const QList<Record>& records() const { return m_records; }

    // Puts a fresh record for the archive at the top, replacing its earlier record of the same
    // action, and stores the list.
    void add(Action action, const QString& archivePath);
    // Removes every record with `record`'s id and stores the list.
    void remove(const Record& record);
    // Empties the list and stores it (an empty array, the key stays).
    void clear();

    // The stored form of a list, and reading it back: elements that break the record's rules
    // are left out, the rest come sorted newest first. Exposed for the fuzzer and tests.
    static QByteArray encodeRecords(const QList<Record>& records);
    static QList<Record> decodeRecords(const QByteArray& data);

signals:
    void recordsChanged();

private:
    void persist() const;
    static QList<Record> loadRecords(const QString& key);

    QList<Record> m_records;
};

namespace HistoryActions {

inline constexpr std::array<HistoryStore::Action, 2> allCases = {HistoryStore::Action::compression,
                                                                 HistoryStore::Action::extraction};

// "compression", "extraction"
QString rawValue(HistoryStore::Action action);
std::optional<HistoryStore::Action> fromRawValue(const QString& raw);

} // namespace HistoryActions
