#include "trellis.h"

#include <float.h>
#include <string.h>

#include "blockmask.h"
#include "internal.h"

enum { END_OF_BLOCK = 0x00, ZERO_RUN = 0xF0, LOOK_BACK = 8 };

void flenn_trellis_init(flenn_trellis *trellis, double lambda) {
    trellis->lambda = lambda;
    flenn_fill_zigzag_bits(trellis->zigzag_bits, flenn_zigzag);
}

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

static double squared(double x) {
    return x * x;
}

void flenn_trellis_block(const flenn_trellis *trellis, int slot, const flenn_map *map,
                         const JCOEF *in, JCOEF *out) {
    /* The DC as the map rounds it; every AC value is chosen below, from zero. */
    memset(out, 0, 64 * sizeof(JCOEF));
    out[0] = flenn_map_value(map, 0, in[0]);
    const float *bits = trellis->bits[slot];
    double lambda = trellis->lambda;

    /* Item 0 is the DC, where every run starts; items 1 to n are the non-zero AC values in
     * zigzag order: position, the level rounded half up in integers (ties to even would jump
     * wherever the ratio of steps is a simple fraction, and a product in floating point falls
     * just short of some ties), the exact value in steps of the new table, and
     * what a squared step there weighs: (step / DC step)², so every frequency's error counts as
     * the pixel error it makes, in units of the DC step (which grows with the strength). */
    int zigzag[64], level[64];
    double exact[64], weight[64];
    int n = 0;
    zigzag[0] = 0;
    level[0] = 0;
    exact[0] = 0;
    uint64_t nonzero = flenn_zigzag_mask(trellis->zigzag_bits, flenn_nonzero_mask(in)) & ~1ull;
    for (uint64_t rest = nonzero; rest; rest &= rest - 1) {
        int z = __builtin_ctzll(rest);
        int k = flenn_zigzag[z];
        out[k] = 0;
        int magnitude = in[k] < 0 ? -in[k] : in[k];
        int rounded = flenn_map_half_up(map, k, magnitude);
        if (rounded < 1)
            continue;
        n++;
        zigzag[n] = z;
        level[n] = rounded;
        exact[n] = magnitude * map->ratio[k];
        weight[n] = squared((double)map->new_step[k] / map->new_step[0]);
    }
    if (n == 0)
        return;

    /* cost[i]: the least cost of items 1 to i with item i the last non-zero value, reached from
     * item from[i] with level chosen[i]. Items between two non-zero values become zero, which
     * only those at level 1 may; at most LOOK_BACK of them in a row, which keeps the search
     * linear in the values of a block (unbounded, the sizes differ by well under 1 %). */
    double cost[64];
    int from[64], chosen[64];
    cost[0] = 0;
    for (int i = 1; i <= n; i++) {
        int levels = level[i] > 1 ? 2 : 1;
        int sizes[2];
        double fixed[2]; /* error and the value's own bits, whatever the run */
        for (int c = 0; c < levels; c++) {
            int l = level[i] - c;
            sizes[c] = flenn_bit_length((unsigned)l);
            fixed[c] = weight[i] * squared(exact[i] - l) + lambda * sizes[c];
        }
        cost[i] = DBL_MAX;
        double zeroed = 0;
        for (int j = i - 1, back = 0; j >= 0; j--, back++) {
            int run = zigzag[i] - zigzag[j] - 1;
            double before = cost[j] + zeroed + lambda * (run >> 4) * bits[ZERO_RUN];
            const float *symbols = bits + ((run & 15) << 4);
            for (int c = 0; c < levels; c++) {
                double total = before + fixed[c] + lambda * symbols[sizes[c]];
                if (total < cost[i]) {
                    cost[i] = total;
                    from[i] = j;
                    chosen[i] = level[i] - c;
                }
            }
            if (j == 0 || level[j] > 1 || back == LOOK_BACK)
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
