#pragma once
// Whether the program's standard output is a terminal (a bar can then be redrawn in
// place) or a file or pipe (where it prints lines instead), and what a view redrawn in
// place needs of it.

namespace kq {

bool OutputIsTerminal();

// A window program (which Windows starts without standard output) started from a
// console writes to that console, unless its output already goes somewhere (a file, a
// pipe). Elsewhere the output is left as it is.
void UseParentConsoleForOutput();

// Makes the terminal take the escape sequences that move the cursor and clear lines
// (Windows consoles need to be asked). False when it cannot: print lines instead.
bool EnableTerminalRedraw();

// The terminal's width in characters; 80 when it does not tell.
int TerminalColumns();
// Its height in lines; 24 when it does not tell.
int TerminalRows();

}  // namespace kq
