#include "optical_flow/flow_presets.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "optical_flow/flow_planes.h"
#include "optical_flow/patch_search.h"
#include "optical_flow/plane_passes.h"
#include "optical_flow/variational_refinement.h"

namespace zk::optical_flow {

namespace {

// Both frames' grey pictures at the flow's size (level 0) and halved level
// by level; level k's pixel x stands for level 0's pixels 2^k x to
// 2^k (x + 1) - 1.
struct Pyramids {
  std::vector<Plane> first, second;
};

Pyramids BuildPyramids(const FastFlowCall &call, int32_t levels, FlowArena &arena) {
  Pyramids pyramids;
  // The frames' rows at the flow's width, then the rows of the halving.
  const Plane scratch[2] = {
      arena.TakePlane(call.flow_width, std::max(call.src_height, call.flow_height)),
      call.src_width == call.flow_width && call.src_height == call.flow_height
          ? Plane{}
          : arena.TakePlane(call.flow_width, call.src_height)};
  Plane level[2] = {arena.TakePlane(call.flow_width, call.flow_height),
                    arena.TakePlane(call.flow_width, call.flow_height)};
  const uint8_t *const frames[2] = {call.image1, call.image2};
  GreyPictures(frames, call.src_width, call.src_height, level, scratch);
  pyramids.first.push_back(level[0]);
  pyramids.second.push_back(level[1]);
  for (int32_t k = 1; k < levels; ++k) {
    const Plane finer[2] = {level[0], level[1]};
    const int32_t w = HalfExtent(finer[0].width), h = HalfExtent(finer[0].height);
    level[0] = arena.TakePlane(w, h);
    level[1] = arena.TakePlane(w, h);
    HalvePlanes(finer, level, ViewPlane(scratch[0].data, finer[0].width, h));
    pyramids.first.push_back(level[0]);
    pyramids.second.push_back(level[1]);
  }
  return pyramids;
}

struct Field {
  Plane u, v;
};

// A field for each of levels 0 to top, each of its level's size.
std::vector<Field> TakeFields(const Pyramids &pyramids, int32_t top, FlowArena &arena) {
  std::vector<Field> fields;
  for (int32_t k = 0; k <= top; ++k) {
    const Plane &level = pyramids.first[k];
    fields.push_back(
        {arena.TakePlane(level.width, level.height), arena.TakePlane(level.width, level.height)});
  }
  return fields;
}

// The pyramid level a start from a given field begins on: the field,
// averaged down, is the first estimate there, and the coarser levels are
// skipped.
constexpr int32_t kWarmLevel = 2;

// The first estimate of the top level solved: the call's starting field or
// zero.
void StartField(const FastFlowCall &call, int32_t level, const Field &field) {
  if (call.initial_flow != nullptr) {
    ReadColumnMajor(call.initial_flow, call.flow_width, call.flow_height, 1 << level, field.u,
                    field.v);
    return;
  }
  ForPlaneRows(field.u.height, field.u.width, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      std::fill_n(field.u.Row(y), field.u.width, 0.0f);
      std::fill_n(field.v.Row(y), field.v.width, 0.0f);
    }
  });
}

// The refinement of the presets: smoothness 20, brightness 5 and its
// gradient 10 (each of the data terms normalised by the gradient's size, in
// grey levels of 0 to 255), smoothness epsilon 0.01 (sharp edges, yet the
// weights of a flat field stay moderate, so that the relaxation moves it).
RefinementSettings Refinement(int32_t fixed_points, int32_t sweeps) {
  RefinementSettings r;
  r.fixed_points = fixed_points;
  r.sweeps = sweeps;
  return r;
}

// ---- ZK_FLOW_QUALITY: the variational solver coarse to fine ----

// Levels down to about 8 columns; each refined with 5 weight updates of 30
// half-sweep pairs.
constexpr int32_t kQualityMinWidth = 8;

int32_t QualityLevels(int32_t width, int32_t height) {
  int32_t levels = 1;
  while (HalfExtent(width) >= kQualityMinWidth && height > 1) {
    width = HalfExtent(width);
    height = HalfExtent(height);
    ++levels;
  }
  return levels;
}

// Levels of up to this many pixels are small enough to linearise several
// times: the coarsest levels take up the largest motions.
constexpr int64_t kSmallLevel = 4096;
constexpr int32_t kSmallLevelWarps = 3;

// A smoothness of 14 (instead of 20): small objects that move far from
// their surroundings keep their own motion.
constexpr float kQualityAlpha = 14;

bool SolveQuality(const FastFlowCall &call, FlowArena &arena, float *out) {
  RefinementSettings refinement = Refinement(5, 30);
  refinement.alpha = kQualityAlpha;
  const int32_t levels = QualityLevels(call.flow_width, call.flow_height);
  const Pyramids pyramids = BuildPyramids(call, levels, arena);
  const int32_t top = call.initial_flow != nullptr ? std::min(kWarmLevel, levels - 1) : levels - 1;
  const std::vector<Field> fields = TakeFields(pyramids, top, arena);
  RefinementWork work(arena, call.flow_width, call.flow_height);
  for (int32_t k = top; k >= 0; --k) {
    const Plane &i0 = pyramids.first[k], &i1 = pyramids.second[k];
    if (call.hook != nullptr && !call.hook->OnLevel(k, top + 1, i0.width, i0.height)) return false;
    if (k < top)
      DoubleFlow(fields[k + 1].u, fields[k + 1].v, fields[k].u, fields[k].v);
    else
      StartField(call, k, fields[k]);
    refinement.warps =
        static_cast<int64_t>(i0.width) * i0.height <= kSmallLevel ? kSmallLevelWarps : 1;
    work.Refine(i0, i1, fields[k].u, fields[k].v, refinement);
  }
  WriteColumnMajor(fields[0].u, fields[0].v, out);
  return true;
}

// ---- ZK_FLOW_FAST and ZK_FLOW_ULTRAFAST: dense inverse search ----

struct SearchPreset {
  int32_t finest_search;  // the finest level searched (and every coarser one)
  PatchSettings patches;
  RefinementSettings searched;  // after the search on the finest level searched
  // Whether the level below it is refined too (on softened pictures: the
  // finest detail, which bilinear sampling renders worst, blurred away).
  bool finer;
  RefinementSettings below;
};

// FAST searches down to half the flow's size with patches 4 pixels apart,
// refines there, and refines the flow's own size; ULTRAFAST searches down
// to a quarter with patches 6 apart and refines that level on brightness
// alone.
SearchPreset Fast() {
  SearchPreset p{1, PatchSettings(), Refinement(2, 5), true, Refinement(2, 5)};
  p.patches.stride = 4;
  return p;
}

SearchPreset Ultrafast() {
  SearchPreset p{2, PatchSettings(), Refinement(1, 5), false, RefinementSettings()};
  p.patches.stride = 6;
  p.searched.gamma = 0;
  p.searched.delta = 10;
  return p;
}

// The coarsest level searched: patches still fit a few times across it.
int32_t CoarsestSearchLevel(int32_t width, int32_t height) {
  const double longest = std::max(width, height), shortest = std::min(width, height);
  const int32_t by_longest =
      static_cast<int32_t>(std::floor(std::log2(longest / (4.0 * kPatchSize)) + 0.5));
  const int32_t by_shortest = static_cast<int32_t>(std::floor(std::log2(shortest / kPatchSize)));
  return std::max(0, std::min(by_longest, by_shortest));
}

// The finest level searched keeps at least this many columns (a small flow
// is searched nearer its own size).
constexpr int32_t kFinestSearchWidth = 160;

bool SolveSearch(const FastFlowCall &call, const SearchPreset &preset, FlowArena &arena,
                 float *out) {
  const int32_t coarsest = CoarsestSearchLevel(call.flow_width, call.flow_height);
  int32_t finest = std::min(preset.finest_search, coarsest);
  while (finest > 0 && (call.flow_width >> finest) < kFinestSearchWidth) --finest;
  const int32_t last = preset.finer && finest > 0 ? finest - 1 : finest;
  const Pyramids pyramids = BuildPyramids(call, coarsest + 1, arena);
  const int32_t top =
      call.initial_flow != nullptr ? std::max(finest, std::min(kWarmLevel, coarsest)) : coarsest;
  const std::vector<Field> fields = TakeFields(pyramids, top, arena);
  const Plane &largest = pyramids.first[last];
  const Plane gradients[2] = {arena.TakePlane(largest.width, largest.height),
                              arena.TakePlane(largest.width, largest.height)};
  PatchSearchWork search(arena, largest.width, largest.height, preset.patches.stride);
  RefinementWork work(arena, largest.width, largest.height);
  for (int32_t k = top; k >= last; --k) {
    const Plane &i0 = pyramids.first[k], &i1 = pyramids.second[k];
    const Field &field = fields[k];
    if (call.hook != nullptr && !call.hook->OnLevel(k - last, top - last + 1, i0.width, i0.height))
      return false;
    if (k < top)
      DoubleFlow(fields[k + 1].u, fields[k + 1].v, field.u, field.v);
    else
      StartField(call, k, field);
    if (k >= finest) {
      const Derivatives level{ViewPlane(gradients[0].data, i0.width, i0.height),
                              ViewPlane(gradients[1].data, i0.width, i0.height),
                              {},
                              {},
                              {}};
      Differentiate(i0, level);
      search.Search(i0, i1, level.dx, level.dy, field.u, field.v, preset.patches);
      if (k == finest) work.Refine(i0, i1, field.u, field.v, preset.searched);
    } else {
      const Plane in[2] = {i0, i1};
      const Plane soft[2] = {arena.TakePlane(i0.width, i0.height),
                             arena.TakePlane(i0.width, i0.height)};
      const Plane scratch[2] = {arena.TakePlane(i0.width, i0.height),
                                arena.TakePlane(i0.width, i0.height)};
      SoftenPlanes(in, soft, scratch);
      work.Refine(soft[0], soft[1], field.u, field.v, preset.below);
    }
  }
  // Doubled level by level to the flow's size, the last time on the way out.
  for (int32_t k = last; k > 1; --k)
    DoubleFlow(fields[k].u, fields[k].v, fields[k - 1].u, fields[k - 1].v);
  if (last == 0)
    WriteColumnMajor(fields[0].u, fields[0].v, out);
  else
    WriteDoubledColumnMajor(fields[1].u, fields[1].v, call.flow_width, call.flow_height, out);
  return true;
}

}  // namespace

bool ComputeFastFlow(const FastFlowCall &call, float *out) {
  ArenaLease arena;
  switch (call.preset) {
    case FastPreset::kQuality:
      return SolveQuality(call, *arena, out);
    case FastPreset::kFast:
      return SolveSearch(call, Fast(), *arena, out);
    case FastPreset::kUltrafast:
      return SolveSearch(call, Ultrafast(), *arena, out);
  }
  return false;
}

}  // namespace zk::optical_flow
