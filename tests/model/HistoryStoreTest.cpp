/*
 * Checks how the archive history is kept in memory and in the preferences. The fixture's tests
 * share one preference key, which is emptied before each of them. Some plant raw JSON there and
 * then construct a HistoryStore, which reads the key on construction, so the JSON has to be stored
 * first. Others change a store and read the JSON back, or load it into a second store. A last test
 * checks the texts that stand for the actions.
 */
#include "model/HistoryStore.h"
#include "platform/PreferenceStore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>

using platform::PreferenceStore;
using Action = HistoryStore::Action;

namespace {

// This must be the key that HistoryStore itself uses, or the planted lists would go unread and
// stored() would find nothing.
const QString key = QStringLiteral("archiveHistoryRecords");

class HistoryStoreTest : public ::testing::Test {
protected:
    // The preferences outlive a single test, so a list left by one would be loaded by the next.
    void SetUp() override { PreferenceStore::standard().remove(key); }

    // The bytes go in unchecked, which lets tests plant broken JSON. A failed ASSERT ends only
    // this helper, not the test that called it.
    static void store(const QByteArray& json) {
        ASSERT_TRUE(PreferenceStore::standard().setData(key, json));
    }
    // ASSERT cannot be used in a function that returns a value. With missing or unsuitable data
    // the EXPECTs record the failure and an empty array comes back.
    static QJsonArray stored() {
        const auto data = PreferenceStore::standard().data(key);
        EXPECT_TRUE(data.has_value());
        const QJsonDocument doc = QJsonDocument::fromJson(data.value_or(QByteArray()));
        EXPECT_TRUE(doc.isArray());
        return doc.array();
    }
    static QStringList paths(const HistoryStore& history) {
        QStringList list;
        for (const auto& r : history.records())
            list << r.archivePath;
        return list;
    }
};

// 2001-01-01 00:00:00 UTC
const QDateTime referenceDate = QDateTime::fromSecsSinceEpoch(978307200, QTimeZone::utc());

} // namespace

// A record is identified by its action and path together, so one.zip may stand in the list twice,
// once extracted and once compressed.
TEST_F(HistoryStoreTest, AddKeepsOneRecordPerArchiveAndActionNewestFirst) {
    HistoryStore history;
    QSignalSpy changed(&history, &HistoryStore::recordsChanged);
    EXPECT_TRUE(history.records().isEmpty());

    history.add(Action::extraction, "/a/one.zip");
    history.add(Action::compression, "/a/one.zip");
    history.add(Action::extraction, "/a/two.7z");
    // This is a copy because the next add() drops the record from the list. Index 2 is the oldest
    // entry, below two.7z and the compression of one.zip.
    const auto firstExtraction = history.records().at(2);
    history.add(Action::extraction, "/a/one.zip");
    // Four calls give four signals, the one that replaces a record included.
    EXPECT_EQ(changed.count(), 4);

    ASSERT_EQ(history.records().size(), 3);
    const auto& top = history.records().at(0);
    EXPECT_EQ(top.action, Action::extraction);
    EXPECT_EQ(top.archivePath, "/a/one.zip");
    // The repeated extraction is a new record with its own id, not the old one moved to the top.
    // Its date may equal the old one, as both calls can fall within the same millisecond.
    EXPECT_NE(top.id, firstExtraction.id);
    EXPECT_GE(top.date, firstExtraction.date);
    EXPECT_EQ(paths(history), (QStringList{"/a/one.zip", "/a/two.7z", "/a/one.zip"}));
    EXPECT_EQ(history.records().at(2).action, Action::compression);

    // What is stored reads back as the same list, members as documented.
    const QJsonArray array = stored();
    ASSERT_EQ(array.size(), 3);
    const QJsonObject object = array.at(0).toObject();
    EXPECT_EQ(object.size(), 4);
    EXPECT_EQ(object.value("action").toString(), "extraction");
    EXPECT_EQ(object.value("archivePath").toString(), "/a/one.zip");
    static const QRegularExpression upperUuid(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    // QUuid::toString() gives lower case and braces by default, so the stored form, upper case
    // without braces, has to be made on purpose.
    EXPECT_TRUE(upperUuid.match(object.value("id").toString()).hasMatch());
    EXPECT_TRUE(object.value("date").isDouble());
    // Dates are stored as seconds since the start of 2001, not since 1970. The tolerance of one
    // millisecond allows for the fraction being a double.
    EXPECT_NEAR(object.value("date").toDouble(), referenceDate.msecsTo(top.date) / 1000.0, 0.001);

    // A second store can know these records only from the preferences, so equality covers ids and
    // dates as well as paths.
    HistoryStore reloaded;
    EXPECT_EQ(reloaded.records(), history.records());
}

TEST_F(HistoryStoreTest, KeepsTheNewest200) {
    HistoryStore history;
    // The loop runs from 0 to 200 and adds 201 archives, one more than the limit. The oldest,
    // /a/0.zip, falls out, which leaves 200.zip first and 1.zip last.
    for (int i = 0; i <= 200; ++i)
        history.add(Action::compression, QStringLiteral("/a/%1.zip").arg(i));
    ASSERT_EQ(history.records().size(), 200);
    EXPECT_EQ(history.records().first().archivePath, "/a/200.zip");
    EXPECT_EQ(history.records().last().archivePath, "/a/1.zip");
    EXPECT_EQ(stored().size(), 200);
}

TEST_F(HistoryStoreTest, RemoveAndClearStoreTheList) {
    HistoryStore history;
    history.add(Action::extraction, "/a/one.zip");
    history.add(Action::extraction, "/a/two.zip");
    const auto gone = history.records().at(0);

    // The spy starts after the two additions, so it counts only the removals and the clearing.
    QSignalSpy changed(&history, &HistoryStore::recordsChanged);
    history.remove(gone);
    EXPECT_EQ(paths(history), QStringList{"/a/one.zip"});
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(changed.count(), 1);

    // A record no longer present changes nothing, but the list is written again.
    PreferenceStore::standard().remove(key);
    // With the key taken away beforehand, a stored list of one can only come from this call. The
    // signal count stays at 1 because the list in memory did not change.
    history.remove(gone);
    EXPECT_EQ(paths(history), QStringList{"/a/one.zip"});
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(changed.count(), 1);

    history.clear();
    EXPECT_TRUE(history.records().isEmpty());
    // Clearing leaves an empty array under the key; the key itself is not removed.
    EXPECT_TRUE(PreferenceStore::standard().contains(key));
    EXPECT_EQ(stored(), QJsonArray());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(HistoryStoreTest, LoadSortsByDateAndFillsMissingMembers) {
    // The elements are deliberately out of date order. Two share the date 5000.25, one has neither
    // date nor id, and one has a null id, which is treated like a missing one.
    store(R"([
        {"id":"6f0c2c6e-8a7b-4c1d-9e2f-0a1b2c3d4e5f","action":"compression","archivePath":"/old","date":100},
        {"id":"11111111-2222-3333-4444-555555555555","action":"extraction","archivePath":"/tie-first","date":5000.25},
        {"action":"解压","archivePath":"/no-date-no-id"},
        {"id":null,"action":"","archivePath":"/tie-second","date":5000.25,"extra":true},
        {"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","action":"Extraction","archivePath":"/newer","date":9000}
    ])");
    // Taken before the store is built, this is the lower bound for the date that loading gives to
    // the record without one.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    HistoryStore history;

    // The newest come first, so the record dated at load time leads. The two with equal dates keep
    // their stored order, which calls for a stable sort.
    EXPECT_EQ(paths(history),
              (QStringList{"/no-date-no-id", "/newer", "/tie-first", "/tie-second", "/old"}));
    const auto& records = history.records();
    // Without a date: dated at load time; without an id: a fresh one.
    EXPECT_GE(records[0].date, before);
    EXPECT_FALSE(records[0].id.isNull());
    EXPECT_NE(records[0].id, records[3].id);
    EXPECT_EQ(records[0].action, Action::extraction);  // "解压"
    EXPECT_EQ(records[1].action, Action::compression); // wrong case is no raw value
    EXPECT_EQ(records[3].action, Action::compression); // empty text
    EXPECT_EQ(records[2].action, Action::extraction);
    // Ids are read in either case.
    EXPECT_EQ(records[1].id,
              QUuid::fromString(QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")));
    EXPECT_EQ(records[4].id,
              QUuid::fromString(QStringLiteral("6F0C2C6E-8A7B-4C1D-9E2F-0A1B2C3D4E5F")));
    // 5000.25 seconds become 5000250 ms, so the fraction must survive loading.
    EXPECT_EQ(records[2].date, referenceDate.addMSecs(5000250));
    EXPECT_EQ(records[4].date, referenceDate.addSecs(100));
}

TEST_F(HistoryStoreTest, StoredDataThatIsNoArrayReadsAsEmpty) {
    // The four values are text that is no JSON, an object, a bare number and no bytes at all.
    for (const QByteArray& data :
         {QByteArray("not json"), QByteArray(R"({"id":"x"})"), QByteArray("42"), QByteArray()}) {
        store(data);
        HistoryStore history;
        EXPECT_TRUE(history.records().isEmpty()) << data.constData();
    }
    // A value of another type under the key is no stored list either.
    PreferenceStore::standard().setString(key, R"([{"action":"extraction","archivePath":"/a"}])");
    HistoryStore history;
    EXPECT_TRUE(history.records().isEmpty());
}

// One unreadable element costs only itself: the others load, and the next change writes them
// back instead of wiping them.
TEST_F(HistoryStoreTest, UnreadableElementsAreSkippedAndTheRestSurvivesTheNextWrite) {
    // Ten of the twelve elements are bad, each in its own way, and only the first and last load. A
    // missing date or id is filled in, as the test above shows, but one of the wrong type or form
    // drops the element. The braced id needs a check of its own, since QUuid::fromString() would
    // accept it.
    store(R"([
        {"action":"extraction","archivePath":"/keep-1","date":300},
        {"action":"extraction","date":200},
        {"action":7,"archivePath":"/bad-action","date":200},
        {"action":"extraction","archivePath":["/bad-path"],"date":200},
        {"id":"not-a-uuid","action":"extraction","archivePath":"/bad-id","date":200},
        {"id":"{6f0c2c6e-8a7b-4c1d-9e2f-0a1b2c3d4e5f}","action":"extraction","archivePath":"/braced-id","date":200},
        {"id":12,"action":"extraction","archivePath":"/numeric-id","date":200},
        {"action":"extraction","archivePath":"/bad-date","date":"yesterday"},
        {"action":"extraction","archivePath":"/huge-date","date":1e300},
        "a string",
        null,
        {"action":"compression","archivePath":"/keep-2","date":100}
    ])");
    HistoryStore history;
    EXPECT_EQ(paths(history), (QStringList{"/keep-1", "/keep-2"}));

    // Adding writes the whole list in memory, so the stored array then holds the new record and
    // the two good ones, without the ten bad elements.
    history.add(Action::extraction, "/new");
    EXPECT_EQ(paths(history), (QStringList{"/new", "/keep-1", "/keep-2"}));
    const QJsonArray array = stored();
    ASSERT_EQ(array.size(), 3);
    EXPECT_EQ(array.at(1).toObject().value("archivePath").toString(), "/keep-1");
    EXPECT_EQ(array.at(2).toObject().value("archivePath").toString(), "/keep-2");
}

TEST(HistoryActions, RawValues) {
    EXPECT_EQ(HistoryActions::allCases[0], Action::compression);
    EXPECT_EQ(HistoryActions::rawValue(Action::compression), "compression");
    EXPECT_EQ(HistoryActions::rawValue(Action::extraction), "extraction");
    EXPECT_EQ(HistoryActions::fromRawValue("extraction"), Action::extraction);
    // Loading a list takes this text as an extraction, but it is no raw value, so that reading has
    // to be handled outside fromRawValue().
    EXPECT_EQ(HistoryActions::fromRawValue("解压"), std::nullopt);
}
