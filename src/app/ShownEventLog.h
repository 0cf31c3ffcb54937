#pragma once
// With KQIFACE_EVENTS=<file> in the environment, what the window showed of the unit's
// session, one line per event with the time of day, appended to that file: beside the
// frame trace (KQIFACE_TRACE), what support asks for when a window "did nothing".
//   12:03:41.207 connected model 0x82 S2.1 H3, title "KQIFACE 2.1 (S2.1H3)"

#include <QString>
#include <string>

#include "app/WindowSession.h"

namespace kq {

class CKQ300IfaceDlg;

// One event as the log line tells it, without the time; title is the window's after it.
std::string DescribeShownEvent(const SessionEvent& event, const QString& title);

// An observer that appends to the file KQIFACE_EVENTS names; an empty one when the
// variable is unset or the file cannot be opened (nothing is logged then).
WindowSession::Observer ShownEventLogFromEnvironment(const CKQ300IfaceDlg& dialog);

}  // namespace kq
