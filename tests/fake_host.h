/*
 * Stands in for the host window in tests. Each output call is appended to a public field, and
 * questions, file dialogs and the clipboard are answered from fields the test fills beforehand. A
 * test pushes scripted answers onto the queues, runs the logic, then inspects the recorded vectors
 * and counters. Queues are consumed front first, one entry per call.
 */
#pragma once

#include <deque>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "support/host.h"

// Records what the logic shows and answers questions and dialogs from a script.
class FakeHost : public Host {
public:
    // One SendWindowMessage call, kept with its arguments in call order in sent.
    struct Sent {
        uint32_t window;
        int32_t message;
        intptr_t first, second;
    };
    std::vector<std::string> errors, infos, questions, captions;
    std::deque<int> answers;  // Yes when it runs out
    std::vector<Sent> sent;
    std::deque<std::optional<std::string>> dialogAnswers;  // cancel when it runs out
    std::vector<FileDialogSetup> openDialogs, saveDialogs;
    int newViews = 0;
    int commandStateUpdates = 0;
    int modeCheckUpdates = 0;
    std::vector<std::string> plainMessages;
    std::vector<Rect> changedAreas;
    std::string status;
    std::string scaleText;
    PointerShape viewPointer = PointerShape::Arrow;
    std::vector<PointerShape> screenPointers;  // a stack: set pushes, restore pops
    Point scroll{0, 0};
    // Reported by ClientSize; the default is large, and tests can set a smaller one.
    Point client{10000, 10000};
    std::optional<Bitmap> clipboard;
    ColourProfile displayProfile;
    std::map<std::string, bool> enabled;

    void ShowErrorMessage(const std::string& text) override { errors.push_back(text); }
    void ShowInfoMessage(const std::string& text) override { infos.push_back(text); }
    int AskYesNo(const std::string& text) override {
        questions.push_back(text);
        // With no scripted answer left, the call returns 6 and still records the question.
        if (answers.empty()) return 6;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                           intptr_t second) override {
        sent.push_back({window, message, first, second});
    }
    std::optional<std::string> ShowOpenDialog(const FileDialogSetup& setup) override {
        openDialogs.push_back(setup);
        return NextDialogAnswer();
    }
    std::optional<std::string> ShowSaveDialog(const FileDialogSetup& setup) override {
        saveDialogs.push_back(setup);
        return NextDialogAnswer();
    }
    void ShowPlainMessage(const std::string& text) override { plainMessages.push_back(text); }
    void SetCaption(const std::string& caption) override { captions.push_back(caption); }
    bool newViewFails = false;  // the window runs out of memory making a view
    Point viewSize{0, 0};  // what the view widget was last given
    void ShowNewView(int width, int height) override {
        // Throwing before the counter and size update leaves newViews and viewSize as they were,
        // so a test can check that a failed view left no trace here.
        if (newViewFails) throw std::bad_alloc();
        ++newViews;
        viewSize = Point{width, height};
    }
    // Changes viewSize without counting a new view, so tests can tell a resize from a fresh view.
    void ResizeView(int width, int height) override { viewSize = Point{width, height}; }
    void ViewChanged(const Rect& area) override { changedAreas.push_back(area); }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetScaleText(const std::string& text) override { scaleText = text; }
    void SetViewPointer(PointerShape shape) override { viewPointer = shape; }
    void SetScreenPointer(PointerShape shape) override { screenPointers.push_back(shape); }
    // A restore with nothing pushed is ignored rather than popping an empty vector.
    void RestoreScreenPointer() override {
        if (!screenPointers.empty()) screenPointers.pop_back();
    }
    Point ScrollPosition() override { return scroll; }
    void SetScrollPosition(const Point& p) override { scroll = p; }
    Point ClientSize() override { return client; }
    ColourProfile DisplayProfile() override { return displayProfile; }
    bool ClipboardHasBitmap() override { return clipboard.has_value(); }
    std::optional<Bitmap> ClipboardBitmap() override { return clipboard; }
    void SetClipboardBitmap(const Bitmap& bitmap) override { clipboard = bitmap; }
    bool WindowEnabled() override { return true; }
    // Replaces the whole map on each call, so enabled shows only the latest state, and counts the
    // calls.
    void ApplyCommandState(const std::map<std::string, bool>& on) override {
        ++commandStateUpdates;
        enabled = on;
    }
    void ShowModeChecks() override { ++modeCheckUpdates; }

private:
    // Open and save dialogs share this one queue, so answers are used in call order whatever the
    // dialog kind. A queued nullopt is a cancel, just like an empty queue.
    std::optional<std::string> NextDialogAnswer() {
        if (dialogAnswers.empty()) return std::nullopt;
        auto a = dialogAnswers.front();
        dialogAnswers.pop_front();
        return a;
    }
};
