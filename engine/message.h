#pragma once
// One-line messages on standard error. What they quote (a log's first line, a path) may
// hold any bytes, so those a terminal would act on are shown escaped; and a message is
// written only as far as stderr takes it at once, so a reader who stalls holds up nothing.
#include <initializer_list>
#include <string>
#include <string_view>

// text with each byte a terminal would not show as text written as \xHH (lower-case hex):
// the C0 controls, DEL, the C1 controls in their UTF-8 form, and bytes that are not part
// of well-formed UTF-8. Everything else, backslashes included, stays as it is.
std::string printable(std::string_view text);

// The parts, one after the other and escaped as printable, then "\n", to standard error
// without ever waiting: what stderr does not take at once is left out. Allocates nothing,
// so it can still say that memory has run out.
void write_message(std::initializer_list<std::string_view> parts);
// The program's own text (a usage, a listing), as it stands, written the same way.
void write_text(std::string_view text);
