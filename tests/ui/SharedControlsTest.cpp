/*
 * Tests the shared controls and style helpers one by one: image lookup and tinting, picker, round
 * button, text field, drop target, byte counts, focus rings, table rows, segments and the check
 * box tick. Behaviour is observed from outside, through simulated keys, clicks and drops, signal
 * spies, the accessibility interfaces and the pixels of grabbed images. Tests about focus show a
 * window and wait for it first, since focus and painting depend on that. The style and the saved
 * language are process-wide, so a test that relies on one sets it itself.
 */
#include "support/AccessibilityEvents.h"
#include "support/RowMark.h"
#include "support/TestSupport.h"
#include "text/AppLanguage.h"
#include "ui/controls/DropTargetView.h"
#include "ui/controls/LabeledPicker.h"
#include "ui/controls/NavGlyph.h"
#include "ui/controls/PlainTextField.h"
#include "ui/controls/RoundActionButton.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/style/ByteCountText.h"
#include "ui/style/QVStyle.h"
#include "ui/style/ResourceImages.h"
#include "ui/style/ThinScrollStyle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QTest>
#include <QUrl>

namespace {

// The colours a pixmap paints with, ignoring fully transparent pixels and edge blending.
QSet<QRgb> opaqueColours(const QPixmap& pixmap) {
    QSet<QRgb> colours;
    // ARGB32 is not premultiplied, so a pixel's value is its plain colour and can be compared with
    // a QColor's rgba().
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return colours;
}

} // namespace

TEST(ResourceImages, CandidateFilesFollowTheLookupOrder) {
    // A name without an extension is tried as .svg and then .png, and the version without "@2x"
    // comes last. Repeated entries are part of the expected list: the lookup steps are listed as
    // they come, without removing duplicates.
    EXPECT_EQ(ResourceImages::candidateFiles("ic-add@2x"),
              QStringList({"ic-add@2x.svg", "ic-add@2x.png", "ic-add@2x.svg", "ic-add@2x.png",
                           "ic-add@2x.svg", "ic-add@2x.png", "ic-add.svg", "ic-add.png"}));
    // A name with an extension is tried first just as it is written, then with its extension
    // replaced.
    EXPECT_EQ(ResourceImages::candidateFiles("photo.jpg"),
              QStringList({"photo.jpg", "photo.svg", "photo.png", "photo.svg", "photo.png"}));
}

TEST(ResourceImages, EveryImageTheWindowNamesExists) {
    for (const char* name :
         {"icon_open_archive@2x", "icon_create_archive@2x", "icon_history_archive@2x",
          "icon_set_archive@2x", "ic-add@2x", "ic-extract@2x", "img_add@2x"})
        EXPECT_FALSE(ResourceImages::imageFile(name).isEmpty()) << name;
    // This symbol is what a missing image falls back to, so it has to exist itself.
    EXPECT_FALSE(ResourceImages::symbolFile(ResourceImages::kMissingSymbol).isEmpty());
    // A name that steps out of the image folder finds nothing.
    EXPECT_TRUE(ResourceImages::imageFile("../Symbols/plus").isEmpty());
}

// Template images take the tint in every drawn pixel, at the pixel density asked for; a name
// that finds nothing still draws the question-mark symbol in the caller's frame and tint.
TEST(ResourceImages, TintedAndMissingImagesRenderAtTheirDensity) {
    const QColor red(200, 0, 0);
    const QPixmap icon = ResourceImages::image("icon_history_archive@2x", QSize(24, 24), 2.0, red);
    // 24 points at a density of 2.0 make 48 pixels; the size of a pixmap is counted in pixels.
    EXPECT_EQ(icon.size(), QSize(48, 48));
    EXPECT_EQ(icon.devicePixelRatio(), 2.0);
    // Exactly one opaque colour: a pixel left in the file's own colour would add a second one to
    // the set.
    EXPECT_EQ(opaqueColours(icon), QSet<QRgb>({red.rgba()}));

    const QPixmap missing = ResourceImages::image("no-such-image@2x", QSize(24, 24), 1.0, red);
    ASSERT_FALSE(missing.isNull());
    EXPECT_EQ(missing.size(), QSize(24, 24));
    EXPECT_EQ(opaqueColours(missing), QSet<QRgb>({red.rgba()}));
    const QImage small =
        ResourceImages::symbol("no.such.symbol", QSize(13, 13), 1.0, red).toImage();
    EXPECT_NE(small, QImage(small.size(), small.format())) << "nothing drawn";
}

TEST(LabeledPicker, WidthFitsTheWidestValueWithAFloor) {
    const QFont font = QVStyle::font(13);
    // 110 is the floor, used for an empty list as well as for short values.
    EXPECT_EQ(LabeledPicker::adaptiveWidth({}, font), 110);
    EXPECT_EQ(LabeledPicker::adaptiveWidth({"a", "b"}, font), 110);
    const QString longValue = QString(40, QChar('W'));
    // The width of the text is rounded up and 28 is added for what surrounds it. The check below
    // makes sure that the sample really lies above the floor, or the comparison would prove
    // nothing.
    const int expected = int(std::ceil(QFontMetricsF(font).horizontalAdvance(longValue))) + 28;
    EXPECT_GT(expected, 110);
    EXPECT_EQ(LabeledPicker::adaptiveWidth({"a", longValue}, font), expected);

    LabeledPicker picker("Format", {"ZIP", "7Z"});
    QSignalSpy chosen(&picker, &LabeledPicker::selectionChanged);
    picker.setSelection("7Z");
    EXPECT_EQ(picker.selection(), "7Z");
    EXPECT_EQ(chosen.count(), 1);
    // The new list still contains "7Z", so the selection has to survive the exchange of the
    // values.
    picker.setValues({"TAR", "7Z"});
    EXPECT_EQ(picker.selection(), "7Z");
    EXPECT_EQ(picker.picker()->width(), 110);
    // Asks the accessibility interface which element labels the combo box; a screen reader gets
    // the caption by this relation.
    const auto labels =
        QAccessible::queryAccessibleInterface(picker.picker())->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), "Format");
}

// A letter typed with Alt, Ctrl or Meta in a choice list is a menu's access key or a shortcut
// of the window, never the start of a choice; a plain letter still picks the choice it starts.
TEST(LabeledPicker, OnlyAPlainLetterPicksAChoice) {
    QWidget window;
    auto* picker = new LabeledPicker("Format", {"ZIP", "TAR", "XZ", "7Z"}, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int heardByTheWindow = 0;
    for (Qt::KeyboardModifier command : {Qt::AltModifier, Qt::ControlModifier, Qt::MetaModifier}) {
        // The event carries the text "x" as a typed letter would, so a picker that looked only at
        // the text would jump to "XZ".
        QKeyEvent key(QEvent::KeyPress, Qt::Key_X, command, QStringLiteral("x"));
        QApplication::sendEvent(picker->picker(), &key);
        // An event that nobody accepted is one the window could still use as a shortcut; one for
        // each of the three modifiers is expected.
        heardByTheWindow += key.isAccepted() ? 0 : 1;
        EXPECT_EQ(picker->selection(), "ZIP") << int(command);
    }
    EXPECT_EQ(heardByTheWindow, 3) << "left to the widgets around it";
    // The counter-check: the same letter without a modifier does choose.
    QTest::keyClick(picker->picker(), Qt::Key_X);
    EXPECT_EQ(picker->selection(), "XZ");
    QTest::keyClick(picker->picker(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(picker->picker()->view()->isVisible()) << "Alt+Down still opens the list";
    picker->picker()->hidePopup();
}

TEST(RoundActionButton, DisabledIgnoresClicksAndLongCaptionsWidenIt) {
    RoundActionButton* button = RoundActionButton::withImage("Add", "ic-add@2x");
    // The button has no parent to delete it, so the unique_ptr does.
    std::unique_ptr<RoundActionButton> owner(button);
    // A widget that was never laid out has a default size; mouseClick() aims at the middle, so the
    // button first gets its real size.
    button->resize(button->sizeHint());
    EXPECT_EQ(button->sizeHint().width(), RoundActionButton::kMinimumWidth);
    EXPECT_EQ(button->toolTip(), "Add");
    EXPECT_EQ(button->accessibleName(), "Add");
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // Only the click made while the button was enabled counts.
    EXPECT_EQ(clicks.count(), 1);

    button->setTitle(QStringLiteral("Extract every selected file somewhere"));
    // The caption has to fit whole, so the width hint grows with the text beyond the fixed
    // minimum.
    EXPECT_GT(button->sizeHint().width(),
              QFontMetrics(button->font()).horizontalAdvance(button->title()) - 1);
    EXPECT_GT(button->sizeHint().width(), RoundActionButton::kMinimumWidth);
}

TEST(PlainTextField, OutsideValuesReplaceTheTextOnlyWhenTheyDiffer) {
    PlainTextField field("Search");
    // textEdited is emitted for typing but not for setText(), so the count separates the user's
    // changes from those made by the program.
    QSignalSpy edits(&field, &QLineEdit::textEdited);
    QTest::keyClicks(&field, "abc");
    EXPECT_EQ(edits.count(), 3);
    field.setCursorPosition(1);
    field.syncText("abc");
    // Setting the text anew would have put the caret at the end, 3. That it stays at 1 shows that
    // an equal value is not written.
    EXPECT_EQ(field.cursorPosition(), 1);
    field.syncText("xyz");
    EXPECT_EQ(field.text(), "xyz");
    // Still the three typed letters: a value from outside must not be reported as an edit.
    EXPECT_EQ(edits.count(), 3);
}

// Tab and Shift+Tab into a text field tell a screen reader first that the field has the keyboard,
// and only then of its caret and its selection: a reader that hears of the caret first takes the
// field for where it already was and never says it. The text is selected all the same.
TEST(PlainTextField, ScreenReadersHearTheFieldBeforeItsCaretWhenTabBringsTheKeyboard) {
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* field = new PlainTextField("Search", &window);
    field->move(0, 40);
    auto* after = new QPushButton("After", &window);
    after->move(0, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Records accessibility notices from here on; the list is cleared before each key so that only
    // that key's notices are judged.
    testsupport::AccessibilityEvents notices;

    const struct {
        const char* name;
        QString text;
        QWidget* from;
        Qt::Key key;
    } cases[] = {
        {"Tab into an empty field", QString(), before, Qt::Key_Tab},
        {"Tab into a field with text", "enc", before, Qt::Key_Tab},
        {"Shift+Tab back into it", "enc", after, Qt::Key_Backtab},
    };
    for (const auto& c : cases) {
        field->setText(c.text);
        // Moves the keyboard off the field first, so that each case really enters it again.
        c.from->setFocus(Qt::OtherFocusReason);
        notices.clear();
        // Shift goes with Backtab, as a keyboard would send it.
        QTest::keyClick(c.from, c.key,
                        c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_TRUE(field->hasFocus()) << c.name;
        const QList<testsupport::AccessibilityEvents::Heard> heard = notices.about(field);
        ASSERT_FALSE(heard.isEmpty()) << c.name;
        EXPECT_EQ(heard.first().type, QAccessible::Focus) << c.name;
        // The selection is awaited because it may come after the focus notice. For the empty field
        // the condition holds at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->selectedText() == c.text; })) << c.name;
    }
}

namespace {

// One drop and its expected outcome, with the label naming the case in a failure.
struct DropCase {
    const char* label;
    QList<QUrl> urls;
    // The actions the drag source allows; the target may only answer with one of these.
    Qt::DropActions offered;
    // Whether the target gets a filter that lets only names ending in .zip through.
    bool usableOnlyZip;
    bool accepted;
    // Compared only when the drop is accepted; rejected cases carry IgnoreAction as a filler.
    Qt::DropAction action;
    // The paths expected from the signal, in the order of the urls.
    QStringList delivered;
};

} // namespace

// A drop is taken only with a local file the target can use, and only as a copy or a link;
// the files arrive one call each, after the drop was answered.
TEST(DropTargetView, AcceptsUsableLocalFilesAsACopyAndDeliversThemLater) {
    const QString dir = testsupport::makeTempDir("drops");
    const QString zip = dir + "/a.zip";
    const QString text = dir + "/b.txt";
    // None of these files is created, so the target has to judge by the path alone. In the last
    // case b.txt and a.zip arrive under the zip filter: one usable file is enough for the drop to
    // be taken, and only a.zip is delivered.
    const DropCase cases[] = {
        {"two files",
         {QUrl::fromLocalFile(zip), QUrl::fromLocalFile(text)},
         Qt::CopyAction | Qt::MoveAction,
         false,
         true,
         Qt::CopyAction,
         {zip, text}},
        {"link only",
         {QUrl::fromLocalFile(zip)},
         Qt::LinkAction,
         false,
         true,
         Qt::LinkAction,
         {zip}},
        {"move only",
         {QUrl::fromLocalFile(zip)},
         Qt::MoveAction,
         false,
         false,
         Qt::IgnoreAction,
         {}},
        {"web address",
         {QUrl("https://example.org/a.zip")},
         Qt::CopyAction,
         false,
         false,
         Qt::IgnoreAction,
         {}},
        {"nothing usable",
         {QUrl::fromLocalFile(text)},
         Qt::CopyAction,
         true,
         false,
         Qt::IgnoreAction,
         {}},
        {"one of two usable",
         {QUrl::fromLocalFile(text), QUrl::fromLocalFile(zip)},
         Qt::CopyAction,
         true,
         true,
         Qt::CopyAction,
         {zip}},
    };
    for (const DropCase& c : cases) {
        DropTargetView target("Drop here");
        if (c.usableOnlyZip)
            target.setUsable([](const QString& p) { return p.endsWith(".zip"); });
        QStringList delivered;
        QObject::connect(&target, &DropTargetView::fileDropped,
                         [&delivered](const QString& p) { delivered << p; });
        QMimeData data;
        data.setUrls(c.urls);
        // A drop reaches only the widget that took the drag when it entered.
        QDragEnterEvent enter(QPoint(10, 10), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QDropEvent drop(QPointF(10, 10), c.offered, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts the drop as refused, so that an accepted state afterwards can only come from the
        // target.
        drop.ignore();
        QCoreApplication::sendEvent(&target, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted) << c.label;
        if (c.accepted) {
            EXPECT_EQ(drop.dropAction(), c.action) << c.label;
        }
        EXPECT_TRUE(delivered.isEmpty()) << c.label << ": delivered during the drop";
        // Runs the pending events, among them the delivery that the target put off until after the
        // drop.
        QCoreApplication::processEvents();
        EXPECT_EQ(delivered, c.delivered) << c.label;
    }
}

TEST(DropTargetView, TheBorderHighlightsOnlyWhileAUsableDragHovers) {
    DropTargetView target("Drop here");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/x.zip")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    // The highlight follows the drag: on with the entering event, off again with the leaving one.
    EXPECT_TRUE(target.isTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&target, &leave);
    EXPECT_FALSE(target.isTargeted());
    EXPECT_EQ(target.accessibleName(), "Drop here");
}

// Scroll bars lie over the content instead of taking room beside it, and are thin.
TEST(ThinScrollStyle, ScrollBarsOverlayTheContent) {
    ThinScrollStyle::install();
    QScrollArea area;
    auto* content = new QWidget;
    // 2000 high in an area of 300 forces a vertical bar; 200 wide needs no horizontal one.
    content->setMinimumSize(200, 2000);
    area.setWidget(content);
    // A frame would take some width from the viewport and spoil the comparison below.
    area.setFrameShape(QFrame::NoFrame);
    area.resize(300, 300);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    // With a bar beside the content the viewport would be narrower than the area by the width of
    // that bar.
    EXPECT_EQ(area.viewport()->width(), area.width());
    EXPECT_LE(area.verticalScrollBar()->sizeHint().width(), 10);
}

TEST(ByteCountText, FileSizesUseDecimalUnitsAndAdaptiveDigits) {
    // The words, such as "bytes", follow the saved language, while the digits and separators
    // follow the locale passed in.
    AppLanguages::setSaved(AppLanguage::en);
    const QLocale en("en");
    // Values are rounded at the half, so 1499 is 1 KB and 1500 is 2 KB. KB shows no decimals, MB
    // up to one, larger units up to two, and trailing zeros are dropped. A value that rounds up to
    // 1000 moves to the next unit: 999500 becomes 1 MB, not 1000 KB. PB is the last unit, so the
    // largest qint64 gets a thousands separator instead of a further unit.
    struct Case {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999499, "999 KB"},
        {999500, "1 MB"},
        {1000000, "1 MB"},
        {1234567, "1.2 MB"},
        {1250000000, "1.25 GB"},
        {12345678901234, "12.35 TB"},
        {std::numeric_limits<qint64>::max(), "9,223.37 PB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountText::file(c.bytes, en), QString::fromUtf8(c.text)) << c.bytes;
    AppLanguages::setSaved(AppLanguage::zhHans);
    // Without a locale argument the format follows the saved language.
    EXPECT_EQ(ByteCountText::file(12), QString::fromUtf8("12 字节"));
    EXPECT_EQ(ByteCountText::file(1234567), QStringLiteral("1.2 MB"));
}

// A hand-painted control shows its focus ring only when the keyboard brought the focus.
TEST(FocusRing, ShowsOnlyForKeyboardFocus) {
    ThinScrollStyle::install();
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* glyph = new NavGlyph("chevron.left", &window);
    glyph->move(40, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Counts pixels clearly more blue than red, which is how the ring is recognised. The glyph
    // itself must give none, as the first check shows.
    auto bluePixels = [glyph] {
        const QImage image = glyph->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() > c.red() + 80 ? 1 : 0;
            }
        return count;
    };
    glyph->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(glyph->hasFocus());
    EXPECT_EQ(bluePixels(), 0);
    // The focus has to leave first: setting it on a widget that already has it would not bring a
    // new focus event with the Tab reason.
    first->setFocus(Qt::OtherFocusReason);
    glyph->setFocus(Qt::TabFocusReason);
    EXPECT_GT(bluePixels(), 20);
}

// A table marks the row the keys act on, and a screen reader is told of that row, as soon as the
// table takes the keyboard: also when its rows were replaced since it last had it.
TEST(RowTableView, TheCurrentRowIsMarkedAndSaidWhenTheTableTakesTheKeyboard) {
    ThinScrollStyle::install();
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* table = new RowTableView(&window);
    table->move(0, 40);
    table->resize(300, 200);
    QStandardItemModel rows;
    // clear() resets the model, which also takes the current row from the table.
    const auto fill = [&rows] {
        rows.clear();
        for (const char* name : {"alpha", "beta", "gamma"})
            rows.appendRow({new QStandardItem(name), new QStandardItem("x")});
    };
    fill();
    table->setModel(&rows);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    testsupport::AccessibilityEvents notices;

    const struct {
        const char* name;
        // Run while the line edit has the keyboard, so the table learns of the change only when it
        // gets the focus back.
        std::function<void()> before;
        int row;
    } cases[] = {
        {"a row chosen while the table was elsewhere", [table] { table->setCurrentRow(2); }, 2},
        {"rows replaced since", fill, 0},
    };
    for (const auto& c : cases) {
        before->setFocus(Qt::OtherFocusReason);
        c.before();
        notices.clear();
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(table->hasFocus()) << c.name;
        // Lets work that the table posted on taking the focus run before its state is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(table->currentIndex().row(), c.row) << c.name;
        EXPECT_TRUE(testsupport::showsRowMark(table, c.row)) << c.name;
        QAccessibleInterface* read = notices.focused();
        // The focused element must be a cell: the table's own interface has no cell interface, and
        // a reader would then name the table and no row.
        ASSERT_TRUE(read && read->tableCellInterface()) << c.name << ": the table, not a row";
        EXPECT_EQ(read->tableCellInterface()->rowIndex(), c.row) << c.name;
    }
}

// A segmented filter reads as a group of radio buttons, the selected one checked; the segment
// the keyboard is on shows the ring, and the arrows carry the choice along.
TEST(SegmentedControl, ReadsAsRadioButtonsAndRingsTheFocusedSegment) {
    ThinScrollStyle::install();
    // A sheet that opens with the keyboard on its filter, as the saved passwords do.
    QWidget window;
    auto* control = new SegmentedControl(3, &window);
    control->setTitles(
        {QStringLiteral("All"), QStringLiteral("Compression"), QStringLiteral("Extraction")});
    auto* after = new QLineEdit(&window);
    after->move(0, 40);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy chosen(control, &SegmentedControl::selectionChanged);
    // The same measure as for the glyph: pixels clearly more blue than red belong to the ring.
    const auto ringPixels = [](QWidget* segment) {
        const QImage image = segment->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() > c.red() + 80 ? 1 : 0;
            }
        }
        return count;
    };
    // Returns every checked index instead of the first, so that no checked segment and two checked
    // ones both fail the comparison.
    const auto readChecked = [control] {
        QList<int> checked;
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface* segment =
                QAccessible::queryAccessibleInterface(control->segment(i));
            EXPECT_EQ(segment->role(), QAccessible::RadioButton) << i;
            EXPECT_TRUE(segment->state().checkable) << i;
            if (segment->state().checked)
                checked << i;
        }
        return checked;
    };
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->role(), QAccessible::Grouping);
    EXPECT_EQ(readChecked(), QList<int>{0});
    // The test has set no focus itself: opening the window puts the keyboard on the selected
    // segment, and the ring has to show there already.
    ASSERT_TRUE(control->segment(0)->hasFocus());
    EXPECT_GT(ringPixels(control->segment(0)), 20) << "no ring where the sheet opens";

    QTest::keyClick(control->segment(0), Qt::Key_Right);
    ASSERT_TRUE(control->segment(1)->hasFocus());
    EXPECT_EQ(control->selectedIndex(), 1);
    // One arrow key makes one signal, although it moves both the focus and the choice.
    EXPECT_EQ(chosen.size(), 1);
    EXPECT_EQ(readChecked(), QList<int>{1});
    EXPECT_GT(ringPixels(control->segment(1)), 20);
    EXPECT_EQ(ringPixels(control->segment(0)), 0);

    // Tab goes on past the group, and Shift+Tab comes back to the segment it left.
    QTest::keyClick(control->segment(1), Qt::Key_Tab);
    ASSERT_TRUE(after->hasFocus());
    // Coming back from behind, the nearest segment would be the last one; the focus has to land on
    // the chosen one, segment 1.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(control->segment(1)->hasFocus())
        << (control->segment(2)->hasFocus() ? "on 2" : "elsewhere");

    // A click on another segment takes the keyboard that was on the group along with the choice.
    QTest::mouseClick(control->segment(2), Qt::LeftButton);
    EXPECT_EQ(readChecked(), QList<int>{2});
    EXPECT_TRUE(control->segment(2)->hasFocus());
    // The ring stays with the group after a click because the keyboard was already on it.
    EXPECT_GT(ringPixels(control->segment(2)), 20);
    EXPECT_EQ(ringPixels(control->segment(1)), 0);
}

// A check box's tick stays inside its box at every scale: no pixel of it lies on the box's
// frame or right beside it.
TEST(ThinScrollStyle, TheTickStaysInsideItsBox) {
    ThinScrollStyle::install();
    QCheckBox box;
    const int side = box.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &box);
    // The fractional scales matter most, since logical edges then fall between whole pixels.
    for (qreal scale : {1.0, 1.25, 1.5, 2.0}) {
        const auto draw = [&](bool checked) {
            // The image is made in device pixels and told its ratio, so the style goes on drawing
            // in logical units from 0 to side.
            QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            QStyleOptionButton option;
            option.initFrom(&box);
            option.rect = QRect(0, 0, side, side);
            option.state |=
                QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
            QPainter painter(&image);
            box.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &box);
            return image;
        };
        // The two drawings share size, scale and background, so the tick can be found by comparing
        // them pixel by pixel.
        const QImage off = draw(false), on = draw(true);
        // The frame: what the unchecked box draws darker than its light inside.
        const auto isFrame = [&](int x, int y) {
            // Positions outside the image count as frame, so a tick that reaches the edge of the
            // image is caught too.
            return x < 0 || y < 0 || x >= off.width() || y >= off.height() ||
                   QColor(off.pixel(x, y)).lightness() < 225;
        };
        int ink = 0, touching = 0;
        for (int y = 0; y < on.height(); ++y) {
            for (int x = 0; x < on.width(); ++x) {
                // A pixel belongs to the tick when its lightness changes by at least 64 of 255;
                // weaker differences, such as faint edge blending, are skipped.
                if (std::abs(QColor(on.pixel(x, y)).lightness() -
                             QColor(off.pixel(x, y)).lightness()) < 64)
                    continue;
                ++ink;
                bool nearFrame = false;
                // Looks at the pixel and its eight neighbours, so ink directly beside the frame
                // counts as touching, also diagonally.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        nearFrame = nearFrame || isFrame(x + dx, y + dy);
                touching += nearFrame;
            }
        }
        // Without any ink the count of touching pixels would be zero as well, and the check below
        // would pass for a tick that was never drawn.
        EXPECT_GT(ink, 0) << scale;
        EXPECT_EQ(touching, 0) << "scale " << scale;
    }
}
