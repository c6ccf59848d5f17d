// The command line from outside: the document and settings-file scan, the run-time switch words
// and the page list of "/L". None may crash, hang or take the line for more than it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/CmdLine.h"
#include "shell/Startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    ParseCommandLine(line, "/nonexistent/pictavo");
    for (const std::string& word : RunSwitchWords(line)) {
        // Every switch word begins with "/" and holds no second one.
        if (word.size() < 2 || word[0] != '/' || !IsSwitchWord(word)) std::abort();
        ParsePageList(word.substr(2), 1 + int(size % 50));
    }
    // The same bytes as an argument vector split at NUL bytes, and back to one line.
    std::vector<std::string> args(1, "pictavo");
    for (size_t at = 0; at <= size;) {
        size_t end = at;
        while (end < size && data[end] != 0) ++end;
        args.emplace_back(line, at, end - at);
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    ParseCommandLine(CommandLineFromArgs(int(argv.size()), argv.data()), "/nonexistent/pictavo");
    return 0;
}
