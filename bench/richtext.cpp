// Reading and writing 1 MB of RTF through the rich-text engine: Japanese text in CP932 bytes,
// Latin text, \u characters and a change of font, size, colour or style every few words, a
// paragraph every line (the shapes documents and word processors store). The target is under
// 50 ms for each direction between RTF and the engine's own form (TRichDoc); the conversions
// to and from QTextDocument, which editors need, are timed beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QTextDocument>

#include "parts/richtext/RichText.h"

namespace {

std::string MakeRtf(size_t bytes) {
    std::string s =
        "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1041{\\fonttbl{\\f0\\fnil\\fcharset128 "
        "\\'82\\'6c\\'82\\'72 \\'83\\'53\\'83\\'56\\'83\\'62\\'83\\'4e;}{\\f1\\fnil\\fcharset0 Arial;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n\\viewkind4\\uc1";
    const char* pieces[] = {
        "\\f0\\fs40\\cf1 \\'82\\'a0\\'82\\'a2\\'82\\'a4\\'8a\\'bf\\'8e\\'9a ",
        "\\f1\\fs24\\cf0\\b bold words\\b0  and plain text, ",
        "\\i italic\\i0 \\ul under\\ulnone  \\u-10179?\\u-8704? ",
        "\\f0\\fs32\\cf2 \\'83\\'4a\\'83\\'5e\\'83\\'4a\\'83\\'69 ",
    };
    int k = 0;
    while (s.size() < bytes) {
        s += "\\pard";
        if (k % 3 == 1) s += "\\qc";
        for (int n = 0; n < 3; ++n) s += pieces[(k + n) % 4];
        s += "\\par\r\n";
        ++k;
    }
    s += "}";
    return s;
}

const std::string& Source() {
    static const std::string rtf = MakeRtf(1 << 20);
    return rtf;
}

void ReadOneMegabyte(benchmark::State& state) {
    for (auto _ : state) {
        TRichDoc doc;
        ReadRtf(Source(), doc);
        benchmark::DoNotOptimize(doc.Text.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Source().size()));
}
BENCHMARK(ReadOneMegabyte)->Unit(benchmark::kMillisecond);

void WriteOneMegabyte(benchmark::State& state) {
    TRichDoc doc;
    ReadRtf(Source(), doc);
    size_t written = 0;
    for (auto _ : state) {
        const std::string out = WriteRtf(doc);
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rtf_bytes"] = double(written);
    state.counters["characters"] = double(doc.Text.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
}
BENCHMARK(WriteOneMegabyte)->Unit(benchmark::kMillisecond);

void ToQTextDocument(benchmark::State& state) {
    TRichDoc rich;
    ReadRtf(Source(), rich);
    for (auto _ : state) {
        QTextDocument doc;
        ToTextDocument(rich, doc);
        benchmark::DoNotOptimize(doc.characterCount());
    }
}
BENCHMARK(ToQTextDocument)->Unit(benchmark::kMillisecond);

void FromQTextDocument(benchmark::State& state) {
    QTextDocument doc;
    ReadRtf(Source(), doc);
    for (auto _ : state) {
        TRichDoc rich;
        FromTextDocument(doc, rich);
        benchmark::DoNotOptimize(rich.Text.size());
    }
}
BENCHMARK(FromQTextDocument)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::printf("RTF source: %zu bytes; target: RTF read and write each under 50 ms\n", Source().size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
