// KindIcon: drawing a kind's state icon over the whole rectangle of its part.
#pragma once

struct TKindDrawArgs;
class TImg;

// Draws icon (centred on its own (0, 0) when centred, else covering (0, 0) to its size) through
// the draw call's transform, stretched so that it covers the part's rectangle of partWidth x
// partHeight.
void DrawKindIconStretched(const TKindDrawArgs& args, const TImg& icon, int partWidth, int partHeight, bool centred);
