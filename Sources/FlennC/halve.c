#include "halve.h"

#include <math.h>

int flenn_chroma_halvable(const struct jpeg_decompress_struct *d) {
    if (d->data_precision != 8 || d->num_components != 3 || d->jpeg_color_space != JCS_YCbCr)
        return 0;
    const jpeg_component_info *c = d->comp_info;
    for (int ci = 1; ci < 3; ci++)
        if (c[ci].h_samp_factor != 1 || c[ci].v_samp_factor != 1)
            return 0;
    int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
    return h <= 2 && v <= 2 && h * v < 4;
}

/* The orthonormal 8-point DCT basis: value of frequency u at sample x. */
static double basis(int u, int x) {
    return (u == 0 ? sqrt(0.5) : 1.0) / 2.0 * cos((2 * x + 1) * u * M_PI / 16);
}

void flenn_halver_init(flenn_halver *halver, int across, int down, const UINT16 steps[64]) {
    /* New sample y averages old samples 2y and 2y + 1 of the 16 that the pair covers; the first
     * block holds new samples 0 to 3, the second 4 to 7. */
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double first = 0, second = 0;
            for (int y = 0; y < 4; y++) {
                double pair = (basis(u, 2 * y) + basis(u, 2 * y + 1)) / 2;
                first += basis(v, y) * pair;
                second += basis(v, y + 4) * pair;
            }
            halver->first[v][u] = first;
            halver->second[v][u] = second;
        }
    halver->across = across;
    halver->down = down;
    for (int k = 0; k < 64; k++)
        halver->step[k] = steps[k];
}

/* Combines the pair (a, b) along rows (stride 8, columns of the block) or along columns. */
static void combine(const flenn_halver *h, const double *a, const double *b, double *out,
                    int vertical) {
    for (int line = 0; line < 8; line++)
        for (int f = 0; f < 8; f++) {
            double sum = 0;
            for (int g = 0; g < 8; g++) {
                int from = vertical ? g * 8 + line : line * 8 + g;
                sum += h->first[f][g] * a[from] + h->second[f][g] * b[from];
            }
            out[vertical ? f * 8 + line : line * 8 + f] = sum;
        }
}

static void dequantize(const flenn_halver *h, const JCOEF *in, double *out) {
    for (int k = 0; k < 64; k++)
        out[k] = in[k] * h->step[k];
}

/* One row of the blocks a new block covers: the left one, combined with the right one when
 * combining across. */
static void combine_across(const flenn_halver *h, const JCOEF *left, const JCOEF *right,
                           double *out) {
    if (h->across != 2) {
        dequantize(h, left, out);
        return;
    }
    double a[64], b[64];
    dequantize(h, left, a);
    dequantize(h, right, b);
    combine(h, a, b, out, 0);
}

/* top-left, top-right, bottom-left, bottom-right; unused parts are ignored. */
static void halve_block(const flenn_halver *h, const JCOEF *const parts[4], JCOEF *out) {
    double top[64], bottom[64], both[64];
    combine_across(h, parts[0], parts[1], top);
    const double *final = top;
    if (h->down == 2) {
        combine_across(h, parts[2], parts[3], bottom);
        combine(h, top, bottom, both, 1);
        final = both;
    }
    for (int k = 0; k < 64; k++) {
        /* A damaged table may hold a step of 0, which carries nothing. */
        double level = h->step[k] > 0 ? round(final[k] / h->step[k]) : 0;
        out[k] = (JCOEF)(level > 32767 ? 32767 : level < -32767 ? -32767 : level);
    }
}

JDIMENSION flenn_halved_count(const flenn_halver *halver, JDIMENSION source_across) {
    return (source_across + (JDIMENSION)halver->across - 1) / (JDIMENSION)halver->across;
}

void flenn_halve_row(const flenn_halver *halver, JBLOCKROW top, JBLOCKROW bottom,
                     JDIMENSION source_across, JBLOCKROW out) {
    JDIMENSION count = flenn_halved_count(halver, source_across);
    for (JDIMENSION b = 0; b < count; b++) {
        JDIMENSION left = b * (JDIMENSION)halver->across;
        JDIMENSION right = halver->across == 2 && left + 1 < source_across ? left + 1 : left;
        const JCOEF *const parts[4] = {top[left], top[right], bottom[left], bottom[right]};
        halve_block(halver, parts, out[b]);
    }
}
