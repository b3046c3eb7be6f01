/*
 * Makes pictures with known motion and measures how far a computed flow is from it. KnownFlow and
 * CameraMove give motion by formula, and the render functions sample a WaveTexture at the place
 * each pixel came from, so the true flow is known; MakeMotionClip has ffmpeg draw its clips
 * instead. The error functions read flow buffers column by column, whereas pictures and the truth
 * in FlowPair run row by row. The last part builds random solver systems and compares results bit
 * for bit.
 */
#include "support/optical_flow_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "support/ffmpeg_cli.h"

namespace zk::test {

double KnownFlow::U(double x, double y) const {
  return u0 + swing_u * std::sin(2 * M_PI * (x / width + 0.3 * y / height));
}

double KnownFlow::V(double x, double y) const {
  return v0 + swing_v * std::cos(2 * M_PI * (0.4 * x / width + y / height));
}

// Finds the point q of the first picture that the flow carries to (x, y), so that q + flow(q) =
// (x, y). The flow at q is needed to find q, so a first guess with the flow at (x, y) is refined
// by iteration.
void KnownFlow::SourceOf(double x, double y, double *qx, double *qy) const {
  *qx = x - U(x, y);
  *qy = y - V(x, y);
  for (int i = 0; i < 30; ++i) {
    // Both new values come from the old pair before either is stored. The steps settle when the
    // flow changes slowly: a swing of 2 over a width of 128 has a slope of at most 2 * 2 pi / 128,
    // about 0.1.
    const double nx = x - U(*qx, *qy), ny = y - V(*qx, *qy);
    *qx = nx;
    *qy = ny;
  }
}

namespace {

struct Similarity {
  double scale, angle, tx, ty;
};

// Total movement from frame 0 to frame n; frame 0 is the identity. Zoom compounds, while a shift
// of 3 with acceleration 2 gives 6 + 4 = 10 at n = 2.
Similarity MoveAt(const CameraMove &move, int n) {
  return {std::pow(1 + move.zoom, n), move.turn * n, move.shift_x * n + 0.5 * move.accel_x * n * n,
          move.shift_y * n + 0.5 * move.accel_y * n * n};
}

}  // namespace

// Turns and scales about the picture's centre, then shifts. Pixel centres lie on whole numbers, so
// a width of 5 has its centre at 2.
void CameraMove::Place(int n, double qx, double qy, double *x, double *y) const {
  const Similarity a = MoveAt(*this, n);
  const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
  const double c = std::cos(a.angle) * a.scale, s = std::sin(a.angle) * a.scale;
  const double dx = qx - cx, dy = qy - cy;
  *x = cx + c * dx - s * dy + a.tx;
  *y = cy + s * dx + c * dy + a.ty;
}

// Undoes Place in reverse order: the shift comes off first, then the turn runs backwards and the
// scale is divided out. Change both together, or Flow no longer matches the frames RenderMoveFrame
// draws.
void CameraMove::TexturePoint(int n, double x, double y, double *qx, double *qy) const {
  const Similarity a = MoveAt(*this, n);
  const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
  const double c = std::cos(a.angle) / a.scale, s = std::sin(a.angle) / a.scale;
  const double dx = x - a.tx - cx, dy = y - a.ty - cy;
  *qx = cx + c * dx + s * dy;
  *qy = cy - s * dx + c * dy;
}

// Finds the texture point seen at (x, y) in frame n and places it again in frame n + 1. With only
// a shift of 3 and acceleration 2, n = 1 gives 10 - 4 = 6.
void CameraMove::Flow(int n, double x, double y, double *u, double *v) const {
  double qx, qy, nx, ny;
  TexturePoint(n, x, y, &qx, &qy);
  Place(n + 1, qx, qy, &nx, &ny);
  *u = nx - x;
  *v = ny - y;
}

std::vector<uint8_t> RenderMoveFrame(const WaveTexture &texture, const CameraMove &move, int n) {
  return RenderRgb(texture, move.width, move.height, [&](int x, int y, double *sx, double *sy) {
    move.TexturePoint(n, x, y, sx, sy);
  });
}

double MoveEndpointError(const float *buffer, const CameraMove &move, int n, int margin) {
  double sum = 0;
  int count = 0;
  for (int x = margin; x < move.width - margin; ++x) {
    for (int y = margin; y < move.height - margin; ++y) {
      // Two floats per pixel, column after column: with a height of 4, pixel (2, 1) starts at 2 *
      // (2 * 4 + 1) = 18.
      const size_t at = 2 * (static_cast<size_t>(x) * move.height + y);
      double u, v;
      move.Flow(n, x, y, &u, &v);
      sum += std::hypot(buffer[at] - u, buffer[at + 1] - v);
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

namespace {

// Sums of waves of many lengths and directions, so that nothing repeats
// within a picture and every pyramid level has texture.
const char kBackground[] =
    "geq=r='128+40*sin(0.31*X+0.13*Y)+35*sin(0.047*X-0.071*Y)+25*sin(0.17*X+0.29*Y)*sin(0.023*X)'"
    ":g='128+40*sin(0.21*X-0.33*Y)+35*cos(0.053*X+0.037*Y)+20*sin(0.61*X+0.11*Y)'"
    ":b='128+40*cos(0.5*X+0.4*Y)*sin(0.031*Y+0.019*X)+35*sin(0.13*X-0.08*Y)'";
const char kObject[] =
    "geq=r='150+90*sin(X/9+1)*cos(Y/7)':g='110+80*sin(X/5-Y/11)':b='90+70*cos(X/13+Y/6)'";

}  // namespace

std::string MotionClipGraph(MotionClip clip, int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  // The crop window moves right by 2 pixels a frame, so the background moves left by 2 while the
  // object moves right by 6. The double width gives the window room up to frame width / 2.
  if (clip == MotionClip::kPanWithObject) {
    return "nullsrc=s=" + std::to_string(2 * width) + "x" + h + ":r=50,format=rgb24," +
           kBackground + ",crop=" + w + ":" + h +
           ":x='2*n':y=0[background];nullsrc=s=" + std::to_string(PanObjectWidth(width)) + "x" +
           std::to_string(PanObjectHeight(height)) + ":r=50,format=rgb24," + kObject +
           "[object];[background][object]overlay=x='" + std::to_string(PanObjectLeft(0)) +
           "+6*n':y=" + std::to_string(PanObjectTop(height)) + ":shortest=1";
  }
  // Each frame turns by a further 0.012 radians and grows by 1.5% of the first size; eval=frame
  // makes scale follow n. Sizes are rounded down to even: 640 at n = 1 gives 649.6, then 648.
  return "nullsrc=s=" + std::to_string(2 * width) + "x" + std::to_string(2 * height) +
         ":r=50,format=rgb24," + kBackground +
         ",rotate=a='0.012*n':bilinear=1,scale=w='trunc(iw*(1+0.015*n)/2)*2':h='trunc(ih*(1+0.015*"
         "n)/2)*2':eval=frame,crop=" +
         w + ":" + h;
}

std::vector<std::vector<uint8_t>> MakeMotionClip(MotionClip clip, int width, int height,
                                                 int frames) {
  std::string output;
  std::vector<std::vector<uint8_t>> result;
  // The graph itself holds single quotes, so the shell gets it in double quotes.
  const std::string command = std::string(FfmpegCli()) +
                              " -hide_banner -loglevel error -nostdin -f lavfi -i \"" +
                              MotionClipGraph(clip, width, height) + "\" -frames:v " +
                              std::to_string(frames) + " -f rawvideo -pix_fmt rgb24 -";
  if (RunCommand(command, &output) != 0) return result;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  for (size_t at = 0; at + bytes <= output.size(); at += bytes)
    result.emplace_back(output.begin() + at, output.begin() + at + bytes);
  return result;
}

const WaveTexture &MultiScaleTexture() {
  static const WaveTexture texture = [] {
    WaveDraw draw;
    draw.seed = 2024;
    draw.count = 40;
    draw.shortest = 5;
    draw.longest = 300;
    draw.log_spaced = true;
    draw.amplitude = WaveDraw::Amplitude::kRootOfWavelength;
    std::vector<PlaneWave> waves = RandomWaves(draw);
    // Waves take 0, 1.7 and 3.4 in turn, so the colour channels are not copies of one another.
    for (size_t i = 0; i < waves.size(); ++i) waves[i].channel_phase = 1.7 * (i % 3);
    return WaveTexture(waves, 0.9);
  }();
  return texture;
}

const WaveTexture &FlowTexture() {
  // Channel c shifts the phases by multiples of 0.9 c, so the colour
  // channels differ.
  static const WaveTexture texture(
      {
          {0.31, 0.13, 0, 0.17, 0.9},
          {0.09, -0.27, 0, 0.13, 1.8},
          {0.53, 0.41, M_PI / 2, 0.11, -0.9},
          {0.21 * 0.7, -0.6, 0, 0.07, 0},
      },
      0.48);
  return texture;
}

std::vector<uint8_t> RenderFlowFrame(const WaveTexture &texture, int width, int height,
                                     const KnownFlow *flow) {
  return RenderRgb(texture, width, height, [flow](int x, int y, double *sx, double *sy) {
    if (flow != nullptr) flow->SourceOf(x, y, sx, sy);
  });
}

const char *FlowSceneName(FlowScene scene) {
  switch (scene) {
    case FlowScene::kSmooth:
      return "smooth";
    case FlowScene::kMovingSquare:
      return "square";
    case FlowScene::kLargeMotion:
      return "large";
    case FlowScene::kBrightness:
      return "brightness";
  }
  return "?";
}

namespace {

// Where the square of kMovingSquare lies in the first frame, and how far the
// square and the background move.
struct SquareScene {
  double left, top, side;
  double square_u = 4.5, square_v = 2.5;
  double background_u = -1.5, background_v = 1.0;
  // The square's texture is the same texture far away from the background's.
  double texture_x = 1531.0, texture_y = -977.0;

  // Members are set in the order of their declaration, side last, so left and top must work from
  // height / 3 and not from side. The division is whole: 160x90 gives side 30, left 65 and top 30.
  explicit SquareScene(int width, int height)
      : left(0.5 * (width - height / 3)), top(0.5 * (height - height / 3)), side(height / 3) {}

  // The share of pixel (x, y) (a unit square about its centre) that the
  // square covers when its left top corner is at (left, top).
  double Cover(double x, double y, double at_left, double at_top) const {
    // The length that two intervals share, 0 when they are apart. Pixel 10 spans 9.5 to 10.5, so a
    // square starting at 10.25 covers 0.25 of its width.
    auto overlap = [](double a, double b, double lo, double hi) {
      return std::max(0.0, std::min(b, hi) - std::max(a, lo));
    };
    return overlap(x - 0.5, x + 0.5, at_left, at_left + side) *
           overlap(y - 0.5, y + 0.5, at_top, at_top + side);
  }
};

std::vector<uint8_t> RenderSquareFrame(const WaveTexture &texture, int width, int height,
                                       const SquareScene &scene, int frame) {
  const double shift_u = frame * scene.background_u, shift_v = frame * scene.background_v;
  const double at_left = scene.left + frame * scene.square_u;
  const double at_top = scene.top + frame * scene.square_v;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double cover = scene.Cover(x, y, at_left, at_top);
      uint8_t *pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        // Sampling at the position minus the shift moves the background by plus the shift; the
        // square is sampled from its own corner, so its texture moves with it.
        const double back = texture.At(x - shift_u, y - shift_v, c);
        const double front =
            cover > 0 ? texture.At(x - at_left + scene.texture_x, y - at_top + scene.texture_y, c)
                      : 0.0;
        // Blending by cover lets the edge move by parts of a pixel: a cover of 0.25 with 200 over
        // 100 gives 125.
        pixel[c] = ToByte(cover * front + (1 - cover) * back);
      }
    }
  return rgb;
}

}  // namespace

FlowPair MakeFlowPair(FlowScene scene, int width, int height) {
  FlowPair pair;
  pair.width = width;
  pair.height = height;
  pair.margin = 16;
  pair.truth.resize(2 * static_cast<size_t>(width) * height);
  const WaveTexture &texture = MultiScaleTexture();
  if (scene == FlowScene::kMovingSquare) {
    const SquareScene square(width, height);
    pair.first = RenderSquareFrame(texture, width, height, square, 0);
    pair.second = RenderSquareFrame(texture, width, height, square, 1);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // A pixel takes the motion of what covers most of it.
        const bool front = square.Cover(x, y, square.left, square.top) >= 0.5;
        float *uv = &pair.truth[2 * (static_cast<size_t>(y) * width + x)];
        uv[0] = static_cast<float>(front ? square.square_u : square.background_u);
        uv[1] = static_cast<float>(front ? square.square_v : square.background_v);
      }
    return pair;
  }
  KnownFlow flow{width, height, 2.5, -1.5, 2.0, 1.5};
  if (scene == FlowScene::kLargeMotion) {
    flow = KnownFlow{width, height, 16.0, -12.0};
    // Larger motion brings in more unseen texture at the border, so PairEndpointError leaves out a
    // wider band.
    pair.margin = 24;
  }
  pair.first = RenderFlowFrame(texture, width, height, nullptr);
  pair.second = RenderFlowFrame(texture, width, height, &flow);
  // Only the second picture gets brighter and the truth stays the same: 100 becomes 110, and 240
  // would be 264 and stops at 255.
  if (scene == FlowScene::kBrightness)
    for (uint8_t &byte : pair.second)
      byte = static_cast<uint8_t>(std::min(255L, std::lround(byte * 1.1)));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float *uv = &pair.truth[2 * (static_cast<size_t>(y) * width + x)];
      uv[0] = static_cast<float>(flow.U(x, y));
      uv[1] = static_cast<float>(flow.V(x, y));
    }
  return pair;
}

double PairEndpointError(const float *buffer, const FlowPair &pair) {
  double sum = 0;
  int64_t count = 0;
  for (int x = pair.margin; x < pair.width - pair.margin; ++x)
    for (int y = pair.margin; y < pair.height - pair.margin; ++y) {
      // The two layouts differ. In a 4x3 picture, pixel (2, 1) is at 2 * (2 * 3 + 1) = 14 in the
      // buffer and at 2 * (1 * 4 + 2) = 12 in the truth.
      const float *uv = buffer + 2 * (static_cast<size_t>(x) * pair.height + y);
      const float *truth = &pair.truth[2 * (static_cast<size_t>(y) * pair.width + x)];
      sum += std::hypot(uv[0] - truth[0], uv[1] - truth[1]);
      ++count;
    }
  return count > 0 ? sum / count : 0;
}

double MeanEndpointError(const float *buffer, int width, int height, const KnownFlow &flow,
                         int margin) {
  double sum = 0;
  int count = 0;
  for (int x = margin; x < width - margin; ++x) {
    for (int y = margin; y < height - margin; ++y) {
      size_t at = 2 * (static_cast<size_t>(x) * height + y);
      double du = buffer[at] - flow.U(x, y), dv = buffer[at + 1] - flow.V(x, y);
      sum += std::sqrt(du * du + dv * dv);
      ++count;
    }
  }
  return count > 0 ? sum / count : 0;
}

zk::optical_flow::OFImage<double> FlowInput(const std::vector<uint8_t> &rgb, int width, int height,
                                            bool colour) {
  zk::optical_flow::OFImage<double> image;
  image.Create(width, height, colour ? 3 : 1);
  for (int p = 0; p < width * height; ++p) {
    if (colour) {
      for (int c = 0; c < 3; ++c)
        image.data[3 * p + c] = static_cast<float>(rgb[3 * p + c]) / 255.0f;
    } else {
      int sum = rgb[3 * p] + rgb[3 * p + 1] + rgb[3 * p + 2];
      // 765 is 3 * 255, so white gives 1. The quotient is rounded to float before it is stored as
      // a double.
      image.data[p] = static_cast<float>(sum) / 765.0f;
    }
  }
  return image;
}

RandomSorSystem::RandomSorSystem(int w, int h, unsigned seed, double coupling, double a)
    : width(w), height(h), alpha(a) {
  const size_t n = static_cast<size_t>(w) * h;
  for (auto *array : {&du, &dv, &axy, &axx, &ayy, &bx, &by, &phi}) array->resize(n);
  scratch.resize(zk::optical_flow::SorScratchDoubles(w, h));
  // A given seed and size repeat the same system, so two solvers can start from equal copies. The
  // order of the draws below is part of that result.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (size_t i = 0; i < n; ++i) {
    du[i] = unit(random) - 0.5;
    dv[i] = unit(random) - 0.5;
    axy[i] = 2 * coupling * unit(random) - coupling;
    axx[i] = unit(random);
    ayy[i] = unit(random);
    bx[i] = unit(random) - 0.5;
    by[i] = unit(random) - 0.5;
    // Stays at 0.05 or above, whereas axy may take either sign within the coupling: 0.5 and a draw
    // of 0.25 give -0.25.
    phi[i] = 0.05 + 2 * unit(random);
  }
}

// The view points into this object's vectors, so it holds only while they live and keep their
// size. The eight arrays share one type, so a swapped pair would still compile.
zk::optical_flow::SorSystem RandomSorSystem::View() {
  return {du.data(), dv.data(),  axy.data(), axx.data(), ayy.data(), bx.data(),
          by.data(), phi.data(), width,      height,     alpha,      scratch.data()};
}

namespace {

// Compares bits, not values: 0.0 and -0.0 differ, while NaNs with the same bits match. The zero
// count is handled first because empty arrays may give null pointers.
bool SameDoubles(const double *a, const double *b, size_t count) {
  return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

}  // namespace

// Sizes are compared first so that memcmp stays inside both arrays. Only du and dv count; the
// coefficients are not compared.
bool SameIncrements(const RandomSorSystem &a, const RandomSorSystem &b) {
  return a.du.size() == b.du.size() && a.dv.size() == b.dv.size() &&
         SameDoubles(a.du.data(), b.du.data(), a.du.size()) &&
         SameDoubles(a.dv.data(), b.dv.data(), a.dv.size());
}

bool SameBits(const zk::optical_flow::OFImage<double> &a,
              const zk::optical_flow::OFImage<double> &b) {
  return a.SameShape(b) && SameDoubles(a.data, b.data, static_cast<size_t>(a.elementCount));
}

}  // namespace zk::test
