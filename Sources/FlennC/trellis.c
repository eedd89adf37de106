#include "trellis.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "internal.h"

enum { END_OF_BLOCK = 0x00, ZERO_RUN = 0xF0 };

static void learn_slot(float bits[256], j_compress_ptr compressor, const uint32_t counts[256]) {
    long frequencies[257];
    memset(frequencies, 0, sizeof frequencies);
    for (int i = 0; i < 256; i++)
        frequencies[i] = counts[i];
    JHUFF_TBL table;
    memset(&table, 0, sizeof table);
    jpeg_gen_optimal_table(compressor, &table, frequencies);
    int longest = 0;
    for (int i = 0; i < 256; i++)
        bits[i] = 0;
    int index = 0;
    for (int length = 1; length <= 16; length++)
        for (int n = 0; n < table.bits[length]; n++, index++) {
            bits[table.huffval[index]] = (float)length;
            longest = length;
        }
    for (int i = 0; i < 256; i++)
        if (bits[i] == 0)
            bits[i] = (float)(longest + 1);
}

void flenn_trellis_learn(flenn_trellis *trellis, j_compress_ptr compressor,
                         const flenn_statistics *stats) {
    int learned[NUM_HUFF_TBLS] = {0};
    for (int ci = 0; ci < compressor->num_components; ci++) {
        int slot = compressor->comp_info[ci].ac_tbl_no;
        if (!learned[slot])
            learn_slot(trellis->bits[slot], compressor, stats->ac[slot]);
        learned[slot] = 1;
    }
}

/* The cost of coding `level` after `run` zeros. */
static double symbol_cost(const float *bits, double lambda, int run, int level) {
    int size = flenn_bit_length((unsigned)level);
    double coded = (run >> 4) * bits[ZERO_RUN] + bits[((run & 15) << 4) | size] + size;
    return lambda * coded;
}

static double squared(double x) {
    return x * x;
}

void flenn_trellis_block(const flenn_trellis *trellis, int slot, const flenn_map *map,
                         const JCOEF *in, JCOEF *out) {
    flenn_map_apply(map, in, out); /* for the DC; the AC values are chosen below */
    const float *bits = trellis->bits[slot];
    double lambda = trellis->lambda;

    /* Item 0 is the DC, where every run starts; items 1 to n are the non-zero AC values in
     * zigzag order: position, the level rounded half up (ties to even would jump wherever the
     * ratio of steps is a simple fraction), the exact value in steps of the new table, and
     * what a squared step there weighs: (step / DC step)², so every frequency's error counts as
     * the pixel error it makes, in units of the DC step (which grows with the strength). */
    int zigzag[64], level[64];
    double exact[64], weight[64];
    int n = 0;
    zigzag[0] = 0;
    level[0] = 0;
    exact[0] = 0;
    for (int z = 1; z < 64; z++) {
        int k = flenn_zigzag[z];
        out[k] = 0;
        double value = (in[k] < 0 ? -in[k] : in[k]) * map->ratio[k];
        double rounded = floor(value + 0.5);
        if (rounded < 1)
            continue;
        n++;
        zigzag[n] = z;
        level[n] = rounded > 32767 ? 32767 : (int)rounded;
        exact[n] = value;
        weight[n] = squared((double)map->new_step[k] / map->new_step[0]);
    }
    if (n == 0)
        return;

    /* cost[i]: the least cost of items 1 to i with item i the last non-zero value, reached from
     * item from[i] with level chosen[i]. Items between two non-zero values become zero, which
     * only those at level 1 may. */
    double cost[64];
    int from[64], chosen[64];
    cost[0] = 0;
    for (int i = 1; i <= n; i++) {
        cost[i] = DBL_MAX;
        double zeroed = 0;
        for (int j = i - 1; j >= 0; j--) {
            int run = zigzag[i] - zigzag[j] - 1;
            for (int l = level[i]; l >= 1 && l >= level[i] - 1; l--) {
                double c = cost[j] + zeroed + weight[i] * squared(exact[i] - l) +
                           symbol_cost(bits, lambda, run, l);
                if (c < cost[i]) {
                    cost[i] = c;
                    from[i] = j;
                    chosen[i] = l;
                }
            }
            if (j == 0 || level[j] > 1)
                break;
            zeroed += weight[j] * squared(exact[j]);
        }
    }

    /* Where the block ends: after item `last`, followed by an end-of-block unless at 63. */
    double best = DBL_MAX, zeroed = 0;
    int last = 0;
    for (int j = n; j >= 0; j--) {
        double c = cost[j] + zeroed + (zigzag[j] < 63 ? lambda * bits[END_OF_BLOCK] : 0);
        if (c < best) {
            best = c;
            last = j;
        }
        if (j == 0 || level[j] > 1)
            break;
        zeroed += weight[j] * squared(exact[j]);
    }

    for (int i = last; i > 0; i = from[i]) {
        int k = flenn_zigzag[zigzag[i]];
        out[k] = (JCOEF)(in[k] < 0 ? -chosen[i] : chosen[i]);
    }
}
