/*
 * Builds the kind descriptor, imports a file as a new part, paints the part's icon and decides
 * what a page change does to playback. The caller supplies what differs between kinds: extra
 * flags, extension, loader, colours and spared pixels. No state is kept between calls; the
 * decisions read the part's PagePos, MagX and Settings.
 */
#include "model/MediaKind.h"

#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjTransformScale.h"
#include "model/PFile.h"

#include <algorithm>

TKindInfo MediaKindInfo(const char* name, int stillIcon, uint32_t flags, const char* ext, TKindImportFn import,
                        TKindColours colours) {
    TKindInfo info;
    info.Name = name;
    info.Icon = stillIcon;
    // The argument is only ORed in, so a kind can add flags but cannot drop a shared one.
    info.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfStopsWithRun | kfIconSize |
                 kfPagedPicture | flags;
    info.NewPart = TKindNewPart{64, "PLAY", 200, -1};
    info.ImportExts = {ext};
    info.Import = import;
    info.Colours = colours;
    return info;
}

TObj* ImportMediaPart(const TKindImport& file, uint8_t kind, const char* memo, TMediaLoadFn load) {
    auto* part = new TObj(nullptr, file.Name, kind);
    const std::string fault = load(part->KindData.get(), file.Path);
    // A part that failed to load is deleted before the box opens; fault is a separate string and
    // outlives it.
    if (!fault.empty()) {
        delete part;
        ShowErrorBox(fault);
        return nullptr;
    }
    part->Memo = memo;
    part->Settings.SetMouseMode(3);
    return part;
}

void DrawMediaIcon(const TKindDrawArgs& args, const TObj* part, int stillIcon, const TIconMask* spared) {
    if (!args.Target || !args.Transform || !part) return;
    TImg image(0, 0, 64, 64);
    if (image.IsEmpty()) return;
    image.Fill(0);
    Console().CopyIcon2x(part->PagePos >= 1.0 ? stillIcon + 1 : stillIcon, &image);
    if (image.IsEmpty()) return;
    if (part->Settings.DispAnim || part->Settings.LoopAnim)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (image.At(x, y) == 0xFFC6C6C6u && !(spared && ((*spared)[size_t(y)] >> x & 1u)))
                    image.At(x, y) = 0xFF00C6C6u;
    // The icon covers the part's rectangle: the part's frame scaled by 64 / width, 64 / height.
    const ObjTransform xf = ScaledLocal(*args.Transform, 64.0 / std::max(part->Width, 1), 64.0 / std::max(part->Height, 1));
    const TRect clip{args.Clip.Left, args.Clip.Top, args.Clip.Right, args.Clip.Bottom};
    // A 128 x 32 part gives scales 0.5 and 2.0, and the point 32, 32 is the middle of the 64 x 64
    // image.
    image.DrawTransformedTo(*args.Target, clip, xf, args.Opacity, 32.0, 32.0);
}

void ExcludeStreamFromExport(TPFile* store, const std::string& name) {
    if (!store) return;
    if (std::find(store->ExcludedNames.begin(), store->ExcludedNames.end(), name) == store->ExcludedNames.end())
        store->ExcludedNames.push_back(name);
}

// Any comparison with NaN is false, so the negated >= counts NaN as looping, which MagX < 0 would
// not.
bool MediaLoops(const TObj* part) { return !(part->MagX >= 0); }

TMediaPageTurn MediaPageTurn(const TObj* part) {
    constexpr uint8_t kInView = 0x10;
    // PagePos is fractional: 0.5 still counts as page 0.
    if (part->PagePos >= 1.0)
        return (part->Settings.SettingsFlags & kInView) ? TMediaPageTurn::Restart : TMediaPageTurn::Keep;
    if (!MediaLoops(part) && part->Settings.Playing) return TMediaPageTurn::Keep;
    return TMediaPageTurn::Stop;
}
