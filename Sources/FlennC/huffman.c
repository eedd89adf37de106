/*
 * Gathers the Huffman symbol counts of a sequential write and builds optimal DC and AC tables from
 * them, so the library needs no counting pass of its own. The writer creates one record per image,
 * calls flenn_statistics_count_ac on blocks as it holds them, and calls flenn_statistics_finish
 * once every coefficient array is filled. Finish walks each component in the order the scan will
 * code it to count DC differences and padding blocks, then builds each table slot in use once. A
 * magnitude beyond baseline range only sets `overflow` while counting; finish then raises the
 * library's coefficient error.
 */
#include "huffman.h"

#include <string.h>

#include "blockmask.h"
#include "internal.h"

/* The record lives in the image pool and is freed with the image; it is zeroed so every count
   starts at 0. */
flenn_statistics *flenn_statistics_create(j_compress_ptr compressor) {
    flenn_statistics *stats = (*compressor->mem->alloc_small)((j_common_ptr)compressor, JPOOL_IMAGE,
                                                              sizeof(flenn_statistics));
    memset(stats, 0, sizeof *stats);
    flenn_fill_zigzag_bits(stats->zigzag_bits, flenn_zigzag);
    return stats;
}

/* Each AC symbol is (zero run << 4) | bit size. Example: non-zero coefficients only at zigzag 1
   and 20 give symbol 0x0s for the first, one 0xF0 plus symbol 0x2s for the second (run 18), then
   one end-of-block. */
void flenn_statistics_count_ac(flenn_statistics *stats, int slot, const JBLOCK *blocks,
                               JDIMENSION count) {
    uint32_t *ac = stats->ac[slot];
    for (JDIMENSION b = 0; b < count; b++) {
        const JCOEF *block = blocks[b];
        uint64_t zigzag = flenn_zigzag_mask(stats->zigzag_bits, flenn_nonzero_mask(block));
        zigzag &= ~(uint64_t)1; /* the DC is counted separately */
        int previous = 0;
        uint32_t long_runs = 0;
        while (zigzag) {
            /* Takes the lowest remaining zigzag position; the `zigzag &= zigzag - 1` below clears
               it. */
            int z = __builtin_ctzll(zigzag);
            int run = z - previous - 1;
            /* Every full 16 zeros before a coefficient costs one 0xF0 symbol, added once per block
               below. */
            long_runs += (uint32_t)run >> 4;
            int value = block[flenn_zigzag[z]];
            unsigned magnitude = (unsigned)(value < 0 ? -value : value);
            /* Bit length of the magnitude: 5 gives 3, 1 gives 1. */
            int size = 32 - __builtin_clz(magnitude); /* only non-zero values are visited */
            /* Baseline AC coding stops at size 10; the size is clamped so the index stays inside
               the table. */
            if (magnitude > 1023) {
                stats->overflow = 1;
                size = 10;
            }
            ac[((run & 15) << 4) + size]++;
            previous = z;
            zigzag &= zigzag - 1;
        }
        ac[0xF0] += long_runs;
        /* End-of-block is coded unless the last coefficient sits at 63; an all-zero AC block
           leaves previous at 0 and so counts one. */
        if (previous != 63)
            ac[0x00]++;
    }
}

/* The category is the bit length of the difference, 0 for no change; clamping to 11 keeps the
   index within the 17 entries. */
static void count_dc(flenn_statistics *stats, int slot, int difference) {
    unsigned magnitude = (unsigned)(difference < 0 ? -difference : difference);
    int category = flenn_bit_length(magnitude);
    if (magnitude > 2047) {
        stats->overflow = 1;
        category = 11;
    }
    stats->dc[slot][category]++;
}

/* DC differences of one component in the order the scan codes its blocks. */
static void count_component_dc(flenn_statistics *stats, j_compress_ptr compressor,
                               jpeg_component_info *component, jvirt_barray_ptr array) {
    /* A single-component scan codes the component's own block grid one block per MCU. An
       interleaved scan uses the MCU grid from the image size and the largest sampling factors, h ×
       v blocks each. Example: 100 pixels wide, largest h 2: (100 + 15) / 16 = 7 MCUs across, 14
       luma columns, the last beyond the 13 real ones. */
    int interleaved = compressor->num_components > 1;
    int h = interleaved ? component->h_samp_factor : 1;
    int v = interleaved ? component->v_samp_factor : 1;
    JDIMENSION across = component->width_in_blocks, down = component->height_in_blocks;
    JDIMENSION mcus_across = across, mcu_rows = down;
    if (interleaved) {
        mcus_across = (compressor->image_width + 8 * compressor->max_h_samp_factor - 1) /
                      (8 * compressor->max_h_samp_factor);
        mcu_rows = (compressor->image_height + 8 * compressor->max_v_samp_factor - 1) /
                   (8 * compressor->max_v_samp_factor);
    }
    int dc_slot = component->dc_tbl_no, ac_slot = component->ac_tbl_no;
    /* The predictor starts at 0 once per component and runs through every block in scan order. */
    int predictor = 0;
    for (JDIMENSION mcu_row = 0; mcu_row < mcu_rows; mcu_row++) {
        /* Rows past the component's bottom stay null and are treated as padding below. */
        JBLOCKARRAY rows[4] = {NULL, NULL, NULL, NULL};
        for (int j = 0; j < v; j++) {
            JDIMENSION row = mcu_row * v + j;
            if (row < down)
                rows[j] = (*compressor->mem->access_virt_barray)((j_common_ptr)compressor, array,
                                                                 row, 1, FALSE);
        }
        for (JDIMENSION mcu = 0; mcu < mcus_across; mcu++)
            for (int j = 0; j < v; j++)
                for (int i = 0; i < h; i++) {
                    JDIMENSION column = mcu * h + i;
                    if (rows[j] && column < across) {
                        int dc = rows[j][0][column][0];
                        count_dc(stats, dc_slot, dc - predictor);
                        predictor = dc;
                    } else {
                        /* The library codes an edge block with the previous DC and no AC. */
                        stats->dc[dc_slot][0]++;
                        stats->ac[ac_slot][0x00]++;
                    }
                }
    }
}

static void fill_table(j_compress_ptr compressor, JHUFF_TBL **slot, const uint32_t *counts,
                       int count) {
    /* The count array is copied into the 257 zero-padded longs that jpeg_gen_optimal_table takes;
       missing tables are allocated first. */
    long frequencies[257];
    memset(frequencies, 0, sizeof frequencies);
    for (int i = 0; i < count; i++)
        frequencies[i] = counts[i];
    if (!*slot)
        *slot = jpeg_alloc_huff_table((j_common_ptr)compressor);
    jpeg_gen_optimal_table(compressor, *slot, frequencies);
}

void flenn_statistics_finish(flenn_statistics *stats, j_compress_ptr compressor,
                             jvirt_barray_ptr *arrays) {
    for (int ci = 0; ci < compressor->num_components; ci++)
        count_component_dc(stats, compressor, &compressor->comp_info[ci], arrays[ci]);
    /* Raised only after every component is counted, before any table is built. */
    if (stats->overflow)
        ERREXIT(compressor, JERR_BAD_DCT_COEF);
    /* Components sharing a slot, such as Cb and Cr on slot 1, get that table built once from their
       combined counts. */
    int dc_done[NUM_HUFF_TBLS] = {0}, ac_done[NUM_HUFF_TBLS] = {0};
    for (int ci = 0; ci < compressor->num_components; ci++) {
        int dc = compressor->comp_info[ci].dc_tbl_no, ac = compressor->comp_info[ci].ac_tbl_no;
        if (!dc_done[dc]) {
            fill_table(compressor, &compressor->dc_huff_tbl_ptrs[dc], stats->dc[dc], 17);
            dc_done[dc] = 1;
        }
        if (!ac_done[ac]) {
            fill_table(compressor, &compressor->ac_huff_tbl_ptrs[ac], stats->ac[ac], 256);
            ac_done[ac] = 1;
        }
    }
}
