/*
 * Registers the two font files embedded as "BINARY" resources into this process's private font
 * table, and creates the three HFONTs the dialog's controls are drawn with. RegisterFontResources
 * caches its count in a function-local static, so only the first call tries to register; later
 * calls return that count. It has to run before a DialogFonts is built, or GDI maps the requested
 * faces onto some installed font instead.
 */
#include "Fonts.h"

#include "Module.h"
#include "ResourceIds.h"

namespace LarkWin {

namespace {

// True only when the resource exists, has a nonzero size, and AddFontMemResourceEx reports at
// least one font; the returned handle is dropped, so the fonts stay registered until the process
// ends.
bool RegisterOne(int id) {
    HRSRC found = FindResourceW(Module(), MAKEINTRESOURCEW(id), L"BINARY");
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(Module(), found);
    void* data = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(Module(), found);
    if (data == nullptr || size == 0) return false;
    DWORD fonts = 0;
    return AddFontMemResourceEx(data, size, nullptr, &fonts) != nullptr && fonts > 0;
}

HFONT MakeFont(const wchar_t* face, int height, int weight) {
    // A negative height asks GDI for the character height in logical units, leaving out internal
    // leading.
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

int RegisterFontResources(LarkUi::CommandSink& commands) {
    // -1 means registration has not run yet; the count is set to 0 before the loop.
    static int registered = -1;
    if (registered >= 0) return registered;
    registered = 0;
    for (int id : {IDF_LARK_FANCY, IDF_FIELD_FONT}) {
        if (RegisterOne(id)) {
            ++registered;
        } else {
            commands.LogToLauncher("Error",
                                   "Font resource %d could not be registered (error %lu); the "
                                   "system's font is used",
                                   id, static_cast<unsigned long>(GetLastError()));
        }
    }
    return registered;
}

DialogFonts::DialogFonts()
    : button(MakeFont(kFancyFace, 20, FW_NORMAL)),
      field(MakeFont(kFieldFace, 20, FW_BOLD)),
      label(MakeFont(kFieldFace, 18, FW_BOLD)) {}

DialogFonts::~DialogFonts() {
    for (HFONT font : {button, field, label})
        if (font) DeleteObject(font);
}

}  // namespace LarkWin
