#pragma once
// Whether the program's standard output is a terminal (a bar can then be redrawn in
// place) or a file or pipe (where it prints lines instead).

namespace kq {

bool OutputIsTerminal();

}  // namespace kq
