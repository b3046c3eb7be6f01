// Applying a colour table to a whole picture in place, its rows split over
// the library's worker pool. The split depends only on the picture's width
// and height, and every row is computed the same way wherever it runs, so the
// result is the same for any number of workers.
#pragma once

#include <cstdint>

#include "lut/colour_table.h"
#include "lut/table_rows.h"

namespace zk::lut {

// Rows per chunk of the parallel loop for pictures `width` pixels wide.
int64_t RowsPerChunk(int32_t width);

// `stride` is the distance in bytes from one row to the next (at least a
// row's bytes); `channels` 3 or 4. The arguments are the caller's to check.
void ApplyToPicture(const ColourTable &table, uint8_t *pixels, int32_t width, int32_t height,
                    int64_t stride, int32_t channels, Interpolation interpolation);
void ApplyToPicture(const ColourTable &table, float *pixels, int32_t width, int32_t height,
                    int64_t stride, int32_t channels, Interpolation interpolation);

}  // namespace zk::lut
