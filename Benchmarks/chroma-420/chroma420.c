/* An experiment, not part of the programs: rewrites a JPEG's coefficients on tables scaled by
 * SCALE / 100 (plainly rounded), and with "420" also halves its chroma in the DCT domain (two or
 * four neighbouring blocks combined into one; luma untouched), so the two can be compared at the
 * same score.
 *
 *     chroma420 IN OUT SCALE kept|420
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

static double basis[8][8]; /* basis[u][x] = C(u) / 2 × cos((2x + 1) u π / 16) */

/* Must run before inverse or forward, since both read basis; main calls it once, right after the
   arguments are checked. */
static void make_basis(void) {
    for (int u = 0; u < 8; u++)
        for (int x = 0; x < 8; x++)
            basis[u][x] = (u == 0 ? sqrt(0.5) : 1.0) / 2.0 * cos((2 * x + 1) * u * M_PI / 16);
}

/* Dequantizes each coefficient by its table entry and sums the separable 2-D basis, giving the
   block's 64 samples with no level shift, so they centre on zero; block and q are in natural
   row-major order, v * 8 + u. */
static void inverse(const JCOEF *block, const UINT16 *q, double out[8][8]) {
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double sum = 0;
            for (int v = 0; v < 8; v++)
                for (int u = 0; u < 8; u++)
                    sum += basis[v][y] * basis[u][x] * block[v * 8 + u] * q[v * 8 + u];
            out[y][x] = sum;
        }
}

/* The transpose of inverse: projects the samples onto the same orthonormal basis, then divides by
   the new table entry and rounds to nearest, so forward(inverse(b, q), q) gives back b up to
   rounding. */
static void forward(double in[8][8], const UINT16 *q, JCOEF *block) {
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double sum = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    sum += basis[v][y] * basis[u][x] * in[y][x];
            block[v * 8 + u] = (JCOEF)lrint(sum / q[v * 8 + u]);
        }
}

/* Rounds the component's sample count up, then its block count up: a width of 4001 with samp 1 of
   max 2 gives (4001 + 1) / 2 = 2001 samples and (2001 + 7) / 8 = 251 blocks. */
static JDIMENSION blocks(JDIMENSION pixels, int samp, int max_samp) {
    JDIMENSION size = (pixels * samp + max_samp - 1) / max_samp;
    return (size + 7) / 8;
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: chroma420 IN OUT SCALE kept|420\n");
        return 2;
    }
    /* SCALE is a whole percentage; only the exact word "420" halves chroma, and any other fourth
       argument keeps it. */
    int scale = atoi(argv[3]), halve = strcmp(argv[4], "420") == 0;
    make_basis();
    FILE *in = fopen(argv[1], "rb"), *out = fopen(argv[2], "wb");
    if (!in || !out) {
        perror("chroma420");
        return 1;
    }
    struct jpeg_decompress_struct d;
    struct jpeg_compress_struct c;
    struct jpeg_error_mgr de, ce;
    d.err = jpeg_std_error(&de);
    c.err = jpeg_std_error(&ce);
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    jpeg_stdio_src(&d, in);
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr *source = jpeg_read_coefficients(&d);
    if (d.num_components != 3 || d.jpeg_color_space != JCS_YCbCr) {
        fprintf(stderr, "chroma420: not a YCbCr photo\n");
        return 1;
    }
    /* Copies tables and sampling from the source; optimize_coding rebuilds Huffman tables to fit
       the rewritten coefficients. */
    jpeg_copy_critical_parameters(&d, &c);
    c.optimize_coding = TRUE;
    int h[3], v[3], max_h = 1, max_v = 1;
    for (int ci = 0; ci < 3; ci++) {
        h[ci] = c.comp_info[ci].h_samp_factor;
        v[ci] = c.comp_info[ci].v_samp_factor;
    }
    /* Chroma already at 4:2:0 (or finer luma than 2 × 2) stays as it is. */
    int fy = 1, fx = 1;
    /* With luma 1×1 (4:4:4) fx = fy = 2 and four chroma blocks become one; with luma 2×1 fx = 1,
       fy = 2 and two stacked blocks become one. Setting luma to 2×2 leaves its own block count
       unchanged, since blocks(width, 2, 2) equals blocks(width, 1, 1). */
    if (halve && h[1] == 1 && v[1] == 1 && h[2] == 1 && v[2] == 1 && h[0] <= 2 && v[0] <= 2) {
        fx = 2 / h[0];
        fy = 2 / v[0];
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    }
    /* Recomputed after luma's factors may have changed, so the block counts below follow the
       output sampling. */
    for (int ci = 0; ci < 3; ci++) {
        max_h = c.comp_info[ci].h_samp_factor > max_h ? c.comp_info[ci].h_samp_factor : max_h;
        max_v = c.comp_info[ci].v_samp_factor > max_v ? c.comp_info[ci].v_samp_factor : max_v;
    }
    /* Only tables 0 and 1 are scaled. An entry of 10 at SCALE 150 becomes 15; at SCALE 80 it would
       be 8 and is raised back to 10, so tables never get finer. The cap of 255 keeps each entry
       within 8 bits. */
    for (int t = 0; t < 2; t++) {
        JQUANT_TBL *table = c.quant_tbl_ptrs[t];
        if (!table)
            continue;
        for (int k = 0; k < 64; k++) {
            long value = lrint(table->quantval[k] * scale / 100.0);
            value = value < table->quantval[k] ? table->quantval[k] : value;
            table->quantval[k] = (UINT16)(value > 255 ? 255 : value);
        }
    }
    jvirt_barray_ptr arrays[3];
    JDIMENSION across[3], down[3];
    /* Each array is padded to a whole number of sampling-factor blocks so it covers complete MCUs. */
    for (int ci = 0; ci < 3; ci++) {
        jpeg_component_info *comp = &c.comp_info[ci];
        across[ci] = blocks(d.image_width, comp->h_samp_factor, max_h);
        down[ci] = blocks(d.image_height, comp->v_samp_factor, max_v);
        JDIMENSION pad_across =
            (across[ci] + comp->h_samp_factor - 1) / comp->h_samp_factor * comp->h_samp_factor;
        JDIMENSION pad_down =
            (down[ci] + comp->v_samp_factor - 1) / comp->v_samp_factor * comp->v_samp_factor;
        arrays[ci] = (*c.mem->request_virt_barray)((j_common_ptr)&c, JPOOL_IMAGE, TRUE, pad_across,
                                                   pad_down, comp->v_samp_factor);
    }
    (*c.mem->realize_virt_arrays)((j_common_ptr)&c);
    for (int ci = 0; ci < 3; ci++) {
        const UINT16 *old_q = d.comp_info[ci].quant_table->quantval;
        const UINT16 *new_q = c.quant_tbl_ptrs[c.comp_info[ci].quant_tbl_no]->quantval;
        /* Luma is always copied block for block; only chroma uses the combining factors. */
        int sx = ci == 0 ? 1 : fx, sy = ci == 0 ? 1 : fy;
        JDIMENSION src_across = d.comp_info[ci].width_in_blocks;
        JDIMENSION src_down = d.comp_info[ci].height_in_blocks;
        for (JDIMENSION by = 0; by < down[ci]; by++) {
            JBLOCKROW row =
                (*c.mem->access_virt_barray)((j_common_ptr)&c, arrays[ci], by, 1, TRUE)[0];
            JBLOCKROW rows[2];
            for (int i = 0; i < sy; i++) {
                /* Rows past the source's last block row repeat that last row. */
                JDIMENSION r = by * sy + i < src_down ? by * sy + i : src_down - 1;
                rows[i] =
                    (*d.mem->access_virt_barray)((j_common_ptr)&d, source[ci], r, 1, FALSE)[0];
            }
            for (JDIMENSION bx = 0; bx < across[ci]; bx++) {
                /* Plain requantization: coefficient 12 on old entry 10 and new entry 15 becomes
                   lrint(12 × 10 / 15) = 8. */
                if (sx == 1 && sy == 1) {
                    for (int k = 0; k < 64; k++)
                        row[bx][k] = (JCOEF)lrint(rows[0][bx][k] * (double)old_q[k] / new_q[k]);
                    continue;
                }
                /* Pixels of the sx × sy source blocks, averaged down to one 8 × 8 block. */
                double pixels[16][16], halved[8][8];
                for (int i = 0; i < sy; i++)
                    for (int j = 0; j < sx; j++) {
                        /* At the right edge the last source column stands in for the missing
                           blocks. */
                        JDIMENSION col = bx * sx + j < src_across ? bx * sx + j : src_across - 1;
                        double part[8][8];
                        inverse(rows[i][col], old_q, part);
                        for (int y = 0; y < 8; y++)
                            for (int x = 0; x < 8; x++)
                                pixels[i * 8 + y][j * 8 + x] = part[y][x];
                    }
                /* Box average of each sx × sy group of samples; with sy = 1 only the top eight
                   rows of pixels are filled and read. */
                for (int y = 0; y < 8; y++)
                    for (int x = 0; x < 8; x++) {
                        double sum = 0;
                        for (int i = 0; i < sy; i++)
                            for (int j = 0; j < sx; j++)
                                sum += pixels[y * sy + i][x * sx + j];
                        halved[y][x] = sum / (sx * sy);
                    }
                /* Writes the halved block straight into the output row, quantized on the new
                   tables. */
                forward(halved, new_q, row[bx]);
            }
        }
    }
    /* The rewritten coefficient arrays are encoded to the output file. */
    jpeg_stdio_dest(&c, out);
    jpeg_write_coefficients(&c, arrays);
    jpeg_finish_compress(&c);
    jpeg_finish_decompress(&d);
    fclose(out);
    fclose(in);
    return 0;
}
