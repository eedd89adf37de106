/* Rate–distortion choice of requantized values: each AC value of a block may drop one level
 * toward zero, and the block may end earlier, where the bits that saves outweigh λ times the
 * squared error it adds. Private to the engine. */
#ifndef FLENN_TRELLIS_H
#define FLENN_TRELLIS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

#include "huffman.h"
#include "requant.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flenn_trellis {
    double lambda;                  /* squared error, in DC steps of the new table, worth one bit */
    float bits[NUM_HUFF_TBLS][256]; /* the AC code length of each symbol, per table slot */
    uint64_t zigzag_bits[8][256];   /* natural-order masks to zigzag ones */
} flenn_trellis;

/* Sets λ; the code lengths are learned later. */
void flenn_trellis_init(flenn_trellis *trellis, double lambda);

/* Takes the code lengths that optimal tables for the counted AC symbols would give. A symbol
 * that was never counted is priced one bit above the table's longest code. */
void flenn_trellis_learn(flenn_trellis *trellis, j_compress_ptr compressor,
                         const flenn_statistics *stats);

/* Requantizes one block (natural order): the DC with the map, each AC value between its level
 * rounded half up and one level nearer zero, and where the block ends, at the least cost. The
 * map's dead zone and cuts give way to the choice. */
void flenn_trellis_block(const flenn_trellis *trellis, int slot, const flenn_map *map,
                         const JCOEF *in, JCOEF *out);

#ifdef __cplusplus
}
#endif

#endif
