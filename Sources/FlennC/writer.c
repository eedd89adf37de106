/* Writing a session again: losslessly with better entropy coding, requantized onto coarser
 * tables, or as a mosaic of sampled tiles. */
#include "writer.h"

#include <stdlib.h>
#include <string.h>

#include "texture.h"

static const char OUT_OF_RANGE[] = "Compression settings out of range";
static const char SAMPLE_OUT_OF_RANGE[] = "Sample settings out of range";

/* Memory from the compressor's image pool; nothing here frees it, and jpeg_destroy_compress
   releases it with the compressor. */
static void *image_memory(flenn_writer *w, size_t size) {
    return (*w->compressor.mem->alloc_small)((j_common_ptr)&w->compressor, JPOOL_IMAGE, size);
}

/* The writer's own sentence, reported by flenn_session_write only when the session holds none. */
static void fail_with(flenn_writer *w, const char *sentence) {
    flenn_copy_message(w->errors.message, sizeof w->errors.message, sentence);
}

/* Returns the sentence of the first failed group of checks, or NULL when every setting passes. */
static const char *rejection(const flenn_settings *s) {
    /* Written so that a NaN fails each test. */
    if (!(s->matched_luma >= 0 && s->matched_luma <= 8) ||
        !(s->matched_chroma >= 0 && s->matched_chroma <= 8) || !(s->matched_cut <= 4))
        return OUT_OF_RANGE;
    /* Strengths are checked only when neither matched mode nor an explicit luma table replaces
       them: 10 to 9000 with standard tables, 100 to 1600 otherwise. */
    if (s->matched_luma <= 0 && !s->luma_table) {
        int lowest = s->standard ? 10 : 100, highest = s->standard ? 9000 : 1600;
        if (s->luma < lowest || s->luma > highest || s->chroma < lowest || s->chroma > highest)
            return OUT_OF_RANGE;
    }
    /* The casts turn a negative value into a huge unsigned one, so one comparison rejects both
       ends: a tilt of −1 becomes 4294967295 and exceeds 200. */
    if ((uint32_t)s->tilt > 200 || (uint32_t)s->deadzone > 45 || (uint32_t)s->rdo_lambda > 1000 ||
        (uint32_t)s->halve_chroma > 1 || (uint32_t)s->scan > 3 || (uint32_t)s->markers > 2)
        return OUT_OF_RANGE;
    /* A column count of 0 writes the whole photo. */
    if (s->sample_columns < 0)
        return SAMPLE_OUT_OF_RANGE;
    /* Tiles are cut on the source's MCUs, which halved chroma does not keep. */
    if (s->sample_columns > 0 &&
        (s->halve_chroma || s->sample_rows < 1 || s->sample_rows > 4096 ||
         s->sample_columns > 4096 || s->tile_pixels < 16 || s->tile_pixels > 65536))
        return SAMPLE_OUT_OF_RANGE;
    return NULL;
}

/* With all of these at their neutral values the copied tables stay as they are and
   requantize_tables is skipped; sampling or halving may still replace the arrays. */
static int is_lossless(const flenn_settings *s) {
    return s->matched_luma <= 0 && !s->luma_table && !s->standard && s->luma == 100 &&
           s->chroma == 100 && s->deadzone == 0 && s->rdo_lambda == 0;
}

/* Places the tiles of a sample; returns 0 when the photo holds too few whole MCUs. */
static int place_sample(flenn_writer *w) {
    const flenn_settings *s = w->settings;
    const struct jpeg_decompress_struct *d = &w->session->decompressor;
    /* One component codes 8 × 8 MCUs; otherwise the MCU spans the largest factors, 16 × 16 for 2 ×
       2 luma, where a tile of 100 pixels takes (100 + 15) / 16 = 7 MCUs each way. */
    JDIMENSION mcu_width = 8, mcu_height = 8;
    if (d->num_components > 1) {
        mcu_width = 8 * d->max_h_samp_factor;
        mcu_height = 8 * d->max_v_samp_factor;
    }
    JDIMENSION across = (s->tile_pixels + mcu_width - 1) / mcu_width;
    JDIMENSION down = (s->tile_pixels + mcu_height - 1) / mcu_height;
    /* Only whole MCUs count, and each of the column and row bands must hold a whole tile. */
    JDIMENSION available_across = d->image_width / mcu_width;
    JDIMENSION available_down = d->image_height / mcu_height;
    JDIMENSION columns = (JDIMENSION)s->sample_columns, rows = (JDIMENSION)s->sample_rows;
    if (available_across / columns < across || available_down / rows < down)
        return 0;

    w->sampled = 1;
    w->tile_across = across;
    w->tile_down = down;
    w->tile_column_mcu = image_memory(w, columns * sizeof(JDIMENSION));
    w->tile_row_mcu = image_memory(w, rows * sizeof(JDIMENSION));
    /* Each tile sits in the middle of its share of the slack: 50 MCUs across, tiles of 7 and 3
       columns give 43 × 0.5 / 3, 1.5 / 3 and 2.5 / 3, truncated to 7, 21 and 35. */
    for (JDIMENSION c = 0; c < columns; c++)
        w->tile_column_mcu[c] =
            (JDIMENSION)((c + 0.5) * (double)(available_across - across) / columns);
    for (JDIMENSION r = 0; r < rows; r++)
        w->tile_row_mcu[r] = (JDIMENSION)((r + 0.5) * (double)(available_down - down) / rows);
    /* The output is the tiles side by side, so both sizes are whole MCUs. */
    w->compressor.image_width = mcu_width * columns * across;
    w->compressor.image_height = mcu_height * rows * down;
    return 1;
}

/* Rounds up to a multiple: 13 blocks with factor 2 give 14. */
static JDIMENSION round_up(JDIMENSION value, int multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

/* Luma coded 2 × 2 to the chroma's 1 × 1; each chroma component gets its halver. */
static void plan_halving(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    const struct jpeg_decompress_struct *d = &w->session->decompressor;
    /* The divisors bring chroma to half of 2 × 2 luma: a 1 × 1 luma source halves chroma both
       ways, a 2 × 1 one only down; each halver gets its source chroma table and one reusable row
       of the halved width. */
    int across = 2 / d->comp_info[0].h_samp_factor, down = 2 / d->comp_info[0].v_samp_factor;
    c->comp_info[0].h_samp_factor = c->comp_info[0].v_samp_factor = 2;
    for (int ci = 1; ci < d->num_components; ci++) {
        w->halvers[ci] = image_memory(w, sizeof(flenn_halver));
        flenn_halver_init(w->halvers[ci], across, down, d->comp_info[ci].quant_table->quantval);
        JDIMENSION count = flenn_halved_count(w->halvers[ci], d->comp_info[ci].width_in_blocks);
        w->halved_row[ci] = image_memory(w, count * sizeof(JBLOCK));
    }
}

/* The output's size in blocks of a component when written whole: the source's, or for halved
 * chroma the source's halved, rounded up. */
static void whole_blocks(const flenn_writer *w, int ci, JDIMENSION *across, JDIMENSION *down) {
    /* A source of 45 chroma blocks halved by 2 gives 23. */
    const jpeg_component_info *source = &w->session->decompressor.comp_info[ci];
    const flenn_halver *halver = w->halvers[ci];
    int by_across = halver ? halver->across : 1, by_down = halver ? halver->down : 1;
    *across = (source->width_in_blocks + by_across - 1) / by_across;
    *down = (source->height_in_blocks + by_down - 1) / by_down;
}

static void plan_components(flenn_writer *w) {
    const struct jpeg_compress_struct *c = &w->compressor;
    /* Reads the compressor's factors, so it runs after halving set luma's; sampled sizes are tiles
       × tile MCUs × factor, and the padded sizes round up to whole MCUs, the arrays' sizes, whose
       extra blocks fill_arrays zeroes. */
    for (int ci = 0; ci < c->num_components; ci++) {
        int h = c->comp_info[ci].h_samp_factor, v = c->comp_info[ci].v_samp_factor;
        w->h[ci] = h;
        w->v[ci] = v;
        if (w->sampled) {
            w->blocks_across[ci] = (JDIMENSION)w->settings->sample_columns * w->tile_across * h;
            w->blocks_down[ci] = (JDIMENSION)w->settings->sample_rows * w->tile_down * v;
        } else {
            whole_blocks(w, ci, &w->blocks_across[ci], &w->blocks_down[ci]);
        }
        w->padded_across[ci] = round_up(w->blocks_across[ci], h);
        w->padded_down[ci] = round_up(w->blocks_down[ci], v);
    }
}

/* The cut of a matched write's luma map: none when the settings disable it. */
static double matched_cut_value(const flenn_settings *s) {
    /* A negative setting disables the cut, 0 takes the strength's default cut as it is, and a
       positive value scales that default. */
    if (s->matched_cut < 0)
        return 0;
    return (s->matched_cut > 0 ? s->matched_cut : 1) * flenn_matched_cut(s->matched_luma);
}

/* Matched mode's per-tile luma maps: a busier tile gets a different cut multiplier. */
static void plan_tile_maps(flenn_writer *w, double cut) {
    const flenn_settings *s = w->settings;
    const uint16_t *source = w->session->info.quant[0];
    const UINT16 *table =
        w->compressor.quant_tbl_ptrs[w->compressor.comp_info[0].quant_tbl_no]->quantval;
    size_t tiles = (size_t)flenn_tiles_across(w->session) * flenn_tiles_down(w->session);
    float *activities = image_memory(w, tiles * sizeof(float));
    uint32_t *counts = image_memory(w, tiles * sizeof(uint32_t));
    w->tile_class = image_memory(w, tiles);
    w->tiles_across = (JDIMENSION)flenn_tiles_across(w->session);
    flenn_matched_tile_classes(w->session, s->matched_luma, s->matched_uniform, activities, counts,
                               w->tile_class);
    /* A map is built once for each class that occurs, from the source luma table to the new one;
       class c cuts at (0.5 + 0.02 c) times the write's cut, 0.5 times for class 0, 0.8 times for
       class 15. */
    for (size_t t = 0; t < tiles; t++) {
        int c = w->tile_class[t];
        if (w->class_maps[c])
            continue;
        w->class_maps[c] = image_memory(w, sizeof(flenn_map));
        flenn_map_build(w->class_maps[c], source, table, 0.0, (0.5 + 0.02 * c) * cut);
    }
    w->maps[0] = w->class_maps[w->tile_class[0]]; /* luma is then never copied unchanged */
}

/* New tables in the compressor's slots and one map per component; 1 with a sentence on failure. */
static int requantize_tables(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    const flenn_info *info = &w->session->info;
    const flenn_settings *s = w->settings;
    int matched = s->matched_luma > 0;
    double cut = matched ? matched_cut_value(s) : 0;
    int decided[NUM_QUANT_TBLS] = {0};
    /* A slot's table is derived once, by its first component, so components sharing a slot share
       it; each component still gets its own map from its own source table. */
    for (int ci = 0; ci < c->num_components; ci++) {
        int slot = c->comp_info[ci].quant_tbl_no;
        JQUANT_TBL *table = c->quant_tbl_ptrs[slot];
        if (!table) {
            fail_with(w, "Missing quantization table");
            return 1;
        }
        int is_luma = ci == 0 || c->num_components == 1;
        if (!decided[slot]) {
            uint16_t derived[64];
            if (matched && !s->luma_table)
                flenn_matched_table(info->quant[ci], !is_luma, derived,
                                    !is_luma && s->matched_chroma > 0 ? s->matched_chroma
                                                                      : s->matched_luma);
            else
                flenn_derive_table(s, is_luma, ci == 0 ? s->luma : s->chroma, info->quant[ci],
                                   derived);
            for (int k = 0; k < 64; k++)
                table->quantval[k] = derived[k];
            decided[slot] = 1;
        }
        flenn_map *map = image_memory(w, sizeof(flenn_map));
        /* Matched maps have no dead zone and cut luma only; other maps take the dead zone in
           percent, 15 giving 0.15, with a cut of −1. */
        if (matched)
            flenn_map_build(map, info->quant[ci], table->quantval, 0.0, ci == 0 ? cut : 0.0);
        else
            flenn_map_build(map, info->quant[ci], table->quantval, s->deadzone / 100.0, -1.0);
        /* The rate–distortion choice may change values even where the steps stay. */
        w->maps[ci] = map->identity && !s->rdo_lambda ? NULL : map;
    }
    /* Per-tile maps exist only in matched mode with the cut enabled. */
    if (matched && s->matched_cut >= 0)
        plan_tile_maps(w, cut);
    if (s->rdo_lambda) {
        w->trellis = image_memory(w, sizeof(flenn_trellis));
        /* λ is set in hundredths: a setting of 100 prices one bit at a squared error of 1.0. */
        flenn_trellis_init(w->trellis, s->rdo_lambda / 100.0);
    }
    return 0;
}

static void set_up_entropy_coding(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    int scan = w->settings->scan;
    /* Standard scans keep the library's default tables; counted scans at 8 bits gather their own
       statistics; every other case, counted scans at other precisions included, has the library
       optimize the tables, with a simple progression for progressive scans. */
    if (scan == FLENN_SCAN_STANDARD)
        return;
    if (scan == FLENN_SCAN_COUNTED && c->data_precision == 8) {
        w->statistics = flenn_statistics_create(c);
        return;
    }
    c->optimize_coding = TRUE;
    if (scan == FLENN_SCAN_PROGRESSIVE)
        jpeg_simple_progression(c);
}

static int is_copied(const flenn_writer *w, jpeg_saved_marker_ptr marker) {
    switch (w->settings->markers) {
    case FLENN_MARKERS_ALL:
        return 1;
    /* An ICC segment is APP2 beginning with the 12 bytes of "ICC_PROFILE" and its terminating
       zero. */
    case FLENN_MARKERS_ICC:
        return marker->marker == JPEG_APP0 + 2 && marker->data_length >= 12 &&
               memcmp(marker->data, "ICC_PROFILE", 12) == 0;
    default:
        return 0;
    }
}

static int has_comment(const flenn_writer *w) {
    return w->settings->comment && w->settings->comment[0];
}

static void decide_headers(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    int copies = 0;
    for (jpeg_saved_marker_ptr m = w->session->decompressor.marker_list; m; m = m->next)
        copies += is_copied(w, m);
    /* A JFIF header goes out only with a comment, no copied segments and a grayscale or YCbCr
       space; the Adobe marker is always left out. */
    c->write_JFIF_header =
        has_comment(w) && copies == 0 &&
        (c->jpeg_color_space == JCS_GRAYSCALE || c->jpeg_color_space == JCS_YCbCr);
    c->write_Adobe_marker = FALSE;
}

/* The source arrays are handed over only when nothing is sampled, mapped or halved. */
static int keeps_every_coefficient(const flenn_writer *w) {
    if (w->sampled)
        return 0;
    for (int ci = 0; ci < w->compressor.num_components; ci++)
        if (w->maps[ci] || w->halvers[ci])
            return 0;
    return 1;
}

/* Arrays are sized to the padded blocks, accessed v_samp_factor rows at a time, and requested
   before jpeg_write_coefficients takes them. */
static void request_arrays(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    w->arrays = image_memory(w, sizeof(jvirt_barray_ptr) * c->num_components);
    for (int ci = 0; ci < c->num_components; ci++)
        w->arrays[ci] = (*c->mem->request_virt_barray)((j_common_ptr)c, JPOOL_IMAGE, FALSE,
                                                       w->padded_across[ci], w->padded_down[ci],
                                                       c->comp_info[ci].v_samp_factor);
}

/* Handed-over arrays are never filled, so their AC symbols are counted from the source rows,
   padding excluded. */
static void count_source_ac(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    for (int ci = 0; ci < c->num_components; ci++)
        for (JDIMENSION row = 0; row < w->blocks_down[ci]; row++)
            flenn_statistics_count_ac(w->statistics, c->comp_info[ci].ac_tbl_no,
                                      flenn_block_row(w->session, ci, row), w->blocks_across[ci]);
}

static void copy_segments(flenn_writer *w) {
    for (jpeg_saved_marker_ptr m = w->session->decompressor.marker_list; m; m = m->next)
        if (is_copied(w, m))
            jpeg_write_marker(&w->compressor, m->marker, m->data, m->data_length);
    if (has_comment(w))
        jpeg_write_marker(&w->compressor, JPEG_COM, (const JOCTET *)w->settings->comment,
                          (unsigned)strlen(w->settings->comment));
}

static void requantize_block(const flenn_trellis *choice, int slot, const flenn_map *map,
                             const JCOEF *in, JCOEF *out) {
    if (choice)
        flenn_trellis_block(choice, slot, map, in, out);
    else
        flenn_map_apply(map, in, out);
}

/* Blocks of one output row from `count` source blocks starting at block (row, column) of the
 * source; luma blocks of a matched write with per-tile cuts use their source tile's map. With a
 * choice, values are chosen for rate and distortion instead of plainly rounded. */
static void produce_blocks(const flenn_writer *w, const flenn_trellis *choice, int ci,
                           JBLOCKROW out, JBLOCKROW in, JDIMENSION count, JDIMENSION row,
                           JDIMENSION column) {
    /* The AC table slot prices the trellis's choice. */
    int slot = w->compressor.comp_info[ci].ac_tbl_no;
    if (ci == 0 && w->tile_class) {
        /* Row and column are source block coordinates, so a sampled block still uses the map of
           the tile it came from: source column 70 lies in tile 70 / 32 = 2 of its tile row. */
        const uint8_t *classes = w->tile_class + (size_t)(row / TILE_BLOCKS) * w->tiles_across;
        for (JDIMENSION b = 0; b < count; b++)
            requantize_block(choice, slot, w->class_maps[classes[(column + b) / TILE_BLOCKS]],
                             in[b], out[b]);
        return;
    }
    const flenn_map *map = w->maps[ci];
    if (!map) {
        memcpy(out, in, count * sizeof(JBLOCK));
        return;
    }
    for (JDIMENSION b = 0; b < count; b++)
        requantize_block(choice, slot, map, in[b], out[b]);
}

/* Row `row` of a component's blocks as the whole output would hold them: the source's own, or
 * halved chroma made from the source rows it covers. */
static JBLOCKROW source_row(flenn_writer *w, int ci, JDIMENSION row) {
    const flenn_halver *halver = w->halvers[ci];
    if (!halver)
        return flenn_block_row(w->session, ci, row);
    const jpeg_component_info *source = &w->session->decompressor.comp_info[ci];
    JDIMENSION top = row * (JDIMENSION)halver->down;
    /* Two source rows make one halved row; at an odd height the last row pairs with itself, and a
       source halved only across reads one row; the buffer is overwritten by the next call for the
       component. */
    JDIMENSION bottom = halver->down == 2 && top + 1 < source->height_in_blocks ? top + 1 : top;
    flenn_halve_row(halver, flenn_block_row(w->session, ci, top),
                    flenn_block_row(w->session, ci, bottom), source->width_in_blocks,
                    w->halved_row[ci]);
    return w->halved_row[ci];
}

/* Fills the new arrays, counting their AC symbols into `stats` when given. */
static void fill_arrays(flenn_writer *w, const flenn_trellis *choice, flenn_statistics *stats) {
    struct jpeg_compress_struct *c = &w->compressor;
    for (int ci = 0; ci < c->num_components; ci++) {
        JDIMENSION across = w->blocks_across[ci];
        JDIMENSION tile_blocks_across = w->tile_across * w->h[ci];
        JDIMENSION tile_blocks_down = w->tile_down * w->v[ci];
        for (JDIMENSION i = 0; i < w->padded_down[ci]; i++) {
            JBLOCKROW out =
                (*c->mem->access_virt_barray)((j_common_ptr)c, w->arrays[ci], i, 1, TRUE)[0];
            /* Rows beyond the real blocks are MCU padding and stay zero. */
            if (i >= w->blocks_down[ci]) {
                memset(out, 0, w->padded_across[ci] * sizeof(JBLOCK));
                continue;
            }
            if (!w->sampled) {
                produce_blocks(w, choice, ci, out, source_row(w, ci, i), across, i, 0);
            } else {
                /* In a sample, output row i lies in tile row i / tile_blocks_down: with 2 × 2 luma
                   and 7-MCU tiles, row 20 is row 6 of tile row 1, read from source row 6 + 2 ×
                   tile_row_mcu[1]. */
                JDIMENSION tile_row = i / tile_blocks_down;
                JDIMENSION row = i % tile_blocks_down + w->v[ci] * w->tile_row_mcu[tile_row];
                JBLOCKROW in = source_row(w, ci, row);
                for (int t = 0; t < w->settings->sample_columns; t++) {
                    JDIMENSION column = w->h[ci] * w->tile_column_mcu[t];
                    produce_blocks(w, choice, ci, out + t * tile_blocks_across, in + column,
                                   tile_blocks_across, row, column);
                }
            }
            /* The right padding is zeroed after the tiles, and only the real blocks are counted. */
            memset(out + across, 0, (w->padded_across[ci] - across) * sizeof(JBLOCK));
            if (stats)
                flenn_statistics_count_ac(stats, c->comp_info[ci].ac_tbl_no, out, across);
        }
    }
}

/* Plain rounding, or with a trellis: plain rounding to learn the code lengths, then the choice
 * priced with them. The counts left are those of the final arrays. */
static void requantize(flenn_writer *w) {
    /* The first pass rounds plainly only to count symbols; after the code lengths are learned the
       counts are reset and the second pass overwrites every block with the priced choice. */
    if (!w->trellis) {
        fill_arrays(w, NULL, w->statistics);
        return;
    }
    flenn_statistics *counts =
        w->statistics ? w->statistics : flenn_statistics_create(&w->compressor);
    fill_arrays(w, NULL, counts);
    flenn_trellis_learn(w->trellis, &w->compressor, counts);
    memset(counts->ac, 0, sizeof counts->ac);
    counts->overflow = 0;
    fill_arrays(w, w->trellis, counts);
}

static int geometry_matches(const flenn_writer *w) {
    for (int ci = 0; ci < w->compressor.num_components; ci++) {
        /* jpeg_write_coefficients sets each component's size from the image and its factors; any
           size other than the planned one means the arrays do not match the output. */
        const jpeg_component_info *component = &w->compressor.comp_info[ci];
        if (component->width_in_blocks != w->blocks_across[ci] ||
            component->height_in_blocks != w->blocks_down[ci])
            return 0;
    }
    return 1;
}

/* The steps of a write that may end in a library error. */
static int write_steps(flenn_writer *w) {
    struct jpeg_compress_struct *c = &w->compressor;
    struct jpeg_decompress_struct *d = &w->session->decompressor;
    /* plan_components reads the factors and sample that the copy, halving and place_sample set;
       keeps_every_coefficient reads the maps requantize_tables makes; segments go out after
       jpeg_write_coefficients and before the arrays are filled. */
    jpeg_create_compress(c);
    flenn_destination_attach(c, &w->destination, w->destination.buffer, w->destination.capacity);
    jpeg_copy_critical_parameters(d, c);
    if (c->num_components == 1) {
        /* A lone component is coded one block per MCU whatever factors it declares; plain 1 × 1
         * keeps the compressor's row access within arrays sized by block rows. */
        c->comp_info[0].h_samp_factor = 1;
        c->comp_info[0].v_samp_factor = 1;
    }
    if (w->settings->halve_chroma && flenn_chroma_halvable(d))
        plan_halving(w);

    if (w->settings->sample_columns > 0 && !place_sample(w)) {
        fail_with(w, "The image is too small to sample");
        return FLENN_SAMPLE_TOO_SMALL;
    }
    plan_components(w);
    if (!is_lossless(w->settings) && requantize_tables(w) != 0)
        return FLENN_FAILED;
    set_up_entropy_coding(w);
    decide_headers(w);

    int handed_over = keeps_every_coefficient(w);
    if (handed_over)
        w->arrays = w->session->coefficients;
    else
        request_arrays(w);
    jpeg_write_coefficients(c, w->arrays);
    if (!geometry_matches(w)) {
        fail_with(w, "Internal error: coefficient array geometry");
        return FLENN_FAILED;
    }
    if (handed_over && w->statistics)
        count_source_ac(w);
    copy_segments(w);
    if (!handed_over)
        requantize(w);
    /* The counted statistics are finished over the final arrays before jpeg_finish_compress codes
       them. */
    if (w->statistics)
        flenn_statistics_finish(w->statistics, c, w->arrays);
    jpeg_finish_compress(c);
    /* A warning on either side, such as from damaged source data, turns the write into a failure
       with FLENN_DAMAGED. */
    if (c->err->num_warnings > 0 || d->err->num_warnings > 0) {
        fail_with(w, FLENN_DAMAGED);
        return FLENN_FAILED;
    }
    return FLENN_OK;
}

static int guarded_write(flenn_writer *w) {
    jmp_buf jump;
    /* A library error in the session or the compressor jumps back here; both jump pointers are
       cleared on every return, since jump lives only in this frame. */
    if (setjmp(jump)) {
        w->session->errors.jump = NULL;
        w->errors.jump = NULL;
        return FLENN_FAILED;
    }
    w->session->errors.jump = &jump;
    w->errors.jump = &jump;
    int status = write_steps(w);
    w->session->errors.jump = NULL;
    w->errors.jump = NULL;
    return status;
}

int flenn_session_write(flenn_session *session, const flenn_settings *settings, uint8_t **data,
                        size_t *size, char *message, size_t capacity) {
    *data = NULL;
    *size = 0;
    /* Settings are checked before anything is allocated or the compressor exists. */
    const char *rejected = rejection(settings);
    if (rejected) {
        flenn_copy_message(message, capacity, rejected);
        return FLENN_REJECTED;
    }
    flenn_writer w;
    memset(&w, 0, sizeof w);
    w.compressor.err = flenn_errors_install(&w.errors);
    w.session = session;
    w.settings = settings;
    /* Cleared so that only a message from this write is reported. */
    session->errors.message[0] = '\0';

    /* The first buffer is half the input plus 65536 bytes: an input of 2000000 bytes starts with
       1065536. */
    w.destination.capacity = session->input_length / 2 + 65536;
    w.destination.buffer = malloc(w.destination.capacity);
    if (!w.destination.buffer) {
        flenn_copy_message(message, capacity, "Out of memory");
        return FLENN_FAILED;
    }
    int status = guarded_write(&w);
    /* The compressor is destroyed on success and failure alike, releasing its image pool. */
    jpeg_destroy_compress(&w.compressor);
    if (status != FLENN_OK) {
        free(w.destination.buffer);
        /* The session's message comes first, then the writer's, then a general sentence. */
        const char *sentence = session->errors.message[0] ? session->errors.message
                               : w.errors.message[0]      ? w.errors.message
                                                          : "Recompression failed";
        flenn_copy_message(message, capacity, sentence);
        return status;
    }
    *data = w.destination.buffer;
    *size = w.destination.size;
    /* On success the buffer passes to the caller with its written size. */
    return FLENN_OK;
}
