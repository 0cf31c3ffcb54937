#pragma once
// What passes between the window and the unit's session: intents the window sends,
// events the session answers with. Plain values, so that they can cross threads.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/ConfigRecord.h"
#include "config/IqTable.h"

namespace kq {

// Intents, from the window.
struct EditIntent {
    uint8_t countdown = 3;  // ticks until the page is applied (10 after a slider scroll)
};
struct SetAsDefaultIntent {};
// The page's record, answering a PullEvent; none when what the user typed failed its
// checks (the page told the user).
struct RecordIntent {
    std::optional<ConfigRecord> record;
};
// A configuration file passed its checks and the page shows it: it is applied and
// made the default at the next tick.
struct LoadFileIntent {};
// The IQ table to write to the unit: after a cell edit, or from a file.
struct IqTableIntent {
    IqTable table;
    bool fromFile = false;
};
struct ForcedReloadIntent {};
// The window is closing. What the page holds comes along (none when a field fails its
// check, or when there is no page to ask): an edit still counting down is written
// with it first, and made the default with logoName when that was asked for.
struct QuitIntent {
    std::optional<ConfigRecord> record;
    std::u16string logoName;
};

using SessionIntent = std::variant<EditIntent, SetAsDefaultIntent, RecordIntent, LoadFileIntent,
                                   IqTableIntent, ForcedReloadIntent, QuitIntent>;

// Events, to the window.
struct StatusEvent {
    std::string text;  // UTF-8
    int durationMs = 0;
    // The outcome of something done: kept in the strip until the next outcome replaces
    // it (an empty text ends it); durationMs does not count.
    bool outcome = false;
};
struct ProgressEvent {
    int range = 0;  // 0 hides the bar
    int position = 0;
};
struct WindowEnabledEvent {
    bool enabled = true;
};
struct MessageBoxEvent {
    std::string text;
};
// A unit was identified and its page is to be shown.
struct ConnectedEvent {
    uint8_t model = 0;
    uint8_t software = 0;
    uint8_t hardware = 0;
    bool iqTableKept = false;  // the page shows the unit's IQ table
};
// No unit: the window shows only the strip; the page and its IQ list are emptied.
// While the unit restarts (after a default step or a firmware reload) the page stays
// in view, disabled, until it is back or has not come back in time.
struct DisconnectedEvent {
    bool unitRestarting = false;
};
// What the unit holds, for the page's controls.
struct RecordEvent {
    ConfigRecord record;
};
// The unit's IQ table; none when it could not be read (the list is emptied).
struct IqTableEvent {
    std::optional<IqTable> table;
};
// The countdown ended: the page sends its record (RecordIntent), with the Logos box's
// name when the configuration becomes the default.
struct PullEvent {
    bool forDefault = false;
};
// Something is written to the unit (the firmware, the configuration, a default step,
// the IQ table): closing the window waits for its end.
struct BusyEvent {
    bool busy = false;
    std::string what;  // in the session's language: "the configuration is being written"
};
// The session has ended: the port is closed and given back.
struct EndedEvent {};

using SessionEvent =
    std::variant<StatusEvent, ProgressEvent, WindowEnabledEvent, MessageBoxEvent, ConnectedEvent,
                 DisconnectedEvent, RecordEvent, IqTableEvent, PullEvent, BusyEvent, EndedEvent>;

}  // namespace kq
