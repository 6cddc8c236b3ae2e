// Lays a page's text out for the terminal: the title, then the blocks wrapped at word boundaries
// to the terminal's width (a word longer than a line is cut), list items with a bullet and a
// hanging indent, a blank line between paragraphs. Links are OSC 8 hyperlinks where the terminal
// shows them; elsewhere the address follows the link's text in angle brackets. A link whose
// address carries the web session or a usage report is shown as plain text only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "PageText.h"

namespace LarkTerm {

// The lines to write, each at most `width` characters wide as the terminal counts them (the
// escape sequences of hyperlinks aside).
std::vector<std::string> PageLines(const PageText& page, size_t width, bool hyperlinks);

}  // namespace LarkTerm
