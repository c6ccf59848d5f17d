// The HTML export's page templates and index pages from hostile bytes: five templates read from
// the template folder beside the program (UTF-8 with its mark, UTF-16LE with its mark, else
// CP932), filled with the board's name, folder and size and written into the export folder; an
// exported page found in that folder read back by the index (title, description) and the index
// pages written.
//
// Input: parts separated by the two bytes F5 F5: the templates loaddata.html, savedata.html,
// image0.html, image1.html and applet.html, the board's name, and an exported page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "export/HtmlIndex.h"
#include "model/Obj.h"
#include "model/PFile.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static const fs::path dir = [] {
        const fs::path d = fs::path(FuzzFile(nullptr, 0, "")).parent_path();
        fs::create_directories(d / "program" / "html_template");
        SetRunningProgramPath((d / "program" / "pictavo").string());
        return d;
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = input.find("\xF5\xF5", start);
        parts.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    parts.resize(7);
    const char* const names[] = {"loaddata.html", "savedata.html", "image0.html", "image1.html", "applet.html"};
    for (int k = 0; k < 5; ++k) WriteFile(dir / "program" / "html_template" / names[k], parts[size_t(k)]);

    const fs::path out = dir / "export";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out / "page_");
    auto root = std::make_unique<TObj>(nullptr, parts[5], okDraw);
    root->Width = int32_t(size);
    root->Height = int32_t(parts[6].size());
    ApplyHtmlTemplates(out.string(), "page.html", root.get());

    WriteFile(out / "page.html", parts[6]);
    WriteFile(out / "page_" / "00.jpg", "");
    for (const THtmlIndexEntry& e : CollectHtmlExports(out.string())) (void)HtmlToText(e.Title);
    THtmlIndexOptions o;
    o.Choice = int(size % 3);
    o.Descriptions = true;
    o.Title = parts[5];
    WriteHtmlIndex(o, out.string());
    return 0;
}
