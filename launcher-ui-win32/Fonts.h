// The window's fonts: the two font files stored as resources, registered for this process from
// memory (never removed), and the three fonts the controls are drawn with.
#pragma once

#include <windows.h>

#include "CommandSink.h"

namespace LarkWin {

// The face of font resource 2003 (the fields' font). "Comic Sans MS" is a system font of
// Windows that cannot ship with the library; Comic Neue, a free face of the same hand, stands in.
constexpr const wchar_t* kFieldFace = L"Comic Neue";
constexpr const wchar_t* kFancyFace = L"Lark Fancy";

// Registers both font resources once per process; a font that fails is logged ("Error") and the
// system's font is used in its place. Answers the number registered.
int RegisterFontResources(LarkUi::CommandSink& commands);

struct DialogFonts {
    HFONT button = nullptr;  // "Lark Fancy", 20 pixels, normal
    HFONT field = nullptr;   // the field face, 20 pixels, bold
    HFONT label = nullptr;   // the field face, 18 pixels, bold

    DialogFonts();
    ~DialogFonts();
    DialogFonts(const DialogFonts&) = delete;
    DialogFonts& operator=(const DialogFonts&) = delete;
};

}  // namespace LarkWin
