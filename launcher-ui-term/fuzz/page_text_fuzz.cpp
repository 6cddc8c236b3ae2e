// A page as a server may send it, read and laid out for the terminal. Input: the page's bytes,
// read as HTML (and as plain text). What is printed must hold no control character but the OSC 8
// hyperlinks the layout itself writes, and no line may be wider than the terminal.
#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "PageLayout.h"
#include "PageText.h"

namespace {

constexpr size_t kWidth = 40;

// `line` without the hyperlinks' own escape sequences; false when another control is left.
bool Clean(const std::string& line, std::string& text) {
    text.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 5, "\033]8;;") == 0) {
            size_t end = line.find("\033\\", i + 5);
            if (end == std::string::npos) return false;
            i = end + 1;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(line[i + 1]) < 0xA0)
            return false;
        text += line[i];
    }
    return true;
}

size_t Characters(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

void Check(const LarkTerm::PageText& page) {
    for (bool links : {false, true}) {
        for (const std::string& line : LarkTerm::PageLines(page, kWidth, links)) {
            std::string text;
            if (!Clean(line, text) || Characters(text) > kWidth) std::abort();
            if (!links && text.size() != line.size()) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    Check(LarkTerm::ReadHtmlPage(input, "", "http://127.0.0.1/base/page.html"));
    Check(LarkTerm::ReadHtmlPage(input, "windows-1252", ""));
    Check(LarkTerm::ReadPlainPage(input));
    return 0;
}

std::vector<std::string> HyFuzzSeeds() {
    return {
        "<html><head><title>News</title><script>x()</script></head><body><p>Hello <a "
        "href=\"/more\">more</a></p><ul><li>one</li></ul></body></html>",
        "<p>\033]0;owned\007\033[2J&#27;[31m&#155;red</p>",
        "<meta charset=\"koi8-r\"><p>\xf0\xd2\xc9\xd7\xc5\xd4</p>",
        "<a href=\"http://h/?jsessionid=abc&message=x\">link</a>"};
}
