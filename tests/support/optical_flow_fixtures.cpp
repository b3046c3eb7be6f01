#include "support/optical_flow_fixtures.h"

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

void KnownFlow::SourceOf(double x, double y, double *qx, double *qy) const {
  *qx = x - U(x, y);
  *qy = y - V(x, y);
  for (int i = 0; i < 30; ++i) {
    const double nx = x - U(*qx, *qy), ny = y - V(*qx, *qy);
    *qx = nx;
    *qy = ny;
  }
}

namespace {

struct Similarity {
  double scale, angle, tx, ty;
};

Similarity MoveAt(const CameraMove &move, int n) {
  return {std::pow(1 + move.zoom, n), move.turn * n, move.shift_x * n + 0.5 * move.accel_x * n * n,
          move.shift_y * n + 0.5 * move.accel_y * n * n};
}

}  // namespace

void CameraMove::Place(int n, double qx, double qy, double *x, double *y) const {
  const Similarity a = MoveAt(*this, n);
  const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
  const double c = std::cos(a.angle) * a.scale, s = std::sin(a.angle) * a.scale;
  const double dx = qx - cx, dy = qy - cy;
  *x = cx + c * dx - s * dy + a.tx;
  *y = cy + s * dx + c * dy + a.ty;
}

void CameraMove::TexturePoint(int n, double x, double y, double *qx, double *qy) const {
  const Similarity a = MoveAt(*this, n);
  const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
  const double c = std::cos(a.angle) / a.scale, s = std::sin(a.angle) / a.scale;
  const double dx = x - a.tx - cx, dy = y - a.ty - cy;
  *qx = cx + c * dx + s * dy;
  *qy = cy - s * dx + c * dy;
}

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
  if (clip == MotionClip::kPanWithObject) {
    return "nullsrc=s=" + std::to_string(2 * width) + "x" + h + ":r=50,format=rgb24," +
           kBackground + ",crop=" + w + ":" + h +
           ":x='2*n':y=0[background];nullsrc=s=" + std::to_string(PanObjectWidth(width)) + "x" +
           std::to_string(PanObjectHeight(height)) + ":r=50,format=rgb24," + kObject +
           "[object];[background][object]overlay=x='" + std::to_string(PanObjectLeft(0)) +
           "+6*n':y=" + std::to_string(PanObjectTop(height)) + ":shortest=1";
  }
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
    phi[i] = 0.05 + 2 * unit(random);
  }
}

zk::optical_flow::SorSystem RandomSorSystem::View() {
  return {du.data(), dv.data(),  axy.data(), axx.data(), ayy.data(), bx.data(),
          by.data(), phi.data(), width,      height,     alpha,      scratch.data()};
}

namespace {

bool SameDoubles(const double *a, const double *b, size_t count) {
  return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

}  // namespace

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
