/*
 * Turns HTML or plain-text bytes into a PageText of a title and blocks. ReadHtmlPage has libxml2
 * parse the bytes into a tree, then a Collector walks it depth first: text nodes become runs of
 * the block being gathered, block-level elements and <br> call Break to end that block and choose
 * the next one's kind, and anchors pass their resolved address down to the text inside them.
 * Finish must be called once after Walk to flush the last block. ReadPlainPage needs no parser and
 * makes one block per non-empty line.
 */
#include "PageText.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "TermOutput.h"

namespace LarkTerm {

namespace {

struct XmlFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The parser's own messages would go to standard error, the terminal: they are dropped. The
// handlers are per thread, and pages are read on threads of their own.
void Silently(void*, const char*, ...) {}
void SilentlyStructured(void*, xmlErrorPtr) {}

// xmlInitParser runs once per process, but the silent handlers are installed on every call, since
// a thread that reads its first page starts without them.
void PrepareParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    xmlSetGenericErrorFunc(nullptr, &Silently);
    xmlSetStructuredErrorFunc(nullptr, &SilentlyStructured);
}

bool Named(const xmlNode* node, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool NamedAny(const xmlNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (Named(node, name)) return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Runs of white space as one space; then no control character at all.
std::string Collapsed(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text; *p; ++p) {
        if (IsBlank(*p)) {
            blank = true;
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *p;
    }
    // A trailing run keeps one space as a leading one does: "\n  Hi\tthere\n" gives " Hi there ";
    // Add, Break and Trim drop such spaces where they do not belong.
    if (blank) out += ' ';
    return Printable(out);
}

// Strips only spaces, which is enough after Collapsed has turned every other blank into a space;
// an all-space text gives an empty string.
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The address a link leads to, when it is one a terminal can open: http, https or mail.
std::string LinkAddress(const xmlChar* href, const std::string& base) {
    // xmlBuildURI answers null when it cannot resolve the href; the raw href is then used as it
    // stands.
    std::unique_ptr<xmlChar, XmlFree> built(
        xmlBuildURI(href, base.empty() ? nullptr : reinterpret_cast<const xmlChar*>(base.c_str())));
    std::string address =
        Printable(Trim(Collapsed(reinterpret_cast<const char*>(built ? built.get() : href))));
    // Without a ':' the scheme is the whole address. The comparison ignores ASCII case, so
    // "MAILTO:x" passes, while "javascript:..." gives an empty address and its text is shown
    // unlinked.
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return address;
    return {};
}

class Collector {
  public:
    explicit Collector(std::string base) : m_base(std::move(base)) {}

    // Walks `node` and its following siblings, recursing into children; `link` is the address
    // every text below inherits, empty for none. Elements deeper than kMaxDepth are skipped with
    // all their text, which bounds the recursion on deeply nested markup.
    void Walk(const xmlNode* node, const std::string& link, int depth) {
        for (; node != nullptr; node = node->next) {
            if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
                if (node->content) Add(reinterpret_cast<const char*>(node->content), link);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE || depth > kMaxDepth) continue;
            if (Named(node, "title")) {
                if (m_page.title.empty()) m_page.title = Trim(TextOf(node));
                continue;
            }
            // Of the head, only the title is shown.
            if (Named(node, "head")) {
                for (const xmlNode* child = node->children; child; child = child->next)
                    if (child->type == XML_ELEMENT_NODE && Named(child, "title") &&
                        m_page.title.empty())
                        m_page.title = Trim(TextOf(child));
                continue;
            }
            // Not text a reader sees: code, styles, the head's other content, form controls.
            if (NamedAny(node, {"script", "style", "template", "select", "textarea", "option",
                                "input", "button", "iframe", "object", "svg", "math"}))
                continue;
            if (Named(node, "br")) {
                Break(BlockKind::Line);
                continue;
            }
            // An <a> with an href replaces the inherited link, even with an empty one when
            // LinkAddress rejects it, so text inside a link that cannot be opened is shown plain;
            // an <a> without href keeps the outer link.
            std::string inner = link;
            if (Named(node, "a")) {
                std::unique_ptr<xmlChar, XmlFree> href(
                    xmlGetProp(node, reinterpret_cast<const xmlChar*>("href")));
                if (href) inner = LinkAddress(href.get(), m_base);
            }
            BlockKind kind = KindOf(node);
            // The block before the element is ended on entry and the element's own block on exit,
            // so its text never merges with the text around it.
            if (kind != BlockKind::None) Break(kind);
            Walk(node->children, inner, depth + 1);
            if (kind != BlockKind::None) Break(BlockKind::Paragraph);
        }
    }

    PageText Finish() {
        Break(BlockKind::Paragraph);
        return std::move(m_page);
    }

  private:
    static constexpr int kMaxDepth = 512;
    enum class BlockKind { None, Paragraph, Heading, Item, Line };

    // A <tr> counts as a line break, so table rows follow one another without blank lines; any
    // element not listed is inline and starts no block.
    static BlockKind KindOf(const xmlNode* node) {
        if (NamedAny(node, {"h1", "h2", "h3", "h4", "h5", "h6"})) return BlockKind::Heading;
        if (NamedAny(node, {"li", "dt", "dd"})) return BlockKind::Item;
        if (NamedAny(node, {"tr"})) return BlockKind::Line;
        if (NamedAny(node,
                     {"p",    "div",   "section",  "article", "header", "footer",     "main",
                      "nav",  "aside", "ul",       "ol",      "dl",     "table",      "blockquote",
                      "pre",  "form",  "hr",       "address", "figure", "figcaption", "fieldset",
                      "body", "html",  "noscript", "center"}))
            return BlockKind::Paragraph;
        return BlockKind::None;
    }

    static std::string TextOf(const xmlNode* node) {
        std::unique_ptr<xmlChar, XmlFree> text(xmlNodeGetContent(node));
        return text ? Collapsed(reinterpret_cast<const char*>(text.get())) : std::string();
    }

    // Runs with the same link are joined, so a block gains a new run only where the link changes.
    void Add(const char* raw, const std::string& link) {
        std::string text = Collapsed(raw);
        if (text.empty()) return;
        // A space never starts a block nor follows another.
        bool atStart = m_block.runs.empty();
        bool afterSpace =
            !atStart && !m_block.runs.back().text.empty() && m_block.runs.back().text.back() == ' ';
        if (text[0] == ' ' && (atStart || afterSpace)) text.erase(0, 1);
        if (text.empty()) return;
        if (!m_block.runs.empty() && m_block.runs.back().link == link) {
            m_block.runs.back().text += text;
        } else {
            m_block.runs.push_back({text, link});
        }
    }

    // Ends the block being gathered; the next one is of `next` kind. Between blocks nothing was
    // gathered for, the more particular kind wins (a paragraph inside a list item stays an item).
    void Break(BlockKind next) {
        while (!m_block.runs.empty()) {
            std::string& last = m_block.runs.back().text;
            while (!last.empty() && last.back() == ' ') last.pop_back();
            if (!last.empty()) break;
            m_block.runs.pop_back();
        }
        if (!m_block.runs.empty()) {
            m_block.heading = m_kind == BlockKind::Heading;
            m_block.item = m_kind == BlockKind::Item;
            m_block.continues = m_kind == BlockKind::Line || m_kind == BlockKind::Item;
            m_page.blocks.push_back(std::move(m_block));
            m_block = PageBlock();
            m_kind = next;
        } else if (next != BlockKind::Paragraph || m_kind == BlockKind::Line) {
            m_kind = next;
        }
    }

    std::string m_base;
    PageText m_page;
    PageBlock m_block;
    BlockKind m_kind = BlockKind::Paragraph;
};

}  // namespace

PageText ReadHtmlPage(const std::string& bytes, const std::string& charset,
                      const std::string& baseAddress) {
    PrepareParser();
    if (bytes.empty()) return {};
    // RECOVER keeps what a broken page holds instead of failing, NOERROR and NOWARNING stop the
    // reports, and NONET keeps the parser from fetching anything over the network.
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                  HTML_PARSE_NONET | HTML_PARSE_COMPACT;
    std::unique_ptr<xmlDoc, XmlFree> doc(
        htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr,
                       charset.empty() ? nullptr : charset.c_str(), options));
    if (!doc) return {};
    Collector collector(baseAddress);
    collector.Walk(xmlDocGetRootElement(doc.get()), "", 0);
    return collector.Finish();
}

PageText ReadPlainPage(const std::string& bytes) {
    PageText page;
    size_t from = 0;
    // `<=` also visits the piece after the last newline, which is empty and dropped when the bytes
    // end in '\n'. A '\r' before the newline is blank to Collapsed, so "a\r\n\nb" gives the blocks
    // "a" and "b": blank lines leave no block.
    while (from <= bytes.size()) {
        size_t end = bytes.find('\n', from);
        if (end == std::string::npos) end = bytes.size();
        std::string line = Trim(Collapsed(bytes.substr(from, end - from).c_str()));
        if (!line.empty()) {
            PageBlock block;
            block.runs.push_back({line, ""});
            block.continues = true;
            page.blocks.push_back(std::move(block));
        }
        from = end + 1;
    }
    return page;
}

}  // namespace LarkTerm
