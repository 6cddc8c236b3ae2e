// A web page as the terminal shows it: its title and the readable text of its body, in blocks
// (paragraphs, headings, list items), each a run of pieces of text, some of them links. Scripts,
// style sheets and form controls are left out. The HTML is read by libxml2's HTML parser, which
// recovers from broken markup and converts the page's character set (from the server's
// Content-Type, else from the page's own <meta>) to UTF-8. Every text is printable: line breaks,
// tabs and runs of blanks are one space, and no control character (C0, C1, DEL, ESC) is left.
#pragma once

#include <string>
#include <vector>

namespace LarkTerm {

struct PageRun {
    std::string text;  // UTF-8, printable
    std::string link;  // the absolute address the text links to; empty when it is no link
};

struct PageBlock {
    std::vector<PageRun> runs;
    bool heading = false;    // a heading (h1 to h6)
    bool item = false;       // a list item
    bool continues = false;  // follows the block before without a blank line (a list, a <br>)
};

struct PageText {
    std::string title;
    std::vector<PageBlock> blocks;
};

// Reads an HTML page. `charset` is the Content-Type's charset (empty: the page says, or UTF-8);
// `baseAddress` resolves relative links. Never fails: what cannot be read is left out.
PageText ReadHtmlPage(const std::string& bytes, const std::string& charset,
                      const std::string& baseAddress);

// A text/plain page: every non-empty line a block.
PageText ReadPlainPage(const std::string& bytes);

}  // namespace LarkTerm
