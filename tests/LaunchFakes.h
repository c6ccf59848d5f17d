// Test doubles for opening files: a launcher that records each request (file, then its
// arguments one by one) instead of starting anything, and a dialog host that answers message
// boxes from a list (No when it runs out) and keeps their texts.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "model/MsgBox.h"
#include "model/Host.h"

inline std::mutex gLaunchMutex;
inline std::vector<std::vector<std::string>> gLaunched;

// For SetLaunchArgsHandler.
inline std::string FakeLaunch(const std::string& program, const std::vector<std::string>& args) {
    std::lock_guard<std::mutex> lock(gLaunchMutex);
    std::vector<std::string> call{program};
    call.insert(call.end(), args.begin(), args.end());
    gLaunched.push_back(call);
    return {};
}

class AnsweringHost : public TDialogHost {
  public:
    std::vector<int> answers;
    std::vector<std::string> texts;
    int ShowMessage(const TMessageDlgRequest& r) override {
        texts.push_back(r.text);
        if (answers.empty()) return mrNo;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};
