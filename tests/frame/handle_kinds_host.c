/* A host of the public header, built as C and as C++ (zk.hpp's owners then
 * hold the handles), with and without ZK_TYPED_HANDLES. It makes one handle
 * of each of the eight kinds, uses and releases it, and reads the named
 * constants in case labels. With ZK_WRONG_KIND it also hands a tracker to
 * zk_free_decoder, which must not compile when the handles are typed.
 * Usage: host FOLDER (where its scratch, table and video files go). */
#include <stdio.h>
#include <string.h>

#include "zk.h"
#ifdef __cplusplus
#include "zk.hpp"
#endif

/* The host runs a pass over the public header's handles in main, then a video round trip in
   EncodeAndDecode, and turns the outcome into its exit code. Each step goes through Check and is
   folded into one running flag, so a failure is printed while later steps still run. Data passes
   between steps through files: the table text is written with a scratch file handle, closed, and
   loaded again as a cube, and the encoded video is reopened by the decoder. The table kind read
   from the cube is judged last, after the two language branches meet. */
static const char *TableKind(int32_t kind) {
  switch (kind) {
    case ZK_CUBE_1D:
      return "1-D";
    case ZK_CUBE_3D:
      return "3-D";
    case ZK_CUBE_SHAPER_3D:
      return "shaper and 3-D";
    default:
      return "unknown";
  }
}

/* Hands its argument back unchanged, so calls can be chained with && and a null handle stops the
   chain before the next call uses it. */
static int Check(int ok, const char *what) {
  if (!ok) fprintf(stderr, "host: %s failed\n", what);
  return ok;
}

/* A 16x16 H.264 file of one picture, opened again by the decoder. */
static int EncodeAndDecode(const char *video) {
  uint8_t rgba[16 * 16 * 4];
  /* The stream starts as ZK_STREAM_NONE and the sizes as 0, so the closing check passes only if
     zk_init_decoder filled them in. */
  int32_t block = -1, width = 0, height = 0, video_stream = ZK_STREAM_NONE, audio_stream = 0;
  int32_t rotation = 0, pixel_format = 0;
  float duration = 0, frame_rate = 0, kbps = 0;
  double time = 0;
  int ok;
  memset(rgba, 128, sizeof rgba);
#ifdef __cplusplus
  zk::EncoderHandle encoder(zk_init_encoder(video, ZK_CODEC_H264, 16, 16, 25.0f, 1, 48000, 64000,
                                            400000, 23, NULL, NULL, "ultrafast", &block));
  /* The encoder must be finished before the decoder opens the same path, because an MP4 file is
     not complete until its index has been written. FinishEncoder takes the owner itself, not the
     raw pointer. */
  ok = Check(encoder != nullptr, "zk_init_encoder") &&
       Check(zk_encode_at(encoder.get(), rgba, 0, NULL, 0) == 1, "zk_encode_at") &&
       Check(zk::FinishEncoder(encoder) == 1, "zk_finish_encode");
  zk::DecoderHandle decoder(zk_init_decoder(video, 1.0f, &width, &height, &duration, &video_stream,
                                            &audio_stream, &rotation, &frame_rate, &kbps,
                                            &pixel_format));
  ok = ok && Check(decoder != nullptr, "zk_init_decoder") &&
       Check(zk_next_frame(decoder.get(), ZK_TIME_NEXT, 0, &time) != NULL, "zk_next_frame");
  /* After an earlier failure the decoder may be null, so the dump is skipped and the owner simply
     holds null. */
  zk::InfoText info(ok ? zk_dump_info(decoder.get(), video, 0) : nullptr);
  ok = ok && Check(info != nullptr, "zk_dump_info");
#else
  zk_encoder *encoder = zk_init_encoder(video, ZK_CODEC_H264, 16, 16, 25.0f, 1, 48000, 64000,
                                        400000, 23, NULL, NULL, "ultrafast", &block);
  zk_decoder *decoder;
  ok = Check(encoder != NULL, "zk_init_encoder") &&
       Check(zk_encode_at(encoder, rgba, 0, NULL, 0) == 1, "zk_encode_at");
  /* The finish call stands left of && so that it runs even when zk_encode_at failed; with ok
     first, the encoder would be left open. */
  ok = Check(zk_finish_encode(encoder) == 1, "zk_finish_encode") && ok;
  decoder = zk_init_decoder(video, 1.0f, &width, &height, &duration, &video_stream, &audio_stream,
                            &rotation, &frame_rate, &kbps, &pixel_format);
  ok = ok && Check(decoder != NULL, "zk_init_decoder") &&
       Check(zk_next_frame(decoder, ZK_TIME_NEXT, 0, &time) != NULL, "zk_next_frame");
  zk_free_decoder(decoder);
#endif
  /* 16 by 16 is the size given to the encoder, now read back from the file. */
  return ok && Check(width == 16 && height == 16 && video_stream != ZK_STREAM_NONE, "the sizes");
}

int main(int argc, char **argv) {
  /* A two-entry 1-D table that maps 0 to 0 and 1 to 1. It is written with sizeof kTable - 1, which
     is 26 bytes, to keep the terminating zero out of the file. */
  static const char kTable[] = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  char scratch[4096], table[4096], video[4096];
  /* The 256 samples serve twice: as one block for the tempo calls, and as two halves of 128, input
     then output, for zk_af_process. The nine vertex floats are three x, y, z points, joined by one
     triangle. */
  float amplify[2] = {48000, 6}, samples[256] = {0}, vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  int32_t triangle[3] = {0, 1, 2}, kind = 0;
  int ok = 1;
  /* A missing folder argument exits with 2, distinct from the 1 of a failed check. */
  if (argc < 2) return 2;
  snprintf(scratch, sizeof scratch, "%s/scratch.bin", argv[1]);
  snprintf(table, sizeof table, "%s/table.cube", argv[1]);
  snprintf(video, sizeof video, "%s/video.mp4", argv[1]);
  zk_set_log_callback(NULL, ZK_LOG_QUIET);
#ifdef __cplusplus
  {
    /* The inner scope closes this handle before zk_load_cube opens the same path below. */
    zk::ScratchFileHandle file(zk_file_init(table));
    ok = Check(file && zk_file_write(file.get(), 0, kTable, sizeof kTable - 1) == 1,
               "zk_file_write");
  }
  zk::ScratchFileHandle file(zk_file_init(scratch));
  zk::LoadedCube cube(zk_load_cube(table));
  zk::SpectrumHandle spectrum(zk_init_spectrum_context(8, 1, ZK_WINDOW_HANN, 48000, 0, 0));
  zk::EffectHandle effect(zk_af_init(ZK_AF_AMPLIFY, amplify));
  zk::TrackerHandle tracker(zk_init_tracker(8, 8, 10, 0.5));
  zk::DeformerHandle deformer(zk_arap_init(1.0f));
  zk::TempoHandle tempo(zk_tempo_create(8000, 1, 2.0));
  /* A turn by pi has an inverse, so composing the two must bring the point (1, 2) back to itself,
     within 0.001 to allow for rounding. */
  zk::Homography turn = zk::ModeHomography(ZK_TRACK_RIGID, 8, 8, 0, 0, 3.14159265f, 0), back;
  double x = 0, y = 0;
  ok = Check(file && cube && spectrum && effect && tracker && deformer && tempo, "an owner") && ok;
  ok = Check(zk::Invert(turn, &back) && zk::MapPoint(zk::Compose(back, turn), 1, 2, &x, &y) &&
                 x > 0.999 && x < 1.001 && y > 1.999 && y < 2.001,
             "the homography helpers") &&
       ok;
  ok = Check(zk_cube_info(cube.get(), &kind, NULL, NULL) == 1, "zk_cube_info") && ok;
  ok = Check(zk_get_spectrum_data(spectrum.get(), samples, 0) != nullptr, "zk_get_spectrum_data") &&
       ok;
  zk_af_process(effect.get(), samples, samples + 128, 128);
  zk_arap_registration(deformer.get(), vertices, triangle, 9, 3);
  /* The order matters: 256 samples go in, then an empty push with a null buffer, and only then
     must the pull return at least one sample. */
  ok = Check(zk_tempo_push(tempo.get(), samples, 256) == 1 &&
                 zk_tempo_push(tempo.get(), NULL, 0) == 1 &&
                 zk_tempo_pull(tempo.get(), samples, 256) > 0,
             "zk_tempo_pull") &&
       ok;
#ifdef ZK_WRONG_KIND
  zk_free_decoder(tracker.get());
#endif
#else
  zk_scratch_file *file = zk_file_init(table);
  zk_loaded_cube *cube;
  zk_spectrum *spectrum;
  zk_effect *effect;
  zk_tracker *tracker;
  zk_deformer *deformer;
  zk_tempo *tempo;
  ok = Check(file && zk_file_write(file, 0, kTable, sizeof kTable - 1) == 1, "zk_file_write");
  /* The table's handle is released before the variable is reused for the scratch file and before
     the table is loaded. */
  zk_file_free(file);
  file = zk_file_init(scratch);
  cube = zk_load_cube(table);
  spectrum = zk_init_spectrum_context(8, 1, ZK_WINDOW_HANN, 48000, 0, 0);
  effect = zk_af_init(ZK_AF_AMPLIFY, amplify);
  tracker = zk_init_tracker(8, 8, 10, 0.5);
  deformer = zk_arap_init(1.0f);
  tempo = zk_tempo_create(8000, 1, 2.0);
  ok = Check(file && cube && spectrum && effect && tracker && deformer && tempo, "a handle") && ok;
  ok = Check(zk_cube_info(cube, &kind, NULL, NULL) == 1, "zk_cube_info") && ok;
  ok = Check(zk_get_spectrum_data(spectrum, samples, 0) != NULL, "zk_get_spectrum_data") && ok;
  zk_af_process(effect, samples, samples + 128, 128);
  zk_arap_registration(deformer, vertices, triangle, 9, 3);
  ok = Check(zk_tempo_push(tempo, samples, 256) == 1 && zk_tempo_push(tempo, NULL, 0) == 1 &&
                 zk_tempo_pull(tempo, samples, 256) > 0,
             "zk_tempo_pull") &&
       ok;
#ifdef ZK_WRONG_KIND
  zk_free_decoder(tracker);
#endif
  /* Each kind has its own release function. They run in reverse order of creation, as the C++
     owners' destructors do. */
  zk_tempo_free(tempo);
  zk_arap_free(deformer);
  zk_free_tracker(tracker);
  zk_af_close(effect);
  zk_free_spectrum_context(spectrum);
  zk_free_loaded_cube(cube);
  zk_file_free(file);
#endif
  /* The kind's name serves as the message, so a table taken for 3-D would print "host: 3-D
     failed". */
  ok = Check(kind == ZK_CUBE_1D, TableKind(kind)) && ok;
  ok = EncodeAndDecode(video) && ok;
  printf("%s\n", ok ? "host ok" : "host failed");
  return ok ? 0 : 1;
}
