#include "PageLayout.h"

#include <algorithm>

namespace LarkTerm {

namespace {

// Characters (code points) in UTF-8 text.
size_t Width(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// The byte offset after the first `count` characters of `text`.
size_t OffsetOf(const std::string& text, size_t count) {
    size_t i = 0;
    for (; i < text.size() && count > 0; --count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

bool Shareable(const std::string& link) {
    return link.find("jsessionid") == std::string::npos &&
           link.find("message=") == std::string::npos;
}

struct Word {
    std::string text;
    std::string link;
    bool glued = false;  // follows the word before without a space ("FAQ" and ".")
};

class LineBuilder {
  public:
    LineBuilder(size_t width, bool hyperlinks, std::vector<std::string>& lines)
        : m_width(width), m_hyperlinks(hyperlinks), m_lines(lines) {}

    void Block(const std::vector<Word>& words, const std::string& firstIndent,
               const std::string& indent) {
        m_used = Width(firstIndent);
        m_line = firstIndent;
        m_empty = true;
        for (const Word& word : words) Add(word, indent);
        EndLine(indent);
    }

  private:
    void Add(Word word, const std::string& indent) {
        size_t width = Width(word.text);
        size_t gap = m_empty || word.glued ? 0 : 1;
        if (!m_empty && m_used + gap + width > m_width) EndLine(indent);
        // Longer than a whole line: cut it across lines.
        while (m_empty && m_used + width > m_width) {
            size_t cut = OffsetOf(word.text, m_width > m_used ? m_width - m_used : 1);
            Put({word.text.substr(0, cut), word.link});
            word.text.erase(0, cut);
            width = Width(word.text);
            EndLine(indent);
        }
        if (word.text.empty()) return;
        if (!m_empty && !word.glued) Put({" ", m_lastLink == word.link ? word.link : ""});
        Put(word);
    }

    void Put(const Word& piece) {
        if (m_hyperlinks && !piece.link.empty()) {
            m_line += "\033]8;;" + piece.link + "\033\\" + piece.text + "\033]8;;\033\\";
        } else {
            m_line += piece.text;
        }
        m_used += Width(piece.text);
        m_lastLink = piece.link;
        if (piece.text != " ") m_empty = false;
    }

    void EndLine(const std::string& indent) {
        if (!m_empty) m_lines.push_back(m_line);
        m_line = indent;
        m_used = Width(indent);
        m_empty = true;
        m_lastLink.clear();
    }

    size_t m_width;
    bool m_hyperlinks;
    std::vector<std::string>& m_lines;
    std::string m_line;
    size_t m_used = 0;
    bool m_empty = true;
    std::string m_lastLink;
};

// The words of a block, with each link's address after its text where links are not shown.
std::vector<Word> WordsOf(const PageBlock& block, bool hyperlinks) {
    std::vector<Word> words;
    bool spaceAfter = false;
    for (const PageRun& run : block.runs) {
        std::string link = Shareable(run.link) ? run.link : "";
        size_t before = words.size();
        // Runs meet without a space where the page has none between them.
        bool glued = !words.empty() && !run.text.empty() && run.text[0] != ' ' && !spaceAfter;
        size_t from = 0;
        while (from < run.text.size()) {
            size_t end = run.text.find(' ', from);
            if (end == std::string::npos) end = run.text.size();
            if (end > from) words.push_back({run.text.substr(from, end - from), link, glued});
            glued = false;
            from = end + 1;
        }
        spaceAfter = !run.text.empty() && run.text.back() == ' ';
        if (hyperlinks || link.empty()) continue;
        for (size_t i = before; i < words.size(); ++i) words[i].link.clear();
        if (words.size() > before && link != run.text)
            words.push_back({"<" + link + ">", "", false});
    }
    return words;
}

// The block's text as one line, its runs joined.
std::string BlockText(const PageBlock& block) {
    std::string text;
    for (const PageRun& run : block.runs) text += run.text;
    return text;
}

}  // namespace

std::vector<std::string> PageLines(const PageText& page, size_t width, bool hyperlinks) {
    if (width < 10) width = 10;
    std::vector<std::string> lines;
    LineBuilder builder(width, hyperlinks, lines);
    if (!page.title.empty()) {
        builder.Block(WordsOf(PageBlock{{{page.title, ""}}}, hyperlinks), "", "");
        std::string rule;
        for (size_t i = 0, n = std::min(Width(page.title), width); i < n; ++i) rule += "=";
        lines.push_back(rule);
    }
    bool afterItem = false;
    bool first = true;
    for (const PageBlock& block : page.blocks) {
        // A page's first heading most often repeats its title, just printed above it.
        bool repeatsTitle =
            first && block.heading && !page.title.empty() && BlockText(block) == page.title;
        first = false;
        if (repeatsTitle) continue;
        // A list is set off from the paragraph before it; its items follow one another.
        bool continues = block.continues && (!block.item || afterItem);
        afterItem = block.item;
        if (!lines.empty() && !continues) lines.push_back("");
        std::string first = block.item ? "\xE2\x80\xA2 " : "";
        std::string indent = block.item ? "  " : "";
        builder.Block(WordsOf(block, hyperlinks), first, indent);
    }
    return lines;
}

}  // namespace LarkTerm
