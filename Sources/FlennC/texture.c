/* Tile activity, tile classes and the texture map of the luma plane. */
#include "texture.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blockmask.h"

/* Each class's value lies inside its CLASS_THRESHOLD interval: class 0 (below 0.7) takes 0.5,
   class 5 (1.1 up to 2.5) takes 1.8, and class 15 (16 and above) takes 20. */
const double ACTIVITY_VALUE[TILE_CLASSES] = {0.5,   0.75,  0.85, 0.95, 1.05, 1.8,  2.625, 2.875,
                                             3.125, 3.375, 7.0,  12.5, 13.5, 14.5, 15.5,  20.0};

/* A tile's class is the number of these activities it reaches. */
static const double CLASS_THRESHOLD[TILE_CLASSES - 1] = {0.7,  0.8, 0.9, 1.0, 1.1, 2.5, 2.75, 3.0,
                                                         3.25, 3.5, 12,  13,  14,  15,  16};

/* A block counts as textured from a standard deviation of 0.35: E ≥ 64 × 0.35². */
static const double TEXTURED_ENERGY = 7.84;

/* The texture map reads about this many blocks on large photos. */
static const double MAPPED_BLOCKS = 200000.0;

/* Offsets into a cell's values; the kept share of step i sits at KEPT + i. */
enum { BLOCKS = 0, TEXTURED = 1, KEPT = 2 };

/* Rounded up so a partial tile at the edge counts: 100 blocks across give (100 + 31) / 32 = 4
   tiles. */
int flenn_tiles_across(const flenn_session *session) {
    return (int)((session->decompressor.comp_info[0].width_in_blocks + TILE_BLOCKS - 1) /
                 TILE_BLOCKS);
}

int flenn_tiles_down(const flenn_session *session) {
    return (int)((session->decompressor.comp_info[0].height_in_blocks + TILE_BLOCKS - 1) /
                 TILE_BLOCKS);
}

/* A block's tile is (r / 32) × columns + c / 32, so columns must equal flenn_tiles_across and both
   arrays must hold columns × rows entries. */
void flenn_tile_activity(flenn_session *session, float *activities, int columns, int rows,
                         uint32_t *counts) {
    size_t tiles = (size_t)columns * rows;
    memset(activities, 0, tiles * sizeof *activities);
    if (!counts)
        return;
    memset(counts, 0, tiles * sizeof *counts);
    /* Squared source steps, so a coefficient's energy is in dequantized units: level² × step². */
    float q2[64];
    for (int k = 0; k < 64; k++)
        q2[k] = (float)((uint32_t)session->info.quant[0][k] * session->info.quant[0][k]);
    const jpeg_component_info *luma = &session->decompressor.comp_info[0];
    JDIMENSION across = luma->width_in_blocks, down = luma->height_in_blocks;
    /* Every second block of every second row, alternating columns between row pairs: a
     * quarter of the blocks on a diagonal lattice. */
    for (JDIMENSION r = 0; r < down; r += 2) {
        JBLOCKROW row = flenn_block_row(session, 0, r);
        size_t tile_row = (size_t)(r / TILE_BLOCKS) * columns;
        /* The starting column alternates with each row pair: r = 0 starts at 0, r = 2 at 1, r = 4
           at 0 again. */
        for (JDIMENSION c = (r / 2) % 2; c < across; c += 2) {
            const JCOEF *block = row[c];
            float energy = 0;
            /* Bit 0 is cleared so only AC coefficients count; each pass takes the lowest set bit
               and clears it. */
            uint64_t nonzero = flenn_nonzero_mask(block) & ~(uint64_t)1;
            while (nonzero) {
                int k = __builtin_ctzll(nonzero);
                nonzero &= nonzero - 1;
                energy += (float)(block[k] * block[k]) * q2[k];
            }
            size_t tile = tile_row + c / TILE_BLOCKS;
            /* Each sampled block adds its root mean square coefficient, sqrt(E / 64); the count
               turns the sum into a mean below. */
            activities[tile] += sqrtf(energy / 64.0f);
            counts[tile]++;
        }
    }
    /* A tile that received no sampled block keeps activity 0. */
    for (size_t t = 0; t < tiles; t++)
        activities[t] = counts[t] ? activities[t] / (float)counts[t] : 0.0f;
}

/* Counts the thresholds reached in ascending order: 2.6 reaches the first six and gives class 6,
   anything from 16 gives 15, and a NaN reaches none and gives 0. */
int flenn_tile_class(float activity) {
    int tile_class = 0;
    while (tile_class < TILE_CLASSES - 1 && activity >= CLASS_THRESHOLD[tile_class])
        tile_class++;
    return tile_class;
}

void flenn_texture_scan(flenn_session *session, const flenn_group *luma, flenn_texture_map *map) {
    const jpeg_component_info *info = &session->decompressor.comp_info[0];
    uint64_t across = info->width_in_blocks, down = info->height_in_blocks;
    /* Landscape and square planes get 24 columns by 16 rows, portrait planes 16 by 24. */
    int portrait = across < down;
    map->columns = portrait ? MAP_SHORT : MAP_LONG;
    map->rows = portrait ? MAP_LONG : MAP_SHORT;
    /* The stride in row pairs aims at about MAPPED_BLOCKS reads: 1000 × 750 blocks give 3.75,
       rounded to 4, so one pair in four is read; planes under 300000 blocks round to 1 and are
       read whole. */
    uint64_t stride = (uint64_t)fmax(floor((double)across * down / MAPPED_BLOCKS + 0.5), 1);
    flenn_block b;
    for (uint64_t r = 0; r < down; r++) {
        if ((r / 2) % stride != 0)
            continue; /* rows are taken in pairs */
        JBLOCKROW row = flenn_block_row(session, 0, (JDIMENSION)r);
        /* Rows and columns fall into cells in proportion: with 750 block rows and 16 map rows,
           block row 100 lands in map row 100 × 16 / 750 = 2. */
        uint64_t cell_row = r * map->rows / down * map->columns;
        for (uint64_t c = 0; c < across; c++) {
            float *cell = map->cell[cell_row + c * map->columns / across].value;
            cell[BLOCKS] += 1;
            flenn_block_energy(luma, row[c], &b);
            /* Blocks below 7.84 add only to BLOCKS; from there up the energy is positive, so the
               shares below never divide by zero. */
            if (b.energy < TEXTURED_ENERGY)
                continue;
            cell[TEXTURED] += 1;
            /* The removed energy is summed step by step; the shares kept are then independent
             * of each other, four at a time where the processor allows. */
            float removed[GRID_STEPS];
            /* removed[i] is the energy of the coefficients surviving at most i steps, all lost
               once step i applies; the kept share is 1 − removed[i] / energy. */
            removed[0] = b.bins[0];
            for (int i = 1; i < GRID_STEPS; i++)
                removed[i] = removed[i - 1] + b.bins[i];
#if defined(__SSE2__)
            const __m128 one = _mm_set1_ps(1.0f), energy = _mm_set1_ps(b.energy);
            for (int i = 0; i < GRID_STEPS; i += 4) {
                /* Sixteen steps in four vectors of four; the loads are unaligned because the kept
                   shares start two floats into the cell. */
                __m128 kept = _mm_sub_ps(one, _mm_div_ps(_mm_loadu_ps(removed + i), energy));
                _mm_storeu_ps(cell + KEPT + i, _mm_add_ps(_mm_loadu_ps(cell + KEPT + i), kept));
            }
#else
            for (int i = 0; i < GRID_STEPS; i++)
                cell[KEPT + i] += 1.0f - removed[i] / b.energy;
#endif
        }
    }
}

int flenn_merge_regions(const flenn_texture_map *map, int a, flenn_cell *regions) {
    /* Integer division sizes the grid: a = 2 on a 24 × 16 map gives 12 × 8 regions, each summing a
       2 × 2 square of cells. */
    int columns = map->columns / a, rows = map->rows / a;
    memset(regions, 0, (size_t)columns * rows * sizeof *regions);
    for (int r = 0; r < map->rows; r++)
        for (int c = 0; c < map->columns; c++) {
            const float *cell = map->cell[r * map->columns + c].value;
            float *region = regions[(r / a) * columns + c / a].value;
            for (int v = 0; v < CELL_VALUES; v++)
                region[v] += cell[v];
        }
    return columns * rows;
}

static int ascending(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

/* With no regions, or none taking part, the share is 1, as if nothing were lost. */
double flenn_pooled_texture(const flenn_cell *regions, int count, int step, double quantile) {
    if (count < 1)
        return 1;
    double mean = 0;
    for (int j = 0; j < count; j++)
        mean += regions[j].value[BLOCKS];
    mean /= count;
    double values[MAP_CELLS];
    int taking = 0;
    for (int j = 0; j < count; j++) {
        double blocks = regions[j].value[BLOCKS], textured = regions[j].value[TEXTURED];
        /* A region takes part with at least a quarter of the mean block count (and at least one
           block) and with at least one textured block and at least a tenth of that mean; its value
           is its textured blocks' mean kept share. */
        if (blocks >= fmax(0.25 * mean, 1) && textured >= 1 && textured >= 0.1 * mean)
            values[taking++] = regions[j].value[KEPT + step] / textured;
    }
    if (taking == 0)
        return 1;
    qsort(values, (size_t)taking, sizeof values[0], ascending);
    /* Linear interpolation between sorted values: quantile 0 takes the minimum; with 11 values and
       quantile 0.01, p = 0.1 gives values[0] + 0.1 × (values[1] − values[0]). */
    double p = quantile * (taking - 1);
    int j = (int)floor(p);
    int next = j + 1 < taking ? j + 1 : taking - 1;
    return values[j] + (p - j) * (values[next] - values[j]);
}

double flenn_iso_texture(const double y[GRID_STEPS], const flenn_cell *regions, int count,
                         double quantile, double target) {
    double curve[GRID_STEPS];
    /* The pooled share at each step forms a falling curve, solved for the log strength where it
       reaches the target. */
    for (int i = 0; i < GRID_STEPS; i++)
        curve[i] = flenn_pooled_texture(regions, count, i, quantile);
    return flenn_solve_curve(y, curve, 0, target);
}

void flenn_texture_emit(flenn_measurements *record, const flenn_texture_map *map) {
    double y[GRID_STEPS];
    flenn_grid_logs(y);
    int cells = map->columns * map->rows;

    double kept[GRID_STEPS] = {0}, textured = 0, overall[GRID_STEPS];
    for (int j = 0; j < cells; j++) {
        textured += map->cell[j].value[TEXTURED];
        for (int i = 0; i < GRID_STEPS; i++)
            kept[i] += map->cell[j].value[KEPT + i];
    }
    /* A map with no textured block gives a share of 1 at every step. */
    for (int i = 0; i < GRID_STEPS; i++)
        overall[i] = textured > 0 ? kept[i] / textured : 1;
    flenn_emit(record, "iso_tex_0.95", flenn_solve_curve(y, overall, 0, 0.95));

    flenn_cell reg24[MAP_CELLS], reg12[MAP_CELLS / 4], reg6[MAP_CELLS / 16];
    /* Regions of 1, 2 × 2 and 4 × 4 cells: 384, 96 and 24 of them, filling the arrays sized
       MAP_CELLS, MAP_CELLS / 4 and MAP_CELLS / 16. */
    int n24 = flenn_merge_regions(map, 1, reg24);
    int n12 = flenn_merge_regions(map, 2, reg12);
    int n6 = flenn_merge_regions(map, 4, reg6);
    flenn_emit(record, "iso_reg24_tex_p1_0.7", flenn_iso_texture(y, reg24, n24, 0.01, 0.7));
    flenn_emit(record, "iso_reg24_tex_p1_0.5", flenn_iso_texture(y, reg24, n24, 0.01, 0.5));
    flenn_emit(record, "iso_reg12_tex_min_0.9", flenn_iso_texture(y, reg12, n12, 0, 0.9));
    flenn_emit(record, "iso_reg12_tex_min_0.8", flenn_iso_texture(y, reg12, n12, 0, 0.8));
    flenn_emit(record, "iso_reg12_tex_min_0.7", flenn_iso_texture(y, reg12, n12, 0, 0.7));
    flenn_emit(record, "iso_reg12_tex_min_0.5", flenn_iso_texture(y, reg12, n12, 0, 0.5));
    /* These four give the minimum pooled share at fixed steps 6, 8, 10 and 12 instead of a solved
       strength. */
    flenn_emit(record, "reg12_tex_min_220", flenn_pooled_texture(reg12, n12, 6, 0));
    flenn_emit(record, "reg12_tex_min_300", flenn_pooled_texture(reg12, n12, 8, 0));
    flenn_emit(record, "reg12_tex_min_450", flenn_pooled_texture(reg12, n12, 10, 0));
    flenn_emit(record, "reg12_tex_min_600", flenn_pooled_texture(reg12, n12, 12, 0));
    flenn_emit(record, "iso_reg6_tex_min_0.8", flenn_iso_texture(y, reg6, n6, 0, 0.8));
}
