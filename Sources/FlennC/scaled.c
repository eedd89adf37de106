/* Decoding a JPEG held in memory at a reduced scale, for thumbnails: the library's DCT scaling
 * does most of the shrinking, so a large photo is never held at full size. */
#include <stdlib.h>

#include "internal.h"

/* Keeps the library state, the error record and the scan limiter together with the sample buffer,
   which it owns until a successful decode hands the buffer to the caller. */
typedef struct flenn_scaled_decoder {
    struct jpeg_decompress_struct decompressor;
    flenn_errors errors;
    struct jpeg_progress_mgr scans;
    uint8_t *samples;
} flenn_scaled_decoder;

/* Always returns 1, so a step can return its result directly. */
static int scaled_fail(flenn_scaled_decoder *decoder, const char *sentence) {
    flenn_copy_message(decoder->errors.message, sizeof decoder->errors.message, sentence);
    return 1;
}

/* The smallest of 1/8, 1/4, 1/2 and 1 whose longest side still reaches `longest_side`. */
static unsigned scale_denominator(const struct jpeg_decompress_struct *d, uint32_t longest_side) {
    /* Worked case: longest 4000 with longest_side 600 gives ceil(4000/8) = 500, which is too
       small, so 4 is chosen with 1000; the loop stops at 1 however small the image is. */
    uint32_t longest = d->image_width > d->image_height ? d->image_width : d->image_height;
    unsigned denominator = 8;
    while (denominator > 1 && (longest + denominator - 1) / denominator < longest_side)
        denominator /= 2;
    return denominator;
}

static int scaled_steps(flenn_scaled_decoder *decoder, const uint8_t *data, size_t length,
                        uint32_t longest_side, size_t max_bytes, flenn_pixels *pixels) {
    struct jpeg_decompress_struct *d = &decoder->decompressor;
    /* Creation comes first because it sets up d->mem, whose max_memory_to_use then receives the
       byte budget clamped to fit a 32-bit long. */
    jpeg_create_decompress(d);
    /* Progressive photos keep all their coefficients in the library's memory while decoding. */
    d->mem->max_memory_to_use = (long)(max_bytes > 0x7fffffff ? 0x7fffffff : max_bytes);
    jpeg_mem_src(d, data, (unsigned long)length);
    jpeg_read_header(d, TRUE);
    if (d->data_precision != 8)
        return scaled_fail(decoder, "Unsupported sample precision");
    if (flenn_is_too_large(d->image_width, d->image_height))
        return scaled_fail(decoder, "The picture is too large");
    if (flenn_declares_more_than_it_holds(d, (double)length))
        return scaled_fail(decoder, FLENN_DAMAGED);
    flenn_limit_scans(d, &decoder->scans);
    d->out_color_space = JCS_RGB;
    d->scale_num = 1;
    d->scale_denom = scale_denominator(d, longest_side);
    jpeg_calc_output_dimensions(d);
    size_t row_bytes = (size_t)d->output_width * 3;
    /* Compares by division so the product row_bytes × height is only formed after it is known to
       fit within max_bytes; the zero check avoids dividing by zero. */
    if (d->output_height != 0 && row_bytes > max_bytes / d->output_height)
        return scaled_fail(decoder, "The picture is too large");
    jpeg_start_decompress(d);
    decoder->samples = malloc(row_bytes * d->output_height);
    if (!decoder->samples)
        return scaled_fail(decoder, "Out of memory");
    /* Each row is written at the offset of output_scanline, one row at a time, into the single
       buffer. */
    while (d->output_scanline < d->output_height) {
        JSAMPROW rows[1] = {decoder->samples + row_bytes * d->output_scanline};
        jpeg_read_scanlines(d, rows, 1);
    }
    jpeg_finish_decompress(d);
    /* Recovered corruption shows up only as warnings counted by the error manager, so any warning
       fails the decode as damaged. */
    if (d->err->num_warnings > 0)
        return scaled_fail(decoder, FLENN_DAMAGED);
    pixels->width = d->output_width;
    pixels->height = d->output_height;
    pixels->samples = decoder->samples;
    /* Cleared so the cleanup in flenn_decode_scaled does not free the buffer that pixels now owns. */
    decoder->samples = NULL;
    return 0;
}

static int guarded_scaled_decode(flenn_scaled_decoder *decoder, const uint8_t *data, size_t length,
                                 uint32_t longest_side, size_t max_bytes, flenn_pixels *pixels) {
    jmp_buf jump;
    if (setjmp(jump)) {
        /* The jump is cleared on both paths, so a later library error aborts instead of jumping
           into this finished frame. */
        decoder->errors.jump = NULL;
        return 1;
    }
    decoder->errors.jump = &jump;
    int status = scaled_steps(decoder, data, length, longest_side, max_bytes, pixels);
    decoder->errors.jump = NULL;
    return status;
}

int flenn_decode_scaled(const uint8_t *data, size_t length, uint32_t longest_side, size_t max_bytes,
                        flenn_pixels *pixels, char *message, size_t capacity) {
    /* Outputs are emptied first, so on failure the caller sees no pixels and has nothing to free. */
    pixels->width = pixels->height = 0;
    pixels->samples = NULL;
    flenn_scaled_decoder *decoder = calloc(1, sizeof *decoder);
    if (!decoder) {
        flenn_copy_message(message, capacity, "Out of memory");
        return 1;
    }
    decoder->decompressor.err = flenn_errors_install(&decoder->errors);
    int status = guarded_scaled_decode(decoder, data, length, longest_side, max_bytes, pixels);
    /* A failure that recorded no sentence gets a generic one before the message is copied out. */
    if (status != 0 && !decoder->errors.message[0])
        scaled_fail(decoder, "Could not decode the image");
    jpeg_destroy_decompress(&decoder->decompressor);
    /* Frees a buffer left behind by a failed decode; after success it is NULL. */
    free(decoder->samples);
    if (status != 0)
        flenn_copy_message(message, capacity, decoder->errors.message);
    free(decoder);
    return status;
}

void flenn_pixels_free(flenn_pixels *pixels) {
    free(pixels->samples);
    pixels->samples = NULL;
}
