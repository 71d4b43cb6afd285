#pragma once

#include <deque>
#include <string>
#include <vector>

#include "support/host.h"

// Records what the logic shows and answers questions from a script (Yes when it runs out).
class FakeHost : public Host {
public:
    struct Sent {
        uint32_t window;
        int32_t message;
        intptr_t first, second;
    };
    std::vector<std::string> errors, infos, questions;
    std::deque<int> answers;
    std::vector<Sent> sent;

    void ShowErrorMessage(const std::string& text) override { errors.push_back(text); }
    void ShowInfoMessage(const std::string& text) override { infos.push_back(text); }
    int AskYesNo(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return 6;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    void SendWindowMessage(uint32_t window, int32_t message, intptr_t first,
                           intptr_t second) override {
        sent.push_back({window, message, first, second});
    }
};
