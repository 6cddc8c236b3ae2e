/*
 * Runs the terminal front-end's modal loop. Each pass first re-shows the prompt if needed, then
 * reads the file-scope wait source. Without a source, a pass polls the input and ticks every time.
 * With a source, a pass sleeps on the input and the source's descriptor until one is ready or the
 * earlier of the source's timeout and the dialog's due work comes. It ticks only when a line was
 * typed, the source is ready or the source's time has come.
 */
#include "TermLoop.h"

#include "Console.h"
#include "OsTime.h"

namespace LarkTerm {

namespace {

// Shared by every TermLoop and copied at each pass, so a Tick that replaces it takes effect on the
// next pass.
TickWaitSource g_source;

// A source with neither a descriptor (>= 0) nor a timeout callback is treated as none, so the
// plain ticking pass runs.
bool HasSource(const TickWaitSource& source) {
    return source.descriptor >= 0 || source.timeoutMs != nullptr;
}

}  // namespace

void TermLoop::SetWaitSource(const TickWaitSource& source) { g_source = source; }

TickWaitSource TermLoop::WaitSource() { return g_source; }

bool TermLoop::HandleInput() {
    std::string line;
    // ReadSome hands over at most one line, so each pass handles one line or the input's end.
    switch (m_input.ReadSome(line)) {
        case LineReader::RR_Line:
            m_dialog.OnLine(line);
            return true;
        case LineReader::RR_End:
            m_dialog.OnInputEnd();
            return true;
        case LineReader::RR_NoLine:
            break;
    }
    return false;
}

void TermLoop::Run() {
    while (!m_dialog.QuitPosted()) {
        m_dialog.ShowPromptIfNeeded();
        TickWaitSource source = g_source;
        if (HasSource(source)) {
            PassWithSource(source);
        } else {
            Pass();
        }
    }
}

void TermLoop::Pass() {
    // Once input has ended or is paused, -1 drops it from the wait and the pass sleeps
    // kClosedInputPauseMs instead of returning at once.
    bool open = !m_input.Ended() && !m_dialog.InputPaused();
    bool inputReady = false, unused = false;
    Console::WaitForInput(open ? m_input.Descriptor() : -1, -1, open ? 0 : kClosedInputPauseMs,
                          inputReady, unused);
    if (inputReady) HandleInput();
    // The line just handled may have posted quit; no Tick is sent after that.
    if (!m_dialog.QuitPosted()) m_tick();
    m_dialog.DoDueWork();
}

void TermLoop::PassWithSource(const TickWaitSource& source) {
    int sourceTimeout = source.timeoutMs ? source.timeoutMs(source.context) : -1;
    // The loop also wakes for a held-back redraw of the bars and for a page being fetched.
    int redraw = m_dialog.DueInMs();
    // The earlier of the two, ignoring -1: redraw 30 and source 100 give 30; redraw -1 and source
    // 100 give 100; redraw 30 and source -1 give 30.
    int timeout =
        redraw >= 0 && (sourceTimeout < 0 || redraw < sourceTimeout) ? redraw : sourceTimeout;
    bool inputReady = false, sourceReady = false;
    uint64_t start = HY_OS::GetMonotonicMs();
    Console::WaitResult ready =
        Console::WaitForInput(m_input.Ended() || m_dialog.InputPaused() ? -1 : m_input.Descriptor(),
                              source.descriptor, timeout, inputReady, sourceReady);
    if (ready == Console::WR_Interrupted) {
        // A signal: ask the source again on the next pass.
        return;
    }
    // The short-circuit reads only when the wait reported the input ready.
    bool typed = inputReady && HandleInput();
    if (m_dialog.QuitPosted()) return;
    m_dialog.DoDueWork();
    uint64_t elapsed = HY_OS::GetMonotonicMs() - start;
    // With a source timeout of 50 and a redraw due in 20, the wait times out at 20. The timeout
    // differs from the source's, and 20 < 50, so no Tick is sent; the next pass asks the source
    // again.
    bool due = sourceTimeout >= 0 && ((ready == Console::WR_TimedOut && timeout == sourceTimeout) ||
                                      elapsed >= static_cast<uint64_t>(sourceTimeout));
    if (typed || sourceReady || due) m_tick();
}

}  // namespace LarkTerm
