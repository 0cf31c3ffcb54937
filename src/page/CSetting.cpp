// The settings page: its controls, their binding to the record, and the change
// notifications that re-arm the apply countdown.

#include "page/CSetting.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QValidator>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "app/MessageTable.h"
#include "config/ConfigChecks.h"
#include "config/ConfigFields.h"
#include "config/DecimalText.h"
#include "config/FieldLabels.h"
#include "config/FieldWords.h"
#include "link/CXmit.h"
#include "page/CIqList.h"
#include "text/Phrases.h"

namespace kq {
namespace {

// A rectangle in the template's units; Register and the decoration loops turn it into pixels
// through units_ before any widget gets it.
struct Place {
    int x, y, width, height;
};

// How Pull and Push move one field: Index is a combo's current index, Position a slider's value,
// Integer an edit's text read as a whole decimal number, Text an edit's text kept as UTF-16.
enum class Exchange { Index, Position, Integer, Text };

// Ties a control id to one record member; exactly one of number and text is set and the other is
// null, so FieldName and EditOf can match on whichever is non-null.
struct Transfer {
    int id;
    Exchange kind;
    int32_t ConfigRecord::*number;
    std::u16string ConfigRecord::*text;
};

// Each builder leaves the member pointer its kind does not use null, which the lookups rely on to
// skip it.
constexpr Transfer Index(int id, int32_t ConfigRecord::*field) {
    return {id, Exchange::Index, field, nullptr};
}
constexpr Transfer Position(int id, int32_t ConfigRecord::*field) {
    return {id, Exchange::Position, field, nullptr};
}
constexpr Transfer Integer(int id, int32_t ConfigRecord::*field) {
    return {id, Exchange::Integer, field, nullptr};
}
constexpr Transfer Text(int id, std::u16string ConfigRecord::*field) {
    return {id, Exchange::Text, nullptr, field};
}

// The order matters: a failing integer leaves everything after it untouched.
constexpr std::array kTransfers = {
    Index(1065, &ConfigRecord::audioCodec),
    Index(1064, &ConfigRecord::videoCodec),
    Text(1079, &ConfigRecord::eitName),
    Text(1080, &ConfigRecord::eitText),
    Position(1032, &ConfigRecord::light),
    Position(1030, &ConfigRecord::contrast),
    Position(1034, &ConfigRecord::saturation),
    Index(1068, &ConfigRecord::defaultCountry),
    Index(1028, &ConfigRecord::videoStandard),
    Index(1029, &ConfigRecord::pictureFormat),
    Index(1010, &ConfigRecord::transmissionMode),
    Index(1059, &ConfigRecord::lcnMode),
    Index(1011, &ConfigRecord::constellation),
    Index(1012, &ConfigRecord::bandwidth),
    Index(1013, &ConfigRecord::codeRate),
    Index(1014, &ConfigRecord::guardInterval),
    Index(1025, &ConfigRecord::audioBitrate),
    Position(1015, &ConfigRecord::levelAtt),
    Integer(1007, &ConfigRecord::frequencyKHz),
    Integer(1008, &ConfigRecord::tsId),
    Integer(1066, &ConfigRecord::version),
    Integer(1061, &ConfigRecord::originalNetworkId),
    Integer(1035, &ConfigRecord::networkId),
    Text(1036, &ConfigRecord::networkName),
    Integer(1018, &ConfigRecord::serviceId),
    Text(1019, &ConfigRecord::serviceName),
    Integer(1026, &ConfigRecord::lcn),
    Integer(1024, &ConfigRecord::pmtPid),
    Integer(1020, &ConfigRecord::videoPid),
    Integer(1022, &ConfigRecord::videoBitrate),
    Integer(1021, &ConfigRecord::audioPid),
};

// The reference edit has no entry in kTransfers: Push shows it separately and RecordProblem takes
// its text into the record during the length checks.
constexpr int kReferenceId = 1060;
constexpr int kReferenceLimit = 53;

// One line edit of the page; a nonzero limit gives it a TextLimit validator of that many
// characters.
struct EditDef {
    int id;
    Place place;
    int limit;  // characters; 0 for the integer edits
};

// The order here is the order in which ShowCheckProblems marks the edits and RecheckMarkedField
// looks for the first one still marked.
constexpr std::array<EditDef, 16> kEdits = {{
    {1022, {243, 13, 29, 12}, 0},
    {1007, {56, 108, 40, 12}, 0},
    {1008, {103, 108, 32, 12}, 0},
    {1066, {57, 155, 19, 12}, 0},
    {1061, {88, 155, 30, 12}, 0},
    {1035, {136, 155, 30, 12}, 0},
    {1036, {172, 155, 84, 12}, 32},
    {1018, {56, 182, 30, 12}, 0},
    {1019, {92, 182, 84, 12}, 32},
    {1026, {182, 182, 30, 12}, 0},
    {1024, {92, 197, 29, 12}, 0},
    {1020, {169, 197, 29, 12}, 0},
    {1021, {250, 197, 29, 12}, 0},
    {1079, {92, 217, 84, 12}, 40},
    {1080, {92, 232, 248, 12}, 100},
    // Wider than the template's 48: a whole reference such as "KQ350SD-0001" shows.
    {kReferenceId, {10, 274, 56, 12}, kReferenceLimit},
}};

// A combo of the page; an empty Words leaves it empty until ApplyUnitLists fills it.
struct ComboDef {
    int id;
    Place place;  // the height includes the drop-down list
    Words items;  // the record's words for the field's values, in list order
};

// 1029, 1059 and 1068 are refilled for each unit.
constexpr std::array<ComboDef, 12> kCombos = {{
    {1028, {58, 13, 48, 50}, kVideoStandardWords},
    {1029, {112, 13, 48, 50}, kPictureFormatWords},
    {1064, {171, 12, 69, 50}, kVideoCodecWords},
    {1065, {53, 77, 69, 50}, kAudioCodecWords},
    {1025, {125, 77, 57, 66}, kAudioBitrateWords},
    {1010, {139, 108, 30, 66}, kTransmissionModeWords},
    {1011, {173, 108, 50, 66}, kConstellationWords},
    {1012, {227, 108, 42, 66}, kBandwidthWords},
    {1013, {271, 108, 30, 66}, kCodeRateWords},
    {1014, {305, 108, 36, 66}, kGuardIntervalWords},
    {1059, {215, 182, 64, 39}, {}},
    {1068, {168, 275, 49, 50}, {}},
}};
constexpr int kDefaultCountryId = 1068;
constexpr int kLogosId = 1078;
// Its 30 units of height would leave room for (30 - 13) / 8 = 2 names; BuildControls raises that
// to kLogosVisible afterwards.
constexpr Place kLogosPlace = {68, 274, 94, 30};
constexpr int kLogosVisible = 8;
// placeCombo registers only this much height and counts visible items from the rest: 1025 with
// height 66 gets (66 - 13) / 8 = 6 items, 1059 with 39 gets 26 / 8 = 3.
constexpr int kComboFieldHeight = 13;
constexpr int kListItemHeight = 8;

// The slider's range runs from 0 to maximum; its page step is maximum / 5 and tick is the tick
// interval.
struct SliderDef {
    int id;
    Place place;
    int maximum, tick;
};

constexpr std::array<SliderDef, 4> kSliders = {{
    {1032, {131, 31, 105, 12}, 255, 16},
    {1030, {131, 43, 105, 12}, 255, 16},
    {1034, {131, 56, 105, 12}, 255, 16},
    {1015, {127, 127, 105, 13}, 29, 5},
}};

// Labels with row >= 0 get their text from the message table in InitSettingsPage; right-aligned
// labels are value labels that FitLabels leaves at their template size.
struct LabelDef {
    int id;
    Place place;
    const char* text;
    int row;  // message table row, -1 to keep the text
    bool right;
};

// 1049 and 1050 reuse rows 23 and 24, the same texts as 1046 and 1047.
constexpr std::array<LabelDef, 32> kLabels = {{
    {1016, {58, 3, 36, 8}, "Standard :", 8, false},
    {1017, {112, 3, 55, 8}, "Pict. Format :", 9, false},
    {1023, {60, 34, 43, 8}, "Light :", 10, false},
    {1027, {60, 46, 43, 8}, "Contrast :", 11, false},
    {1031, {60, 58, 43, 8}, "Saturation :", 12, false},
    {1033, {56, 97, 48, 8}, "Freq. (MHz) :", 13, false},
    {1037, {103, 97, 36, 8}, "TS Id. :", 14, false},
    {1038, {139, 97, 26, 8}, "Mode :", 15, false},
    {1039, {173, 97, 36, 8}, "Const. :", 16, false},
    {1040, {227, 97, 42, 8}, "Bandwidth :", 17, false},
    {1041, {271, 97, 30, 8}, "F.E.C. :", 18, false},
    {1042, {305, 97, 42, 8}, "Guard Int. :", 19, false},
    {1043, {58, 129, 43, 8}, "Level Att. :", 20, false},
    {1045, {12, 146, 78, 8}, "Network", 21, false},
    {1062, {88, 146, 42, 8}, "Original Id. :", 22, false},
    {1046, {136, 146, 18, 8}, "Id. :", 23, false},
    {1047, {172, 146, 30, 8}, "Name :", 24, false},
    {1048, {12, 173, 41, 8}, "Program", 25, false},
    {1049, {56, 173, 18, 8}, "Id. :", 23, false},
    {1050, {92, 173, 30, 8}, "Name :", 24, false},
    {1051, {182, 173, 30, 8}, "L.C.N. :", 26, false},
    {1052, {58, 199, 31, 8}, "PMT PID :", 27, false},
    {1053, {128, 199, 39, 8}, "VIDEO PID :", 28, false},
    {1054, {207, 199, 40, 8}, "AUDIO PID :", 29, false},
    {1067, {57, 146, 26, 8}, "Vers. :", -1, false},
    {1044, {236, 129, 19, 8}, "dB", -1, true},
    {1057, {237, 31, 19, 8}, "128", -1, true},
    {1056, {237, 44, 19, 8}, "128", -1, true},
    {1055, {237, 57, 19, 8}, "128", -1, true},
    {1058, {12, 264, 46, 8}, "Reference :", -1, false},
    {1063, {68, 265, 27, 8}, "Logos :", -1, false},
    {1069, {169, 264, 49, 8}, "Def. Country :", -1, false},
}};
// The value labels that ShowValueLabels rewrites from the record.
constexpr int kLevelLabelId = 1044;
constexpr int kLightLabelId = 1057, kContrastLabelId = 1056, kSaturationLabelId = 1055;

struct ButtonDef {
    int id;
    Place place;
    const char* text;
};

constexpr std::array<ButtonDef, 6> kButtons = {{
    {1070, {225, 265, 113, 48}, "Firm. Reload"},
    {1074, {10, 291, 30, 22}, "SAVE"},
    {1073, {44, 291, 30, 22}, "LOAD"},
    {1071, {78, 291, 140, 22}, "Set as Def. Param"},
    {1076, {278, 316, 59, 29}, "<- FROM FILE"},
    {1077, {278, 349, 59, 38}, "-> TO FILE"},
}};

// Registered so that its place can be looked up, but hidden; UpperAreaSize uses the same
// kUpperWidth and kUpperHeight.
constexpr int kUpperFrameId = 1072;
constexpr int kIqListId = 1075;
constexpr Place kIqListPlace = {12, 317, 260, 69};

// Captions are moved and sized to their text but not registered, so Control cannot find them.
struct Caption {
    int x, y;
    const char* text;
};

constexpr std::array<Caption, 7> kCaptions = {{
    {11, 3, "VIDEO"},
    {276, 15, "Kb/s"},
    {11, 76, "AUDIO"},
    {12, 97, "DVB-T"},
    {12, 217, "E.I.T."},
    {56, 217, "Name : "},
    {56, 233, "Text :"},
}};

// The length is in template units; the line's height is a fixed 2 pixels, not scaled.
struct Line {
    int x, y, length;
};

constexpr std::array<Line, 5> kEtchedLines = {{
    {12, 72, 330},
    {12, 94, 330},
    {56, 144, 285},
    {56, 171, 285},
    {55, 213, 285},
}};

// Drawn as plain boxes in the palette's Dark colour.
constexpr std::array<Place, 2> kGreyFrames = {{
    {0, 255, 349, 136},
    {76, 291, 4, 1},
}};

// One picture of this size is painted once and shared by the four labels placed at these points.
constexpr int kBitmapWidth = 14, kBitmapHeight = 7;
constexpr std::array<std::pair<int, int>, 4> kSliderBitmaps = {{
    {114, 34},
    {114, 46},
    {114, 58},
    {110, 129},
}};

// Each neighbouring pair is passed to setTabOrder, so every id here must be registered or Control
// returns null for it.
constexpr std::array kTabOrder = {1007, 1008, 1010, 1011, 1012, 1013, 1014, 1018, 1019, 1020,
                                  1021, 1022, 1024, 1025, 1026, 1015, 1028, 1029, 1030, 1032,
                                  1034, 1035, 1036, 1060, 1061, 1066, 1068, 1070, 1071, 1073,
                                  1074, 1059, 1075, 1076, 1077, 1078, 1064, 1065, 1079, 1080};

// Shown only in manufacturer mode.
constexpr std::array kManufacturerControls = {1058, kReferenceId, 1069, kDefaultCountryId,
                                              1070, kIqListId};

// An integer edit's value: the whole text is the number (blanks around it allowed);
// "2x" or "5060kHz" is no number, not 2 or 5060.
std::optional<int32_t> ScanInteger(const QString& text) {
    // Converted to UTF-16 for the record's parser; an empty or blank text gives no value.
    return ParseWholeDecimal(text.toStdU16String());
}

// The record's name of the field a member holds.
const char* FieldName(int32_t ConfigRecord::*number, std::u16string ConfigRecord::*text) {
    // The first entry whose member equals the one given; a null member never matches.
    for (const ConfigField& f : ConfigFields()) {
        if ((number != nullptr && f.number == number) || (text != nullptr && f.text == text)) {
            return f.name;
        }
    }
    // No field found: LabelledProblem then asks FieldLabel for the empty name.
    return "";
}

// The tint of a field whose value fails its check.
const QColor kFailedCheck(255, 205, 205);

// The platform's edit limit: typing cannot make a text longer than the limit, while a
// longer text that the page itself puts in stays whole and can still be shortened.
class TextLimit final : public QValidator {
  public:
    // pushing refers to the page's pushing_ flag and is read on each validate, so it follows the
    // flag as Push sets and restores it.
    TextLimit(QLineEdit* edit, int limit, const bool& pushing)
        : QValidator(edit), limit_(limit), pushing_(pushing) {
        // shown_ keeps the length of the text as it now stands, after typing or after the page
        // sets it.
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { shown_ = text.size(); });
    }

    State validate(QString& input, int& /*pos*/) const override {
        // Example with limit 32 and a pushed text of 40 characters: deleting one gives 39 < 40,
        // accepted; typing one more gives 41, above both 32 and 40, refused.
        const bool fits = input.size() <= limit_ || input.size() < shown_;
        // While the page pushes, any text is accepted, so setText never cuts a long value.
        return (pushing_ || fits) ? Acceptable : Invalid;
    }

  private:
    qsizetype limit_;
    const bool& pushing_;
    qsizetype shown_ = 0;
};

// Resource 132: a wedge that rises to the right, the direction of more.
QPixmap SliderPicture(QSize size) {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(64, 64, 64));
    const qreal w = size.width(), h = size.height();
    // Points bottom-left, top-right, bottom-right: a right triangle whose height grows towards the
    // right.
    painter.drawPolygon(QPolygonF({QPointF(0, h), QPointF(w, 0), QPointF(w, h)}));
    return picture;
}

// qobject_cast gives null for an unregistered id or a control of another type; the callers rely on
// the tables pairing each id with its type.
template <class T>
T* Get(const CSetting& page, int id) {
    return qobject_cast<T*>(page.Control(id));
}

// An empty Words gives an empty list, which is how 1059 and 1068 start.
QStringList ItemList(Words words) {
    QStringList items;
    for (const char* word : words) {
        items << QString::fromUtf8(word);
    }
    return items;
}

}  // namespace

// units_ converts template units to pixels for the dialog font the page also uses.
CSetting::CSetting(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), units_(DialogFont()) {
    setFont(DialogFont());
    // BuildControls must come first: ConnectNotifications finds every control by its id.
    BuildControls();
    ConnectNotifications();
    resize(PageSize());
    setVisible(false);
    // The window starts out showing the zero record; that push is not an edit.
    UpdateData(false);
}

QSize CSetting::PageSize() const {
    return units_.Rect(0, 0, kTemplateWidth, kTemplateHeight).size();
}

QSize CSetting::UpperAreaSize() const {
    return units_.Rect(0, 0, kUpperWidth, kUpperHeight).size();
}

// nullptr for an id never registered.
QWidget* CSetting::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second.data();
}

// The object name holds the id, which RecheckMarkedField reads back with toInt; registering an id
// again replaces its entry.
void CSetting::Register(int id, QWidget* widget, QRect units) {
    widget->setObjectName(QString::number(id));
    widget->setGeometry(units_.Rect(units.x(), units.y(), units.width(), units.height()));
    controls_[id] = widget;
}

// Widens each left-aligned label to its text, never narrowing it, and shifts it left when its text
// would pass the limit. Example with limit 500 pixels: a label at x 470 needing 40 pixels gives
// over = 470 + 40 - 1 - 500 = 9 and moves to x 461.
void CSetting::FitLabels() {
    // The right margin the etched lines keep (they end at 342 of 350).
    const int limit = units_.X(342);
    for (const LabelDef& l : kLabels) {
        auto* label = Get<QLabel>(*this, l.id);
        if (l.right) {
            continue;
        }
        // One spare pixel so that the last glyph is not clipped.
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 1;
        QRect place = label->geometry();
        place.setWidth(std::max(place.width(), needed));
        // The text, not the label's empty rest, keeps the margin.
        if (const int over = place.x() + needed - 1 - limit; over > 0) {
            place.translate(-over, 0);
        }
        label->setGeometry(place);
    }
}

// Sibling widgets created later are drawn above earlier ones, which is why the decoration is built
// before the controls.
void CSetting::BuildControls() {
    // Decoration first, so that it lies beneath the controls.
    auto* upper = new QFrame(this);
    Register(kUpperFrameId, upper, {0, 0, kUpperWidth, kUpperHeight});
    upper->setVisible(false);

    for (const Place& p : kGreyFrames) {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette grey = frame->palette();
        // A plain box frame draws in WindowText, so it takes the Dark colour.
        grey.setColor(QPalette::WindowText, grey.color(QPalette::Dark));
        frame->setPalette(grey);
        frame->setGeometry(units_.Rect(p.x, p.y, p.width, p.height));
    }
    for (const Line& l : kEtchedLines) {
        auto* line = new QFrame(this);
        line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        line->setGeometry(units_.X(l.x), units_.Y(l.y), units_.X(l.length), 2);
    }
    const QRect bitmapSize = units_.Rect(0, 0, kBitmapWidth, kBitmapHeight);
    const QPixmap picture = SliderPicture(bitmapSize.size());
    for (const auto& [x, y] : kSliderBitmaps) {
        auto* bitmap = new QLabel(this);
        bitmap->setPixmap(picture);
        bitmap->setGeometry(units_.Rect(x, y, kBitmapWidth, kBitmapHeight));
    }
    for (const Caption& c : kCaptions) {
        auto* caption = new QLabel(QString::fromUtf8(c.text), this);
        caption->move(units_.X(c.x), units_.Y(c.y));
        // Sized to the text at this font, not to a template width.
        caption->adjustSize();
    }
    for (const LabelDef& l : kLabels) {
        auto* label = new QLabel(QString::fromUtf8(l.text), this);
        label->setAlignment((l.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        Register(l.id, label, {l.place.x, l.place.y, l.place.width, l.place.height});
    }

    for (const EditDef& e : kEdits) {
        auto* edit = new QLineEdit(this);
        if (e.limit != 0) {
            // The validator is the edit's child and shares the page's pushing_ flag.
            edit->setValidator(new TextLimit(edit, e.limit, pushing_));
        }
        Register(e.id, edit, {e.place.x, e.place.y, e.place.width, e.place.height});
    }
    // The combo is given only the field height; its drop-down list length comes from the
    // template's remaining height.
    const auto placeCombo = [this](QComboBox* combo, int id, const Place& p) {
        Register(id, combo, {p.x, p.y, p.width, kComboFieldHeight});
        // The template's height includes the list; show as many items as it has room for.
        combo->setMaxVisibleItems(std::max(1, (p.height - kComboFieldHeight) / kListItemHeight));
    };
    for (const ComboDef& c : kCombos) {
        auto* combo = new QComboBox(this);
        combo->addItems(ItemList(c.items));
        placeCombo(combo, c.id, c.place);
    }
    auto* logos = new QComboBox(this);
    logos->setEditable(true);
    logos->setInsertPolicy(QComboBox::NoInsert);  // Enter must not add the typed name
    placeCombo(logos, kLogosId, kLogosPlace);
    // The template leaves the list two names tall; a folder of logos needs more.
    logos->setMaxVisibleItems(kLogosVisible);

    for (const SliderDef& s : kSliders) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setTickPosition(QSlider::TicksBelow);
        // Lets eventFilter see mouse releases on every slider.
        slider->installEventFilter(this);
        Register(s.id, slider, {s.place.x, s.place.y, s.place.width, s.place.height});
    }

    for (const ButtonDef& b : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setAutoDefault(false);  // Enter on the page does nothing
        Register(b.id, button, {b.place.x, b.place.y, b.place.width, b.place.height});
    }

    iqList_ = new CIqList(this);
    Register(kIqListId, iqList_,
             {kIqListPlace.x, kIqListPlace.y, kIqListPlace.width, kIqListPlace.height});

    // Chains the controls pairwise: 1007 before 1008, 1008 before 1010, and so on to 1080.
    for (size_t i = 1; i < kTabOrder.size(); ++i) {
        setTabOrder(Control(kTabOrder[i - 1]), Control(kTabOrder[i]));
    }
}

void CSetting::ConnectNotifications() {
    for (const EditDef& e : kEdits) {
        // Text the page puts in counts as a change too; the decoder clears the countdown.
        auto* edit = Get<QLineEdit>(*this, e.id);
        // Text the page puts in is not an edit.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            // Only a text the user changes posts an edit intent with countdown 3.
            if (!pushing_) {
                MarkEdited(3);
            }
            // Runs during a push too, so a pushed value that passes clears a field's tint.
            RecheckMarkedField(edit);
        });
        // The user typed on: what the unit held when they began is not shown over it.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { deferred_.erase(edit); });
        // ShowDeferredText may now show a value held back while the user typed.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { ShowDeferredText(edit); });
    }
    for (const ComboDef& c : kCombos) {
        // The default country pulls the page before posting; see OnDefaultCountry.
        if (c.id == kDefaultCountryId) {
            connect(Get<QComboBox>(*this, c.id), &QComboBox::activated, this,
                    &CSetting::OnDefaultCountry);
        } else {
            // activated comes only from the user's choice, so Push setting the index posts
            // nothing.
            connect(Get<QComboBox>(*this, c.id), &QComboBox::activated, this,
                    [this] { MarkEdited(3); });
        }
    }
    for (const SliderDef& s : kSliders) {
        // valueChanged fires for every step of a drag, and also during Push, which pushing_
        // filters out; each user step pulls the page and posts countdown 10, while the release
        // posts 3 through eventFilter.
        connect(Get<QSlider>(*this, s.id), &QSlider::valueChanged, this, [this] {
            if (!pushing_) {
                editedSincePush_ = true;
                RefreshValueLabels(true);
            }
        });
    }
    connect(Get<QPushButton>(*this, 1071), &QPushButton::clicked, this, &CSetting::SetAsDefault);
    connect(Get<QPushButton>(*this, 1073), &QPushButton::clicked, this,
            [this] { LoadSaveConfiguration(false); });
    connect(Get<QPushButton>(*this, 1074), &QPushButton::clicked, this,
            [this] { LoadSaveConfiguration(true); });
    ConnectIqList();
}

// Sets the flag that Push clears, and posts the countdown to the context.
void CSetting::MarkEdited(uint8_t countdown) {
    editedSincePush_ = true;
    context_.post(EditIntent{countdown});
}

// defaultCountry comes seventh in kTransfers, ahead of every integer, so it reaches the record
// even when a later integer fails; country copies it, and the edit is posted either way.
void CSetting::OnDefaultCountry() {
    UpdateData(true);
    record.country = record.defaultCountry;
    MarkEdited(3);
}

// The event still goes on to the slider; the filter only observes it.
bool CSetting::eventFilter(QObject* watched, QEvent* event) {
    // Also after a click on the groove, which moves the slider without a handle drag.
    if (event->type() == QEvent::MouseButtonRelease && qobject_cast<QSlider*>(watched)) {
        MarkEdited(3);
    }
    return QWidget::eventFilter(watched, event);
}

// Other keys go to the base class as usual.
void CSetting::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // The page has no default action and nothing to close; the dialog that holds
            // it must not see these either.
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Sets the slider ranges, the translated label texts, the manufacturer-only controls and the logo
// list.
void CSetting::InitSettingsPage() {
    {
        // Setting a range may move a slider; that is not the user's scroll.
        const bool wasPushing = std::exchange(pushing_, true);
        for (const SliderDef& s : kSliders) {
            auto* slider = Get<QSlider>(*this, s.id);
            slider->setRange(0, s.maximum);
            // 255 / 5 = 51 for the picture sliders, 29 / 5 = 5 for the level slider.
            slider->setPageStep(s.maximum / 5);
            slider->setTickInterval(s.tick);
        }
        pushing_ = wasPushing;
    }

    for (const LabelDef& l : kLabels) {
        if (l.row >= 0) {
            Get<QLabel>(*this, l.id)
                ->setText(
                    QString::fromStdString(GetMessageText(l.row, context_.settings.LanguageIndex)));
        }
    }
    // Must follow the texts: label widths depend on the translated words.
    FitLabels();

    const bool manufacturer = context_.settings.ManufacturerMode != 0;
    for (const int id : kManufacturerControls) {
        Control(id)->setVisible(manufacturer);
    }

    // Lists *.dg1 entries, hidden and system ones included, sorted by name without regard to case.
    const QDir logosFolder(context_.settings.AppFolder / "logos");
    const QStringList logos =
        logosFolder.entryList({QStringLiteral("*.dg1")},
                              QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                              QDir::Name | QDir::IgnoreCase);
    // The files are only listed: none is chosen until the unit's configuration names one.
    auto* logosBox = Get<QComboBox>(*this, kLogosId);
    logosBox->addItems(logos);
    // With index -1 and an empty edit text, no logo shows until SetLogoText names one.
    logosBox->setCurrentIndex(-1);
    logosBox->setEditText(QString());
}

// Fits the page to a unit: the model code decides three combos' words and which controls are
// enabled, the hardware version the IQ list.
void CSetting::ApplyUnitLists(uint8_t modelCode, uint8_t hardwareVersion) {
    const bool iq = hardwareVersion >= 3;
    for (const int id : {kIqListId, 1076, 1077}) {
        // 1076 and 1077 are set again below by the model code, which decides their final state.
        Control(id)->setEnabled(iq);
    }

    const auto refill = [this](int id, const QStringList& items) {
        auto* combo = Get<QComboBox>(*this, id);
        // Clearing drops the current index; the record's index shows again only on the next Push.
        combo->clear();
        combo->addItems(items);
    };
    refill(kDefaultCountryId, ItemList(CountryWords(modelCode)));
    refill(1059, ItemList(LcnModeWords(modelCode)));
    refill(1029, ItemList(PictureFormatWords(modelCode)));

    for (const int id : {1064, 1065, 1079, 1080}) {
        Control(id)->setEnabled(modelCode == kModel82);
    }
    for (const int id : {1076, 1077}) {
        Control(id)->setEnabled(modelCode == kModel78);
    }
}

QString CSetting::LogoText() const {
    return Get<QComboBox>(*this, kLogosId)->currentText();
}

void CSetting::SetLogoText(const QString& text) {
    Get<QComboBox>(*this, kLogosId)->setEditText(text);
}

// true pulls the page into the record and returns whether every check passed; false pushes the
// record to the page and always returns true.
bool CSetting::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        return Pull();
    }
    Push();
    return true;
}

// Walks kTransfers in order. An integer that fails to parse stops the walk, so fields before it
// are in the record and fields after it keep their old values; the range and length checks run
// only when every integer parsed.
bool CSetting::Pull() {
    std::optional<CheckProblem> problem;
    for (const Transfer& t : kTransfers) {
        switch (t.kind) {
            case Exchange::Index:
                record.*t.number = Get<QComboBox>(*this, t.id)->currentIndex();
                break;
            case Exchange::Position:
                record.*t.number = Get<QSlider>(*this, t.id)->value();
                break;
            case Exchange::Integer: {
                const std::optional<int32_t> value =
                    ScanInteger(Get<QLineEdit>(*this, t.id)->text());
                if (!value) {
                    // As the platform's exchange: what follows is not taken either.
                    problem = CheckProblem{t.id, Tr(Language(), "Enter an integer.")};
                    // This break leaves only the switch; the check below then ends the loop.
                    break;
                }
                record.*t.number = *value;
                break;
            }
            case Exchange::Text:
                record.*t.text = Get<QLineEdit>(*this, t.id)->text().toStdU16String();
                break;
        }
        if (problem) {
            break;
        }
    }
    if (!problem) {
        problem = RecordProblem();
    }
    // Runs in both cases, so a passing pull clears earlier marks and the strip.
    ShowCheckProblems(problem);
    return !problem;
}

// The first range failure in ConfigRangeChecks order wins, then the length checks. A range failure
// returns before the reference is taken, so the record keeps its previous reference.
std::optional<CSetting::CheckProblem> CSetting::RecordProblem() {
    for (const RangeCheck& r : ConfigRangeChecks()) {
        const int32_t value = record.*r.field;
        if (value < r.low || value > r.high) {
            // EditOf gives 0 when the field has no control.
            return CheckProblem{EditOf(r.field, nullptr), RangeText(r)};
        }
    }
    // The reference is taken from its box here, after the names were checked.
    for (const LengthCheck& l : ConfigLengthChecks()) {
        if (l.field == &ConfigRecord::reference) {
            record.reference = Get<QLineEdit>(*this, kReferenceId)->text().toStdU16String();
        }
        // Counts UTF-16 code units, as the edits' lengths do.
        if (std::ssize(record.*l.field) > l.limit) {
            return CheckProblem{EditOf(nullptr, l.field), LengthText(l.limit)};
        }
    }
    return std::nullopt;
}

// Example: low 1 and high 99 give "Enter an integer between 1 and 99." in the page's language.
std::string CSetting::RangeText(const RangeCheck& r) const {
    return Tr(Language(), "Enter an integer between %1 and %2.",
              {std::to_string(r.low), std::to_string(r.high)});
}

std::string CSetting::LengthText(int limit) const {
    return Tr(Language(), "Enter no more than %1 characters.", {std::to_string(limit)});
}

// The reference maps to its own edit; any other member maps to the first transfer holding it,
// which can be a combo or a slider; 0 when none does.
int CSetting::EditOf(int32_t ConfigRecord::*number, std::u16string ConfigRecord::*text) {
    if (text == &ConfigRecord::reference) {
        return kReferenceId;
    }
    for (const Transfer& t : kTransfers) {
        if ((number != nullptr && t.number == number) || (text != nullptr && t.text == text)) {
            return t.id;
        }
    }
    return 0;
}

// Checks a single edit as it stands, without the record: integer edits for parsing and their
// range, other edits only for length.
std::optional<std::string> CSetting::EditProblem(int id) const {
    const auto* edit = Get<QLineEdit>(*this, id);
    for (const Transfer& t : kTransfers) {
        if (t.id != id) {
            continue;
        }
        if (t.kind == Exchange::Integer) {
            const std::optional<int32_t> value = ScanInteger(edit->text());
            if (!value) {
                return Tr(Language(), "Enter an integer.");
            }
            for (const RangeCheck& r : ConfigRangeChecks()) {
                if (r.field == t.number && (*value < r.low || *value > r.high)) {
                    return RangeText(r);
                }
            }
            // An integer edit passing its checks has no length check.
            return std::nullopt;
        }
    }
    for (const LengthCheck& l : ConfigLengthChecks()) {
        // The edit's text length, in UTF-16 units, against the same limit RecordProblem applies.
        if (EditOf(nullptr, l.field) == id && edit->text().size() > l.limit) {
            return LengthText(l.limit);
        }
    }
    return std::nullopt;
}

// Prefixes the field's label in the page's language, as in "label : text"; the reference is named
// explicitly, an unknown id gets the label of the empty name.
QString CSetting::LabelledProblem(int id, const std::string& text) const {
    const char* name = "";
    for (const Transfer& t : kTransfers) {
        if (t.id == id) {
            name = FieldName(t.number, t.text);
        }
    }
    if (id == kReferenceId) {
        name = "reference";
    }
    return QString::fromStdString(FieldLabel(name, Language()) + " : " + text);
}

// The checkFailed property records the tint; an edit never marked keeps its palette and tooltip
// untouched.
void CSetting::MarkCheck(QLineEdit* edit, const std::optional<QString>& problem) {
    if (problem) {
        QPalette tinted = edit->palette();
        tinted.setColor(QPalette::Base, kFailedCheck);
        edit->setPalette(tinted);
        edit->setToolTip(*problem);
        edit->setProperty("checkFailed", true);
    } else if (edit->property("checkFailed").toBool()) {
        // A default palette drops the tint so the edit follows its parent again.
        edit->setPalette(QPalette());
        edit->setToolTip({});
        edit->setProperty("checkFailed", false);
    }
}

// checkText_ remembers what the strip shows; the same text again does nothing, and an empty text
// withdraws the shown one by that text.
void CSetting::TellCheck(const QString& text) {
    if (text == checkText_) {
        return;
    }
    if (text.isEmpty()) {
        context_.status.WithdrawOutcome(checkText_);
    } else {
        context_.status.ShowOutcome(text);
    }
    checkText_ = text;
}

// The strip tells the failure Pull found first, which may belong to a different edit than the
// first one marked in kEdits order.
void CSetting::ShowCheckProblems(const std::optional<CheckProblem>& first) {
    // Every edit is marked by its own check; the strip tells the first failure.
    for (const EditDef& e : kEdits) {
        const std::optional<std::string> problem = EditProblem(e.id);
        MarkCheck(Get<QLineEdit>(*this, e.id),
                  problem ? std::optional(LabelledProblem(e.id, *problem)) : std::nullopt);
    }
    TellCheck(first ? LabelledProblem(first->id, first->text) : QString());
}

void CSetting::RecheckMarkedField(QLineEdit* edit) {
    // A marked field stays marked until its value passes; what the user types in a
    // field that is not marked is checked when the page is next pulled.
    if (!edit->property("checkFailed").toBool()) {
        return;
    }
    // Register stored the id as the object name.
    const int id = edit->objectName().toInt();
    const std::optional<std::string> problem = EditProblem(id);
    MarkCheck(edit, problem ? std::optional(LabelledProblem(id, *problem)) : std::nullopt);
    // After this edit's mark changes, the strip shows the first edit still marked, in kEdits
    // order, or is withdrawn when none is.
    for (const EditDef& e : kEdits) {
        auto* marked = Get<QLineEdit>(*this, e.id);
        if (marked->property("checkFailed").toBool()) {
            TellCheck(marked->toolTip());
            return;
        }
    }
    TellCheck({});
}

int CSetting::Language() const {
    return context_.settings.LanguageIndex;
}

// pushing_ stays set throughout so the textChanged and valueChanged handlers post no edit; the
// previous value is restored afterwards rather than cleared.
void CSetting::Push() {
    const bool wasPushing = std::exchange(pushing_, true);
    for (const Transfer& t : kTransfers) {
        switch (t.kind) {
            case Exchange::Index:
                // An index outside the list leaves nothing selected.
                Get<QComboBox>(*this, t.id)->setCurrentIndex(record.*t.number);
                break;
            case Exchange::Position:
                Get<QSlider>(*this, t.id)->setValue(record.*t.number);
                break;
            case Exchange::Integer:
                // An integer shows as its plain decimal, so it parses back to the same value.
                ShowText(Get<QLineEdit>(*this, t.id), QString::number(record.*t.number));
                break;
            case Exchange::Text:
                ShowText(Get<QLineEdit>(*this, t.id), QString::fromStdU16String(record.*t.text));
                break;
        }
    }
    ShowText(Get<QLineEdit>(*this, kReferenceId), QString::fromStdU16String(record.reference));
    pushing_ = wasPushing;
    // Anything edited before this push is now overwritten by the record.
    editedSincePush_ = false;
}

// Level, light, contrast and saturation come before the first integer in kTransfers, so the labels
// show the sliders' positions even when an integer edit fails to parse.
void CSetting::RefreshValueLabels(bool byUser) {
    UpdateData(true);  // a failure is reported and the labels show what the record holds
    ShowValueLabels();
    if (byUser) {
        // A user's slider move posts countdown 10, longer than the 3 the other edits post.
        context_.post(EditIntent{10});
    }
}

void CSetting::ShowValueLabels() {
    // The level goes through LevelText; the other three show the raw slider values.
    Get<QLabel>(*this, kLevelLabelId)->setText(QString::fromStdString(LevelText(record.levelAtt)));
    Get<QLabel>(*this, kLightLabelId)->setText(QString::number(record.light));
    Get<QLabel>(*this, kContrastLabelId)->setText(QString::number(record.contrast));
    Get<QLabel>(*this, kSaturationLabelId)->setText(QString::number(record.saturation));
}

}  // namespace kq
