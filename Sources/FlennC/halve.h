/* Chroma at half the luma's resolution both ways (4:2:0), made from finer chroma without leaving
 * the DCT domain: the two or four neighbouring blocks that one new block covers are combined as
 * if their pixels were averaged in pairs, and the result is quantized again on the source's own
 * steps, so the rest of a write treats it like any source block. Private to the engine. */
#ifndef FLENN_HALVE_H
#define FLENN_HALVE_H

#include <stdint.h>

#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flenn_halver {
    /* One dimension: new frequency × old frequency, for the first and second block of a pair. */
    double first[8][8], second[8][8];
    int across, down; /* source blocks combined into one: 1 or 2 each way */
    double step[64];  /* the component's source steps, natural order */
} flenn_halver;

/* 1 for 8-bit YCbCr whose chroma is finer than 4:2:0 and whose luma is not (4:4:4, 4:2:2, 4:4:0
 * with 1 × 1 chroma). */
int flenn_chroma_halvable(const struct jpeg_decompress_struct *d);

void flenn_halver_init(flenn_halver *halver, int across, int down, const UINT16 steps[64]);

/* One row of new blocks from the source rows `top` and `bottom` (the same row when not combined
 * down) of `source_across` blocks; the last block repeats the source's last column when it has no
 * neighbour. */
void flenn_halve_row(const flenn_halver *halver, JBLOCKROW top, JBLOCKROW bottom,
                     JDIMENSION source_across, JBLOCKROW out);

/* Blocks across of a halved row made from `source_across` blocks. */
JDIMENSION flenn_halved_count(const flenn_halver *halver, JDIMENSION source_across);

#ifdef __cplusplus
}
#endif

#endif
