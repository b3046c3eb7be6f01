// Demo: open the sample clip, decode pictures at a few times (forward play,
// reuse, a seek back) and write one of them as PNG.
#include <cstdio>

#include "common/media_pictures.h"
#include "common/open_media.h"
#include "registry.h"
#include "zk.h"

ZK_DEMO_STEP(DecodeStep, 30, "decoding pictures at requested times") {
  zk::tool::DecoderInfo info;
  zk::DecoderHandle decoder =
      zk::tool::OpenDemoClip(context, 0.5f, zk::tool::NeededStream::kVideo, &info);
  if (!decoder) return 1;
  const std::string &clip = context.clip;
  const zk::InfoText text = zk::tool::DescribeMedia(decoder.get(), clip);
  std::printf("   %s\n", text ? text.get() : "");
  // The number of entries here must match the 4 tested in the status below.
  const double times[] = {0.0, 0.5, 0.51, 1.0};
  int delivered = 0;
  std::printf("   at scale 0.5 (%dx%d):", info.width, info.height);
  for (double at : times) {
    // Reset for each request; a printed -1 means that no time was reported.
    double got = -1;
    if (zk_next_frame(decoder.get(), at, 0, &got) != nullptr) ++delivered;
    std::printf(" %.2f->%.3f", at, got);
  }
  double got = -1;
  // The last request was for 1.0 s, so this one goes backwards and needs a seek instead of
  // decoding on.
  const uint8_t *picture = zk_seek_to(decoder.get(), 0.25, &got);
  std::printf("; seek 0.25->%.3f\n", got);
  // Success needs all four forward requests and the seek to deliver a picture; a failed PNG write
  // below also turns the status to 1.
  int status = delivered == 4 && picture != nullptr ? 0 : 1;
  if (picture != nullptr) {
    std::string path = context.Path("decoded_frame.png");
    if (zk::tool::WritePicture(path, picture, info))
      context.Wrote(path, "picture decoded at 0.25 s, half size");
    else
      status = 1;
  }
  return status;
}
