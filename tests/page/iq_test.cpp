// The IQ calibration table on the page, against an in-process simulated unit: the
// read after connecting, the list, the frequency double-click, the cell editor and
// its end, and the ".iqc" files. Windows are real widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "FactoryConfig.h"
#include "FileBytes.h"
#include "SimLine.h"
#include "SimulatedDesk.h"
#include "config/ConfigCodec.h"
#include "config/IqTable.h"
#include "page/CInPlaceEdit.h"
#include "page/CIqList.h"
#include "page/CSetting.h"

namespace kq::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Tests for the IQ calibration table on the settings page, run against a simulated unit plugged
// into a simulated line, checking both what the page shows and the exact requests the unit
// records. The IqPage fixture connects a fresh SimUnit through ConnectedPage, after an optional
// step that prepares or faults it. The tests then compare the page's iqTable, the CIqList cell
// texts and the unit's block 600 against an expected table. Helper functions send synthetic key
// and mouse events straight to widgets, so the editor, list and focus code run as they would for a
// user. Tests that reconnect in a loop close the link and unplug port 1 at the end of each pass,
// so the next Connect can plug a new unit there.
const sim::SimRequest kOpenIqForReading{0xC0, {0x01, 0x58, 0x02}};
// This differs from the read open only in its first data byte. AnyIqRequest below matches both,
// because it ignores that byte.
const sim::SimRequest kOpenIqForWriting{0xC0, {0x00, 0x58, 0x02}};

// sendEvent delivers the press and the release synchronously, so the widget has handled the key
// before Key returns and no event loop pass is needed.
void Key(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Each character goes as key code 0 with the character as its text, so the line edit inserts it as
// typed input. For example, "-7" becomes two press/release pairs.
void Type(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        Key(target, 0, QString(c));
    }
}

// LeftButton is held for a press or a double-click and released on a release. This matches the
// button state Qt reports after each of these events.
void Mouse(QWidget* target, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// This sends the same four events, in the same order, that Qt produces for a real double-click, so
// the view's double-click handling runs as it would for a user.
void DoubleClick(QWidget* target, QPoint at) {
    Mouse(target, QEvent::MouseButtonPress, at);
    Mouse(target, QEvent::MouseButtonRelease, at);
    Mouse(target, QEvent::MouseButtonDblClick, at);
    Mouse(target, QEvent::MouseButtonRelease, at);
}

// Shows window and waits until the platform has made it the active window.
bool Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    // The loop polls for up to 200 event-loop passes. Callers assert on the result, so a platform
    // that never activates the window fails the test instead of leaving focus checks meaningless.
    for (int i = 0; i < 200 && QApplication::activeWindow() != window; ++i) {
        QApplication::processEvents();
    }
    return QApplication::activeWindow() == window;
}

// 55535 and -10000 are the two ends of the range a cell accepts, so loading or writing this table
// shows that both extremes survive the round trip.
IqTable TwoRows() {
    IqTable table;
    table.rowCount = 2;
    table.rows[0] = {490, -20, 30};
    table.rows[1] = {602, 55535, -10000};
    return table;
}

class IqPage : public ::testing::Test, protected ConnectedPage {
  protected:
    // The app folder is the temporary directory, so saves and loads land in an empty folder.
    // Manufacturer mode is on because, with it off, the page exchanges nothing about the IQ table.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        settings.AppFolder = folder.path().toStdString();
        settings.ManufacturerMode = 1;
    }
    void TearDown() override {
        // The page is destroyed before events are processed, so editors scheduled for later
        // deletion go during this test and not in the next one.
        page.reset();
        QApplication::processEvents();  // editors deleted later go now
    }

    // A unit plugged on port 1 and a page connected to it, as the main dialog does.
    void Connect(uint8_t model = kModel78, uint8_t hardware = 3,
                 const std::function<void(sim::SimUnit&)>& prepare = {}) {
        // prepare runs before the connection because connecting already reads the table. Blocks
        // and faults set afterwards would miss that read.
        auto simulated =
            std::make_unique<sim::SimUnit>(sim::SimIdentity{.model = model, .hardware = hardware});
        if (prepare) {
            prepare(*simulated);
        }
        ASSERT_TRUE(ConnectPage(std::move(simulated)));
    }
    CIqList* List() const { return qobject_cast<CIqList*>(page->Control(1075)); }
    QStringList Row(int row) const {
        QStringList texts;
        for (int column = 1; column <= 3; ++column) {
            const QTableWidgetItem* item = List()->item(row, column);
            texts << (item ? item->text() : QString("<none>"));
        }
        return texts;
    }
    std::vector<QStringList> Shown() const {
        std::vector<QStringList> rows;
        for (int i = 0; i < List()->rowCount(); ++i) rows.push_back(Row(i));
        return rows;
    }
    // Each row becomes frequency, dAmp and dPhi as plain decimal text, the same form Row reads
    // from the list, so Shown() == Texts(t) means the list shows t.
    static std::vector<QStringList> Texts(const IqTable& table) {
        std::vector<QStringList> rows;
        for (const IqRow& r : table.Rows()) {
            rows.push_back({QString::number(r.frequencyMHz), QString::number(r.dAmp),
                            QString::number(r.dPhi)});
        }
        return rows;
    }
    // The tests keep the unit's IQ table in block 600; the fault cases erase or corrupt that
    // block.
    std::optional<IqTable> UnitTable() const { return DecodeIqBlock(unit->blocks[600]); }
    int Count(const sim::SimRequest& request) const {
        int n = 0;
        for (const auto& r : unit->Requests()) n += r == request ? 1 : 0;
        return n;
    }
    // The request must have command 0xC0 and three data bytes ending in 0x58, 0x02. Both the read
    // open and the write open match, so this detects any attempt to open the table.
    bool AnyIqRequest() const {
        for (const auto& r : unit->Requests()) {
            if (r.command == 0xC0 && r.data.size() == 3 && r.data[1] == 0x58 && r.data[2] == 0x02) {
                return true;
            }
        }
        return false;
    }
    // Opens the cell editor as a user does, by double-clicking the cell.
    CInPlaceEdit* OpenEditor(int row, int column) {
        // The double-click goes to the viewport at the cell's centre, in viewport coordinates. The
        // result is whatever editor the list holds afterwards, and nullptr if none opened.
        DoubleClick(List()->viewport(), List()->CellRect(row, column).center());
        return List()->OpenEditor();
    }

    // The directory is removed with the fixture, so files written by one test never reach another.
    QTemporaryDir folder;
};

TEST_F(IqPage, ConnectingReadsTheTableAfterShowingThePageAndBeforeTheConfiguration) {
    bool shownAtRead = false, timerAtRead = false;
    Connect(kModel78, 3, [&](sim::SimUnit& u) {
        // The observer runs when each request arrives, so it captures page and session state at
        // the moment of the table read, not after connecting finished.
        u.observer = [&](const sim::SimRequest& r, std::optional<bool>) {
            if (r == kOpenIqForReading) {
                shownAtRead = page->isVisible();
                timerAtRead = session->Connected();
            }
        };
    });
    // The table and then the configuration, each read twice to be taken.
    const std::vector<sim::SimRequest> expected = {
        {0x10, {}},
        kOpenIqForReading,
        {0xC0, {0x03, 0x05, 0x00}},
        {0xC0, {0x03, 48, 0x00}},
        {0xC0, {0x02}},
        kOpenIqForReading,
        {0xC0, {0x03, 0x05, 0x00}},
        {0xC0, {0x03, 48, 0x00}},
        {0xC0, {0x02}},
        {0xC0, {0x01, 0x4E, 0x02}},
        {0xC0, {0x03, 0x00, 0x01}},
        {0xC0, {0x02}},
        {0xC0, {0x01, 0x4E, 0x02}},
        {0xC0, {0x03, 0x00, 0x01}},
        {0xC0, {0x02}},
    };
    // After the identification request, each read is an open, a 5-byte header read, a row read and
    // a close. The 48 bytes are the factory table's 8 rows at 6 bytes each. The IQ table is read
    // twice, then the configuration is read twice with its own block code.
    EXPECT_EQ(unit->Requests(), expected);
    EXPECT_TRUE(shownAtRead);
    EXPECT_TRUE(timerAtRead);
    // After a successful read, the page's table and the list both show the factory table.
    EXPECT_EQ(page->iqTable, sim::FactoryIqTable());
    EXPECT_EQ(Shown(), Texts(sim::FactoryIqTable()));
}

TEST_F(IqPage, NothingIsExchangedWithAUnitThatDoesNotQualify) {
    struct Case {
        const char* name;
        int manufacturer;
        uint8_t model, hardware;
        bool listEnabled, buttonsEnabled;
    };
    // Each case stops the IQ exchange for a different reason. Hardware version 2 also disables the
    // list, and model 0x82 disables controls 1076 and 1077.
    const std::vector<Case> cases = {
        {"manufacturer mode off", 0, kModel78, 3, true, true},
        {"hardware version 2", 1, kModel78, 2, false, true},
        {"model 0x82", 1, kModel82, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.ManufacturerMode = c.manufacturer;
        Connect(c.model, c.hardware);
        EXPECT_FALSE(AnyIqRequest());
        EXPECT_EQ(page->iqTable.rowCount, 0);
        EXPECT_EQ(List()->rowCount(), 0);
        EXPECT_EQ(List()->isEnabled(), c.listEnabled);
        EXPECT_EQ(page->Control(1076)->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ(page->Control(1077)->isEnabled(), c.buttonsEnabled);
        // A table write queued straight to the session must also send nothing, so the refusal
        // holds in the session as well as on the page.
        session->Post(IqTableIntent{TwoRows(), false});
        session->RunDue();
        EXPECT_FALSE(AnyIqRequest());
        // The port is closed and port 1 unplugged so the next case's Connect starts on an empty
        // line.
        link.ClosePort();
        line.Unplug(1);
    }
}

TEST_F(IqPage, AFailedReadLeavesNoRowsToEdit) {
    struct Case {
        const char* name;
        std::function<void(sim::SimUnit&)> fault;
    };
    // Each case breaks the read at a different point: no block, a corrupted first byte, a header
    // count over the 100-row limit, a unit that stops answering, and 48 announced row bytes of
    // which only 47 arrive.
    const std::vector<Case> cases = {
        {"the block does not open", [](sim::SimUnit& u) { u.blocks.erase(600); }},
        {"no PFZJ", [](sim::SimUnit& u) { u.blocks[600][0] = 'X'; }},
        {"more than 100 rows announced", [](sim::SimUnit& u) { u.blocks[600][4] = 101; }},
        {"a valid header, then the unit falls silent",
         // The scan's identification, the open and the header.
         [](sim::SimUnit& u) { u.faults.answerLimit = 3; }},
        {"a valid header, then fewer row bytes", [](sim::SimUnit& u) { u.blocks[600].pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(kModel78, 3, c.fault);
        // Faults and the link error flag are cleared after the failed read, so the edit attempts
        // below meet a working unit. Any request they make would then show up.
        unit->faults = {};
        link.ErrorFlag = 0;
        EXPECT_EQ(page->iqTable.rowCount, 0);
        EXPECT_EQ(List()->rowCount(), 0) << "nothing of the unit's to show";

        // What the list may still show lies beyond the table: no edit, no write.
        unit->ClearRecords();
        // The handlers are called directly with row 0, which lies outside the empty table. They
        // must open no editor and send no write.
        page->OnIqDoubleClick(0, CIqList::kAmplitudeColumn);
        EXPECT_EQ(List()->OpenEditor(), nullptr);
        page->OnIqEndLabelEdit(0, CIqList::kAmplitudeColumn, QString("5"));
        EXPECT_TRUE(unit->Requests().empty());
        link.ClosePort();
        line.Unplug(1);
    }
}

TEST_F(IqPage, ListColumnsGridAndColours) {
    Connect();
    CIqList* list = List();
    const QStringList headings = {"", "Freq.", "dAmp", "dPhi"};
    // The widths are in pixels. Column 0 is hidden at width 0, so the visible columns start at the
    // frequency.
    const std::vector<int> widths = {0, 66, 66, 68};
    ASSERT_EQ(list->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), headings[c]);
        EXPECT_EQ(list->columnWidth(c), widths[static_cast<size_t>(c)]);
    }
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    // Without edit triggers, Qt's own editing never starts. Cells are edited only through the
    // page's double-click handler and CInPlaceEdit.
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    page->show();
    const QImage image = list->viewport()->grab().toImage();
    // Colours over each cell's area: background in a corner, the text's extreme inside.
    const auto colours = [&image](QRect cell) {
        // Insetting by 2 pixels keeps grid lines out of the scan. The top-left inner pixel is then
        // plain background, and the darkest and lightest pixels bound the text's colour.
        const QRect inner = cell.adjusted(2, 2, -2, -2);
        QColor darkest(Qt::white), lightest(Qt::black);
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            for (int x = inner.left(); x <= inner.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.lightness() < darkest.lightness())
                    darkest = c;
                if (c.lightness() > lightest.lightness())
                    lightest = c;
            }
        }
        return std::make_tuple(image.pixelColor(inner.topLeft()), darkest, lightest);
    };
    // Thin strokes of small text may cover no pixel whole: the text's extreme comes
    // close to its colour without passing it.
    const auto isGrey = [](const QColor& c, int low, int high) {
        return c.red() == c.green() && c.green() == c.blue() && c.red() >= low && c.red() <= high;
    };
    const auto [freqBackground, freqDarkest, freqLightest] = colours(list->CellRect(0, 1));
    // The frequency column is grey with white text, and nothing is darker than the background.
    EXPECT_EQ(freqBackground, QColor(160, 160, 160));
    EXPECT_EQ(freqDarkest, QColor(160, 160, 160)) << "nothing darker than the grey";
    EXPECT_TRUE(isGrey(freqLightest, 240, 255)) << "white text";
    // The value columns have a white background, and their darkest pixel is the dark grey text.
    for (int column : {2, 3}) {
        const auto [background, darkest, lightest] = colours(list->CellRect(0, column));
        EXPECT_EQ(background, QColor(255, 255, 255));
        EXPECT_EQ(lightest, QColor(255, 255, 255));
        EXPECT_TRUE(isGrey(darkest, 92, 110)) << "dark grey text";
    }
}

TEST_F(IqPage, FrequencyDoubleClickRetunesOnTheThirdTick) {
    Connect(kModel78, 3, [](sim::SimUnit& u) { u.blocks[600] = EncodeIqBlock(TwoRows()); });
    page->show();
    auto* frequency = qobject_cast<QLineEdit*>(page->Control(1007));
    frequency->setText("500000");  // typed, not yet applied: the double-click replaces it
    unit->ClearRecords();

    // Row 1's frequency is 602 MHz, so the record takes 602 × 1000 = 602000 kHz and the edit box
    // shows it, replacing the typed text.
    DoubleClick(List()->viewport(), List()->CellRect(1, CIqList::kFrequencyColumn).center());
    EXPECT_EQ(page->record.frequencyKHz, 602000);
    EXPECT_EQ(frequency->text(), "602000");
    session->RunDue();
    // The retune is not sent at once. A countdown of 3 starts, and a frequency double-click opens
    // no editor.
    EXPECT_EQ(session->ApplyCountdown(), 3);
    EXPECT_EQ(List()->OpenEditor(), nullptr);
    // The first two ticks send nothing. The third sends the configuration write open, which
    // differs from the configuration read open in its first data byte, 0x00 instead of 0x01.
    Ticks(2);
    EXPECT_TRUE(unit->Requests().empty());
    Ticks(1);
    ASSERT_FALSE(unit->Requests().empty());
    EXPECT_EQ(unit->Requests().front(), (sim::SimRequest{0xC0, {0x00, 0x4E, 0x02}}));
    ConfigRecord applied;
    // The configuration the unit now holds decodes to the new frequency, so the retune really
    // reached the unit.
    DecodeConfigBlock(unit->Configuration(), kModel78, applied);
    EXPECT_EQ(applied.frequencyKHz, 602000);
}

TEST_F(IqPage, EditorOpensOverTheCellWithItsValueSelected) {
    Connect();
    ASSERT_TRUE(Activate(page.get()));
    CInPlaceEdit* editor = OpenEditor(2, CIqList::kPhaseColumn);
    ASSERT_NE(editor, nullptr);
    const QRect cell = List()->CellRect(2, CIqList::kPhaseColumn);
    // The editor sits exactly over the cell, uses the list's font, and starts with the whole value
    // selected, so typing replaces it. Row 2's dPhi in the factory table is 2.
    EXPECT_EQ(editor->geometry(), cell);
    EXPECT_EQ(editor->font(), List()->font());
    EXPECT_EQ(editor->text(), "2");
    EXPECT_EQ(editor->selectedText(), "2");
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->ItemIndex(), 2);
    EXPECT_EQ(editor->SubItemIndex(), CIqList::kPhaseColumn);

    // A double-click on a frequency or on an empty area opens none.
    Key(editor, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(List()->OpenEditor(), nullptr);
    // Row -1 stands for a double-click on no row. Together with column 0, both calls must leave
    // the list without an editor.
    page->OnIqDoubleClick(-1, CIqList::kAmplitudeColumn);
    page->OnIqDoubleClick(1, 0);
    EXPECT_EQ(List()->OpenEditor(), nullptr);
}

TEST_F(IqPage, EveryEndOfEditWritesTheWholeTableOnce) {
    struct Case {
        const char* name;
        int column;
        std::function<void(CInPlaceEdit*, CIqList*, CSetting*)> act;
        // Row 1 of the factory table holds dAmp 9 and dPhi -1.
        int32_t stored;  // what row 1's cell holds afterwards (was 9 / -1)
    };
    const std::vector<Case> cases = {
        {"Enter without a change", 2,
         [](CInPlaceEdit* e, CIqList*, CSetting*) { Key(e, Qt::Key_Return); }, 9},
        {"Escape after typing keeps the old value", 2,
         [](CInPlaceEdit* e, CIqList*, CSetting*) {
             Type(e, "55");
             Key(e, Qt::Key_Escape);
         },
         9},
        {"blanks around digits", 3,
         [](CInPlaceEdit* e, CIqList*, CSetting*) {
             // Blanks around the digits are trimmed, so "  12 " is stored as 12.
             Type(e, "  12 ");
             Key(e, Qt::Key_Return);
         },
         12},
        {"a minus sign", 3,
         [](CInPlaceEdit* e, CIqList*, CSetting*) {
             Type(e, "-7");
             Key(e, Qt::Key_Return);
         },
         -7},
        {"Tab moves the focus on", 2,
         [](CInPlaceEdit* e, CIqList*, CSetting*) {
             Type(e, "33");
             Key(e, Qt::Key_Tab);
         },
         33},
        {"a click on another control", 3,
         [](CInPlaceEdit* e, CIqList*, CSetting* p) {
             Type(e, "21");
             p->Control(1007)->setFocus(Qt::MouseFocusReason);
         },
         21},
        {"a click elsewhere in the list", 2,
         [](CInPlaceEdit* e, CIqList* list, CSetting*) {
             Type(e, "-40");
             const QPoint at = list->CellRect(4, 1).center();
             Mouse(list->viewport(), QEvent::MouseButtonPress, at);
             Mouse(list->viewport(), QEvent::MouseButtonRelease, at);
         },
         -40},
        {"another window", 2,
         [](CInPlaceEdit* e, CIqList*, CSetting*) {
             Type(e, "5");
             // The other window is activated and then destroyed when the lambda returns. Losing
             // activation alone must end the edit and keep the typed 5.
             QWidget other;
             other.resize(100, 100);
             Activate(&other);
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        ASSERT_TRUE(Activate(page.get()));
        int ends = 0;
        // The counter shows that each way of leaving the editor ends the edit exactly once, never
        // twice from both a key and the focus loss that follows.
        QObject::connect(List(), &CIqList::EndLabelEdit, [&ends] { ++ends; });
        CInPlaceEdit* editor = OpenEditor(1, c.column);
        ASSERT_NE(editor, nullptr);
        // Records are cleared after the editor opens, so only requests caused by ending the edit
        // are checked.
        unit->ClearRecords();

        c.act(editor, List(), page.get());
        QApplication::processEvents();

        EXPECT_EQ(ends, 1);
        EXPECT_EQ(List()->OpenEditor(), nullptr);
        IqTable expected = sim::FactoryIqTable();
        (c.column == 2 ? expected.rows[1].dAmp : expected.rows[1].dPhi) = c.stored;
        EXPECT_EQ(page->iqTable, expected);
        EXPECT_EQ(Shown(), Texts(expected));
        EXPECT_EQ(UnitTable(), expected);
        // The write is an open for writing, one 0xC0 request with 0x04 followed by the whole
        // encoded table, a close, and then a 0xB0 request.
        const std::vector<sim::SimRequest> write = {
            kOpenIqForWriting,
            {0xC0,
             [&] {
                 Bytes data = {0x04};
                 const Bytes block = EncodeIqBlock(expected);
                 data.insert(data.end(), block.begin(), block.end());
                 return data;
             }()},
            {0xC0, {0x02}},
            {0xB0, {}}};
        // The strict comparison guarantees that a fifth request exists for the read-back check
        // below.
        ASSERT_GT(unit->Requests().size(), write.size());
        EXPECT_EQ(
            std::vector<sim::SimRequest>(unit->Requests().begin(), unit->Requests().begin() + 4),
            write);
        EXPECT_EQ(unit->Requests()[4], kOpenIqForReading) << "then read back";
        // The page is destroyed before unplugging, so the next case builds a new page for its own
        // unit.
        page.reset();
        link.ClosePort();
        line.Unplug(1);
    }
}

// A cell takes a whole number the unit's row holds without wrapping, -10000 to 55535:
// anything else is refused in the cell with the range named, nothing goes to the
// unit, and the editor keeps the keyboard, so that what the user types next corrects
// it. 99999 once went to the unit as 34463.
TEST_F(IqPage, ACellTakesOnlyWholeNumbersTheUnitHoldsAndRefusesTheRestInTheCell) {
    // "O5" and "1O" contain a letter O, and 4294967296 is 2^32. That input cannot be stored as 0
    // through wrapping in 32-bit arithmetic.
    const struct {
        const char* typed;
        std::optional<int32_t> taken;  // none: refused
    } cases[] = {
        {"O5", {}},       {"1O", {}},         {"abc", {}},   {"  12ab", {}}, {"-", {}},
        {"5 5", {}},      {"99999", {}},      {"55536", {}}, {"-10001", {}}, {"4294967296", {}},
        {"55535", 55535}, {"-10000", -10000}, {" 7 ", 7},    {"+12", 12},    {"0", 0},
    };
    // The message names the column that refused the text, here dAmp.
    const QString range = "dAmp : Enter an integer between -10000 and 55535.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Connect();
        ASSERT_TRUE(Activate(page.get()));
        CInPlaceEdit* editor = OpenEditor(1, 2);
        ASSERT_NE(editor, nullptr);
        unit->ClearRecords();
        // The outcome is cleared before typing, so an accepted value must leave it empty, and a
        // refused one must set it to exactly the range message.
        status.outcome.clear();
        Type(editor, c.typed);
        Key(editor, Qt::Key_Return);
        QApplication::processEvents();
        IqTable expected = sim::FactoryIqTable();
        // An accepted value closes the editor and writes the table with exactly the typed number.
        if (c.taken) {
            expected.rows[1].dAmp = *c.taken;
            EXPECT_EQ(List()->OpenEditor(), nullptr);
            EXPECT_EQ(page->iqTable, expected);
            EXPECT_EQ(UnitTable(), expected) << "written as typed";
            EXPECT_TRUE(status.outcome.isEmpty()) << status.outcome.toStdString();
        } else {
            // A refusal keeps the same editor object open and focused, with no message box and
            // nothing sent.
            EXPECT_EQ(List()->OpenEditor(), editor) << "the editor stays open";
            EXPECT_EQ(QApplication::focusWidget(), editor) << "and keeps the keyboard";
            EXPECT_TRUE(editor->Refused());
            EXPECT_EQ(status.outcome, range);
            EXPECT_TRUE(dialogs.messages.empty()) << "no box";
            EXPECT_EQ(page->iqTable, expected);
            EXPECT_TRUE(unit->Requests().empty()) << "nothing sent";
            // The next keys go to the cell and replace what was refused.
            Type(QApplication::focusWidget(), "-25");
            Key(QApplication::focusWidget(), Qt::Key_Return);
            QApplication::processEvents();
            expected.rows[1].dAmp = -25;
            EXPECT_EQ(List()->OpenEditor(), nullptr);
            EXPECT_EQ(page->iqTable, expected);
            EXPECT_EQ(UnitTable(), expected);
        }
        page.reset();
        link.ClosePort();
        line.Unplug(1);
    }
}

// A refused text left by moving elsewhere ends the edit without a change: the cell
// keeps its value, nothing is sent, and the strip says why.
TEST_F(IqPage, ARefusedCellLeftForAnotherControlKeepsItsValue) {
    Connect();
    ASSERT_TRUE(Activate(page.get()));
    CInPlaceEdit* editor = OpenEditor(0, 3);
    ASSERT_NE(editor, nullptr);
    unit->ClearRecords();
    // 99999 is over 55535, so this dPhi text is refused, and moving the focus to control 1007 then
    // ends the edit.
    Type(editor, "99999");
    page->Control(1007)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(List()->OpenEditor(), nullptr);
    // The page's table, the list and the unit are all unchanged, and the status names dPhi.
    EXPECT_EQ(page->iqTable, sim::FactoryIqTable());
    EXPECT_EQ(Shown(), Texts(sim::FactoryIqTable()));
    EXPECT_TRUE(unit->Requests().empty());
    EXPECT_EQ(status.outcome, "dPhi : Enter an integer between -10000 and 55535.");
}

TEST_F(IqPage, EnterAndEscapeInTheEditorNeverReachTheDialog) {
    Connect();
    QDialog dialog;
    int defaults = 0, finished = 0;
    QObject::connect(&dialog, &QDialog::finished, [&finished] { ++finished; });
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, [&defaults] { ++defaults; });
    // The page is released from the fixture's unique_ptr because the dialog now owns it and
    // deletes it. The event handler is redirected so session events still reach the page.
    CSetting* p = page.release();
    p->setParent(&dialog);  // the dialog owns the page from here on
    onEvent = [this, p](const SessionEvent& event) { Dispatch(*p, event); };
    ASSERT_TRUE(Activate(&dialog));
    p->show();
    // Each key is tried on a freshly opened editor on row 0's amplitude.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        auto* list = qobject_cast<CIqList*>(p->Control(1075));
        DoubleClick(list->viewport(), list->CellRect(0, CIqList::kAmplitudeColumn).center());
        CInPlaceEdit* editor = list->OpenEditor();
        ASSERT_NE(editor, nullptr);
        // An accepted ShortcutOverride means the editor claims the key, so neither the dialog's
        // default button nor its reject handling sees it.
        QKeyEvent shortcut(QEvent::ShortcutOverride, key, Qt::NoModifier);
        QApplication::sendEvent(editor, &shortcut);
        EXPECT_TRUE(shortcut.isAccepted()) << "no shortcut of the window takes the key";
        Key(editor, key);
        QApplication::processEvents();
        EXPECT_EQ(list->OpenEditor(), nullptr);
        // The dialog stays open, is not finished, and its default button is not clicked; only the
        // editor closes.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(defaults, 0);
    }
}

TEST_F(IqPage, EditorWidensWithItsTextUpToTheListsEdge) {
    Connect();
    ASSERT_TRUE(Activate(page.get()));
    CInPlaceEdit* editor = OpenEditor(0, CIqList::kAmplitudeColumn);
    ASSERT_NE(editor, nullptr);
    const QRect cell = List()->CellRect(0, CIqList::kAmplitudeColumn);
    // The viewport width is the rightmost position the editor may reach. The assertion makes sure
    // the cell starts short of it, so the editor has room to grow.
    const int edge = List()->viewport()->width();
    ASSERT_LT(cell.right() + 1, edge);

    // End moves the cursor past the selected "12", so the typed 8s are appended instead of
    // replacing it.
    Key(editor, Qt::Key_End);
    int widest = editor->width();
    bool grew = false;
    // The loop types 80 characters, more than fit, so the editor must reach the edge and then stop
    // while still accepting text.
    for (int i = 0; i < 80; ++i) {
        Type(editor, "8");
        EXPECT_GE(editor->width(), widest) << "never narrower";
        EXPECT_LE(editor->geometry().right() + 1, edge) << "never past the list's edge";
        EXPECT_EQ(editor->x(), cell.x());
        EXPECT_EQ(editor->geometry().top(), cell.top());
        EXPECT_EQ(editor->height(), cell.height());
        grew = grew || editor->width() > widest;
        widest = editor->width();
    }
    EXPECT_TRUE(grew);
    EXPECT_EQ(editor->geometry().right() + 1, edge) << "stopped at the edge";
    EXPECT_EQ(editor->text(), "12" + QString(80, '8')) << "every character taken";
    // Backspace 79 times leaves "128". The width stays at its widest, and a relayout of the list
    // keeps it too.
    for (int i = 0; i < 79; ++i) Key(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->width(), widest) << "does not shrink";
    List()->doItemsLayout();  // a relayout of the list keeps the grown width
    EXPECT_EQ(editor->width(), widest);
}

TEST_F(IqPage, SavedFileLoadsBackAndGoesToTheUnit) {
    Connect();
    // The chosen name has no extension, so the page appends ".iqc" and writes config/cal.iqc.
    dialogs.answers = {folder.filePath("config/cal").toStdString()};
    page->LoadSaveIqTable(true);
    ASSERT_EQ(dialogs.choices.size(), 1u);
    const FileChoice& save = dialogs.choices[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save IQ Calibration");
    EXPECT_EQ(save.filterName, "IQ-Table.");
    EXPECT_EQ(save.pattern, "*.iqc");
    // The chooser opens in the app folder's config subfolder, and that folder exists afterwards.
    EXPECT_EQ(save.folder, settings.AppFolder / "config");
    EXPECT_TRUE(fs::is_directory(save.folder));
    const fs::path saved = settings.AppFolder / "config" / "cal.iqc";
    // The saved file holds the table the page read from the unit, encoded in the file format.
    EXPECT_EQ(ReadBytes(saved), EncodeIqFile(sim::FactoryIqTable()));
    ASSERT_FALSE(status.shown.empty());
    EXPECT_EQ(status.shown.back(),
              std::make_pair(QString("Saved from module"), RecordingStatus::kKept));
    EXPECT_TRUE(beeper.beeps.empty());

    // Another table goes out through a file named in upper case; the saved one comes back.
    WriteBytes(settings.AppFolder / "config" / "two.IQC", EncodeIqFile(TwoRows()));
    dialogs.answers = {(settings.AppFolder / "config" / "two.IQC")};
    page->LoadSaveIqTable(false);
    EXPECT_FALSE(dialogs.choices.back().save);
    EXPECT_EQ(dialogs.choices.back().title, "Load IQ Calibration");
    EXPECT_EQ(page->iqTable, TwoRows());
    EXPECT_EQ(Shown(), Texts(TwoRows()));
    // Loading sets the page's table, the list and the unit's block all to the file's table.
    EXPECT_EQ(UnitTable(), TwoRows());
    EXPECT_EQ(status.shown.back(),
              std::make_pair(QString("Loaded to module"), RecordingStatus::kKept));

    unit->ClearRecords();
    dialogs.answers = {saved};
    page->LoadSaveIqTable(false);
    EXPECT_EQ(page->iqTable, sim::FactoryIqTable());
    EXPECT_EQ(UnitTable(), sim::FactoryIqTable());
    // Loading the saved file back sends exactly one write open and no beep.
    EXPECT_EQ(Count(kOpenIqForWriting), 1);
    EXPECT_TRUE(beeper.beeps.empty());
}

// A table write the unit refuses, does not keep, or leaves unanswered is told, never
// "Loaded to module", and the list shows what the unit holds.
TEST_F(IqPage, AWriteTheUnitDidNotTakeIsToldAndTheListShowsTheUnitsTable) {
    struct Case {
        const char* name;
        std::function<void(sim::SimUnit&)> fault;
        const char* says;
        bool listShowsUnit;  // the unit's table could be read back
    };
    // "refused" rejects the 0xB0 request that ends the write. "not kept" lets the write pass but
    // leaves block 600 unchanged. "unanswered" silences the unit, so nothing can be read back.
    const std::vector<Case> cases = {
        {"refused", [](sim::SimUnit& u) { u.faults.refused = {0xB0}; }, "refused", true},
        {"not kept", [](sim::SimUnit& u) { u.faults.readOnlyBlocks = {600}; }, "another table",
         true},
        {"unanswered", [](sim::SimUnit& u) { u.faults.silent = true; }, "did not reply", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        // The file is written after connecting, into a config folder that may not exist yet.
        fs::create_directories(settings.AppFolder / "config");
        WriteBytes(settings.AppFolder / "config" / "two.iqc", EncodeIqFile(TwoRows()));
        c.fault(*unit);
        beeper.beeps.clear();
        status.shown.clear();
        dialogs.answers = {settings.AppFolder / "config" / "two.iqc"};
        page->LoadSaveIqTable(false);
        // Exactly one status line is shown, naming the failure, together with one beep that uses
        // the same pair as every error in this file.
        ASSERT_EQ(status.shown.size(), 1u);
        EXPECT_TRUE(status.shown[0].first.startsWith("IQ Calibration write Error"));
        EXPECT_TRUE(status.shown[0].first.contains(c.says)) << status.shown[0].first.toStdString();
        EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{440, 250}}));
        // When the unit can be read back, the page's table and the list show the unit's table, not
        // the file's.
        if (c.listShowsUnit) {
            EXPECT_EQ(page->iqTable, UnitTable());
            EXPECT_EQ(Shown(), Texts(*UnitTable())) << "what the unit holds";
        }

        // A cell edit is told the same way.
        if (c.listShowsUnit) {
            status.shown.clear();
            // Under the same fault, a cell edit of row 0's amplitude reports the same error, and
            // the list falls back to the unit's table.
            page->OnIqEndLabelEdit(0, CIqList::kAmplitudeColumn, QString("77"));
            ASSERT_FALSE(status.shown.empty());
            EXPECT_TRUE(status.shown.back().first.startsWith("IQ Calibration write Error"));
            EXPECT_EQ(Shown(), Texts(*UnitTable()));
        }
        link.ClosePort();
        line.Unplug(1);
    }
}

// The list belongs to the unit it was read from: gone with it, never a retune of the
// next unit.
TEST_F(IqPage, TheListEmptiesWhenItsUnitGoesAway) {
    Connect();
    ASSERT_EQ(List()->rowCount(), 8);
    unit->faults.silent = true;
    // With the unit silent, time is advanced in steps of 10 until the session drops the
    // connection, for at most 300 steps.
    for (int i = 0; i < 300 && session->Connected(); ++i) {
        Pass(10);
    }
    ASSERT_FALSE(session->Connected());
    // On disconnection the list loses its rows and is disabled, and the page's table is emptied.
    EXPECT_EQ(List()->rowCount(), 0);
    EXPECT_FALSE(List()->isEnabled());
    EXPECT_EQ(page->iqTable.rowCount, 0);

    // A model-0x82 unit comes in its place: a double-click there retunes nothing.
    sim::SimUnit other({.model = kModel82});
    line.Plug(1, other);
    // The loop waits for the session to connect to the replacement unit.
    for (int i = 0; i < 300 && !session->Connected(); ++i) {
        Pass(10);
    }
    ASSERT_TRUE(session->Connected());
    const int frequency = page->record.frequencyKHz;
    // Row 1 no longer exists, so the double-click must not retune. Four ticks go past the
    // three-tick countdown, so a retune started by mistake would have had time to send.
    page->OnIqDoubleClick(1, CIqList::kFrequencyColumn);
    Ticks(4);
    EXPECT_EQ(page->record.frequencyKHz, frequency);
    for (const auto& r : other.Requests()) {
        EXPECT_NE(r.command, 0x50) << "nothing written to the other unit";
    }
}

TEST_F(IqPage, AFileThatIsNoTableChangesNothing) {
    const fs::path config = fs::path(folder.path().toStdString()) / "config";
    fs::create_directories(config);
    // A file is one count byte followed by 6 bytes per row. This one announces 101 rows and
    // carries them all, so only the 100-row limit refuses it.
    Bytes announces101(1 + 101 * 6, 0x27);
    announces101[0] = 101;
    Bytes shortOfRows = EncodeIqFile(TwoRows());
    shortOfRows.pop_back();
    struct Case {
        const char* name;
        std::optional<Bytes> content;  // none: no such file
    };
    const std::vector<Case> cases = {
        {"a missing file", std::nullopt},
        {"an empty file", Bytes{}},
        {"101 rows announced", announces101},
        {"one byte short of its rows", shortOfRows},
        {"larger than any table", Bytes(700, 0x01)},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = config / "bad.iqc";
        fs::remove(path);
        if (c.content) {
            WriteBytes(path, *c.content);
        }
        unit->ClearRecords();
        beeper.beeps.clear();
        // The name is given without an extension, so the page looks for bad.iqc, the file the case
        // has just written or removed.
        dialogs.answers = {config / "bad"};
        page->LoadSaveIqTable(false);
        // Each bad file produces one beep and the read error, leaves the page's table and the list
        // at the factory table, and sends nothing.
        EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{440, 250}}));
        EXPECT_EQ(status.shown.back(),
                  std::make_pair(QString("IQ Calibration read error"), RecordingStatus::kKept));
        EXPECT_EQ(page->iqTable, sim::FactoryIqTable());
        EXPECT_EQ(Shown(), Texts(sim::FactoryIqTable()));
        EXPECT_TRUE(unit->Requests().empty());
    }

    // A cancelled chooser does nothing at all.
    status.shown.clear();
    // No answer is queued for the chooser, so both the load and the save are treated as cancelled.
    page->LoadSaveIqTable(false);
    page->LoadSaveIqTable(true);
    EXPECT_TRUE(status.shown.empty());
}

TEST_F(IqPage, AFailedSaveSaysSoAndLeavesNothingBehind) {
    Connect();
    const fs::path config = settings.AppFolder / "config";
    // A folder named like the target file makes the file impossible to create.
    fs::create_directories(config / "taken.iqc");  // a folder where the file would go
    struct Case {
        const char* name;
        fs::path chosen;
    };
    const std::vector<Case> cases = {
        {"a folder that does not exist", config / "missing" / "cal"},
        {"a folder in the way", config / "taken.iqc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beeper.beeps.clear();
        dialogs.answers = {c.chosen};
        page->LoadSaveIqTable(true);
        // Both failures produce a beep and the write error.
        EXPECT_EQ(beeper.beeps, (std::vector<std::pair<int, int>>{{440, 250}}));
        EXPECT_EQ(status.shown.back(),
                  std::make_pair(QString("IQ Calibration write Error"), RecordingStatus::kKept));
    }
    // Afterwards the config folder holds only the blocking folder. The missing subfolder was not
    // created, and no partial or temporary file remains.
    EXPECT_TRUE(fs::is_directory(config / "taken.iqc"));
    EXPECT_EQ(std::distance(fs::directory_iterator(config), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(IqPage, LoadingOnHardwareBelow3ChangesTheListAndSendsNothing) {
    Connect(kModel78, 2);
    // On hardware 2 the list is disabled, but control 1076 stays enabled, so a file can still be
    // loaded.
    EXPECT_FALSE(List()->isEnabled());
    EXPECT_TRUE(page->Control(1076)->isEnabled());
    const fs::path file = settings.AppFolder / "two.iqc";
    WriteBytes(file, EncodeIqFile(TwoRows()));
    unit->ClearRecords();
    dialogs.answers = {file};
    page->LoadSaveIqTable(false);
    // The file's table is shown in the list, but nothing is sent, and the unit keeps its factory
    // table.
    EXPECT_EQ(Shown(), Texts(TwoRows()));
    EXPECT_TRUE(unit->Requests().empty());
    EXPECT_EQ(status.shown.back().first,
              "IQ Calibration write Error: this unit keeps no IQ calibration table")
        << "never \"Loaded to module\" when nothing went to it";
    EXPECT_EQ(UnitTable(), sim::FactoryIqTable());
}

TEST_F(IqPage, ListFollowsTheTableFromAnySize) {
    Connect();
    // The list is refreshed from two rows, from none, from the factory table, and from a full 100
    // rows with frequencies 470 to 569 MHz.
    for (const IqTable& table : {TwoRows(), IqTable{}, sim::FactoryIqTable(), [] {
                                     IqTable full;
                                     full.rowCount = 100;
                                     for (int i = 0; i < 100; ++i)
                                         full.rows[static_cast<size_t>(i)] = {470 + i, i, -i};
                                     return full;
                                 }()}) {
        page->iqTable = table;
        page->RefreshIqList();
        EXPECT_EQ(Shown(), Texts(table));
    }

    // A count beyond the table's 100 rows reaches no row past them.
    page->iqTable.rowCount = 1000;
    page->RefreshIqList();
    EXPECT_EQ(List()->rowCount(), 100);
    unit->ClearRecords();
    // Row 100 is one past the last row, so neither the edit nor the double-click may write
    // anything or open an editor.
    page->OnIqEndLabelEdit(100, CIqList::kAmplitudeColumn, QString("5"));
    page->OnIqDoubleClick(100, CIqList::kAmplitudeColumn);
    EXPECT_TRUE(unit->Requests().empty());
    EXPECT_EQ(List()->OpenEditor(), nullptr);
    // Row 99 is the last row. Editing it writes once, and the unit receives 100 rows, not the
    // out-of-range 1000, with row 99's dAmp set to 5.
    page->OnIqEndLabelEdit(99, CIqList::kAmplitudeColumn, QString("5"));
    ASSERT_EQ(Count(kOpenIqForWriting), 1);
    EXPECT_EQ(UnitTable()->rowCount, 100);
    EXPECT_EQ(UnitTable()->rows[99].dAmp, 5);
}

}  // namespace
}  // namespace kq::test
