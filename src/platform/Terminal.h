#pragma once
// Whether the program's standard output is a terminal (a bar can then be redrawn in
// place) or a file or pipe (where it prints lines instead).

namespace kq {

bool OutputIsTerminal();

// A window program (which Windows starts without standard output) started from a
// console writes to that console, unless its output already goes somewhere (a file, a
// pipe). Elsewhere the output is left as it is.
void UseParentConsoleForOutput();

}  // namespace kq
