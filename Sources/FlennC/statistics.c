/* Block statistics: what one pass over a plane's blocks gathers, and the measurement record
 * they fill. Shared by the measurement, the texture map and the matched estimator. */
#include "statistics.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "blockmask.h"
#include "requant.h"

const int GRID[GRID_STEPS] = {60,  80,  100, 125, 150, 185, 220, 260,
                              300, 360, 450, 520, 600, 750, 900, 1200};

/* clang-format off */
const uint8_t flenn_zone[64] = {
    0, 0, 0, 1, 1, 1, 1, 2,
    0, 0, 1, 1, 1, 1, 2, 2,
    0, 1, 1, 1, 1, 2, 2, 2,
    1, 1, 1, 1, 2, 2, 2, 2,
    1, 1, 1, 2, 2, 2, 2, 2,
    1, 1, 2, 2, 2, 2, 2, 2,
    1, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2};
/* clang-format on */

void flenn_grid_logs(double y[GRID_STEPS]) {
    for (int i = 0; i < GRID_STEPS; i++)
        y[i] = log((double)GRID[i]);
}

void flenn_emit(flenn_measurements *record, const char *name, double value) {
    if (record->count >= MAX_FEATURES)
        return;
    snprintf(record->names[record->count], FEATURE_NAME_LENGTH, "%s", name);
    record->values[record->count] = value;
    record->count++;
}

double flenn_solve_curve(const double y[GRID_STEPS], const double curve[GRID_STEPS], int rising,
                         double target) {
    double x[GRID_STEPS];
    for (int i = 0; i < GRID_STEPS; i++)
        x[i] = rising ? curve[i] : -curve[i];
    if (rising) {
        for (int i = 1; i < GRID_STEPS; i++)
            x[i] = fmax(x[i], x[i - 1]);
    } else {
        target = -target;
    }
    if (target <= x[0])
        return y[0];
    if (target >= x[GRID_STEPS - 1])
        return y[GRID_STEPS - 1];
    for (int j = 1; j < GRID_STEPS; j++)
        if (x[j] >= target)
            return y[j - 1] +
                   (target - x[j - 1]) / fmax(x[j] - x[j - 1], 1e-30) * (y[j] - y[j - 1]);
    return y[GRID_STEPS - 1]; /* only for a target that is not a number */
}

void flenn_group_init(flenn_group *g, const uint16_t q[64], int is_luma, int levels) {
    g->levels = levels;
    flenn_settings standard;
    memset(&standard, 0, sizeof standard);
    standard.standard = 1;
    for (int k = 0; k < 64; k++) {
        g->q[k] = q[k];
        g->q2[k] = (float)((uint32_t)q[k] * q[k]);
    }
    for (int i = 0; i < GRID_STEPS; i++)
        flenn_derive_table(&standard, is_luma, GRID[i], g->q, g->t[i]);
    /* Survival at a step only grows with the magnitude: find the smallest surviving magnitude
     * of each step, then count the steps each magnitude reaches. */
    for (int k = 1; k < 64; k++) {
        int smallest[GRID_STEPS];
        for (int i = 0; i < GRID_STEPS; i++) {
            int low = 0, high = 256; /* survives(high) is taken as true */
            while (low < high) {
                int m = (low + high) / 2;
                if (floor((double)m * g->q[k] / g->t[i][k] + 0.5 - OFFSET) > 0)
                    high = m;
                else
                    low = m + 1;
            }
            smallest[i] = low;
        }
        for (int m = 0; m < 256; m++) {
            int steps = 0;
            for (int i = 0; i < GRID_STEPS; i++)
                steps += m >= smallest[i];
            g->survival[k][m] = (uint8_t)steps;
        }
    }
}

#if defined(__SSE2__)
/* All ones in lane s of sixteen: adds a coefficient's energy to bin s and +0 to the others,
 * which leaves their non-negative sums unchanged. Row 16 adds nothing. */
static const union {
    uint32_t bits[GRID_STEPS];
    __m128 lanes[GRID_STEPS / 4];
} BIN_LANE[SURVIVAL_BINS] = {
#define LANE(s)                                                                                    \
    {                                                                                              \
        { [s] = 0xFFFFFFFFu }                                                                      \
    }
    LANE(0), LANE(1),  LANE(2),  LANE(3),  LANE(4),  LANE(5),  LANE(6),  LANE(7), LANE(8),
    LANE(9), LANE(10), LANE(11), LANE(12), LANE(13), LANE(14), LANE(15), {{0}}
#undef LANE
};

/* Lane z of the zone sums for zone z. */
static const union {
    uint32_t bits[4];
    __m128 lanes;
} ZONE_LANE[3] = {{{0xFFFFFFFFu, 0, 0, 0}}, {{0, 0xFFFFFFFFu, 0, 0}}, {{0, 0, 0xFFFFFFFFu, 0}}};
#endif

/* The block scan's arithmetic; `keep` says whether the non-zero coefficients are recorded. */
static inline void measure_block(const flenn_group *g, const JCOEF *block, flenn_block *b,
                                 int keep) {
    /* Every sum takes every coefficient in position order, and a coefficient adds +0 to the sums
     * it does not belong to, which leaves those non-negative sums unchanged. The sums then stay
     * in registers, without branches on data. */
#if defined(__SSE2__)
    __m128 zones = _mm_setzero_ps();
    __m128 bins0 = zones, bins1 = zones, bins2 = zones, bins3 = zones;
#else
    float zones[3] = {0, 0, 0}, bins[GRID_STEPS] = {0};
#endif
    int largest = 0, count = 0;
    uint64_t nonzero = flenn_nonzero_mask(block) & ~(uint64_t)1; /* AC positions only */
    while (nonzero) {
        int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int value = block[k];
        unsigned m = (unsigned)(value < 0 ? -value : value);
        unsigned clamped = m > 255 ? 255 : m;
        float e = (float)(m * m) * g->q2[k];
        int s = g->survival[k][clamped];
#if defined(__SSE2__)
        __m128 energy = _mm_set1_ps(e);
        zones = _mm_add_ps(zones, _mm_and_ps(energy, ZONE_LANE[flenn_zone[k]].lanes));
        const __m128 *lane = BIN_LANE[s].lanes;
        bins0 = _mm_add_ps(bins0, _mm_and_ps(energy, lane[0]));
        bins1 = _mm_add_ps(bins1, _mm_and_ps(energy, lane[1]));
        bins2 = _mm_add_ps(bins2, _mm_and_ps(energy, lane[2]));
        bins3 = _mm_add_ps(bins3, _mm_and_ps(energy, lane[3]));
#else
        zones[flenn_zone[k]] += e;
        if (s < GRID_STEPS)
            bins[s] += e;
#endif
        largest = s > largest ? s : largest;
        if (keep) {
            b->position[count] = (uint8_t)k;
            b->magnitude[count] = (uint8_t)clamped;
            count++;
        }
    }
#if defined(__SSE2__)
    float zone_sums[4];
    _mm_storeu_ps(zone_sums, zones);
    memcpy(b->zone, zone_sums, sizeof b->zone);
    _mm_storeu_ps(b->bins, bins0);
    _mm_storeu_ps(b->bins + 4, bins1);
    _mm_storeu_ps(b->bins + 8, bins2);
    _mm_storeu_ps(b->bins + 12, bins3);
#else
    memcpy(b->zone, zones, sizeof b->zone);
    memcpy(b->bins, bins, sizeof bins);
#endif
    b->largest = largest;
    b->count = count;
    b->energy = b->zone[0] + b->zone[1] + b->zone[2];
}

void flenn_block_measure(const flenn_group *g, const JCOEF *block, flenn_block *b) {
    measure_block(g, block, b, 1);
}

void flenn_block_energy(const flenn_group *g, const JCOEF *block, flenn_block *b) {
    measure_block(g, block, b, 0);
}
