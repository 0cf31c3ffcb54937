#pragma once
// Ctrl-C (and a request to terminate) as a flag the program looks at, instead of the
// process ending at once: a step with the unit that must not be cut (a firmware
// transfer, a default step) ends first.

namespace kq {

// From now on, Ctrl-C and termination requests only raise the flag.
void CatchInterrupts();
// Whether one came since CatchInterrupts.
bool Interrupted();

}  // namespace kq
