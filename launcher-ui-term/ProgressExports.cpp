// The terminal front-end's exports for the download's figures beside the percentages: they go
// to the progress view of the open window (nothing while none is open, or from another thread).
#include "ProgressView.h"
#include "WindowLibraryExports.h"

#ifdef _WIN32
#define UI_EXPORT __declspec(dllexport)
#else
#define UI_EXPORT __attribute__((visibility("default")))
#endif

UI_EXPORT void IFnReportByteProgress(const ByteProgress& progress) {
    if (auto* view = LarkTerm::ProgressView::Active()) view->SetBytes(progress);
}
