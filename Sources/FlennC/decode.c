/* Decoding a JPEG file into a binary PNM file, for a quality checker that cannot read the JPEG. */
#include <stdlib.h>

#include <sys/stat.h>

#include "internal.h"

/* Holds everything a decode touches so flenn_decode_pnm can release it in one place whichever step
   failed; calloc leaves `row`, `source` and `output` null until set. */
typedef struct flenn_decoder {
    struct jpeg_decompress_struct decompressor;
    flenn_errors errors;
    struct jpeg_progress_mgr scans;
    JSAMPLE *row;
    FILE *source;
    FILE *output;
} flenn_decoder;

/* Returns 1 so a step can fail with a single `return fail_with(...)`. */
static int fail_with(flenn_decoder *decoder, const char *sentence) {
    flenn_copy_message(decoder->errors.message, sizeof decoder->errors.message, sentence);
    return 1;
}

/* Runs the library's calls in their required order: create, source, header, start, scanlines,
   finish. A library error inside any of them jumps back to guarded_decode instead of returning. */
static int decode_steps(flenn_decoder *decoder) {
    struct jpeg_decompress_struct *d = &decoder->decompressor;
    jpeg_create_decompress(d);
    jpeg_stdio_src(d, decoder->source);
    jpeg_read_header(d, TRUE);
    if (d->data_precision != 8)
        return fail_with(decoder, "Unsupported sample precision");
    /* When the file's size is known, a header that declares more data than that size could hold is
       rejected before decompression starts; if fstat fails the check is skipped. */
    struct stat file;
    if (fstat(fileno(decoder->source), &file) == 0 &&
        flenn_declares_more_than_it_holds(d, (double)file.st_size))
        return fail_with(decoder, FLENN_DAMAGED);
    flenn_limit_scans(d, &decoder->scans);
    /* One component is written as grey (P5), anything else as RGB (P6); maxval 255 fits the 8-bit
       precision checked above. */
    d->out_color_space = d->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(d);

    fprintf(decoder->output, "P%d\n%u %u\n255\n", d->output_components == 1 ? 5 : 6,
            d->output_width, d->output_height);
    /* Example: 100 pixels wide with 3 output components gives a 300-byte row. */
    size_t row_bytes = (size_t)d->output_width * d->output_components;
    decoder->row = malloc(row_bytes);
    if (!decoder->row)
        return fail_with(decoder, "Out of memory");
    /* Reads and writes one scanline at a time through the single row buffer. */
    while (d->output_scanline < d->output_height) {
        JSAMPROW rows[1] = {decoder->row};
        jpeg_read_scanlines(d, rows, 1);
        if (fwrite(decoder->row, 1, row_bytes, decoder->output) != row_bytes)
            return fail_with(decoder, "Could not write pixels");
    }
    jpeg_finish_decompress(d);
    /* Warnings the library recovered from still mark the file as damaged, even though every pixel
       row was written. */
    if (d->err->num_warnings > 0)
        return fail_with(decoder, FLENN_DAMAGED);
    return 0;
}

/* The jump pointer is cleared on both paths so no later error jumps into this returned frame. */
static int guarded_decode(flenn_decoder *decoder) {
    jmp_buf jump;
    if (setjmp(jump)) {
        decoder->errors.jump = NULL;
        return 1;
    }
    decoder->errors.jump = &jump;
    int status = decode_steps(decoder);
    decoder->errors.jump = NULL;
    return status;
}

/* The caller's message buffer is written only on failure; every path through here ends in the same
   cleanup. */
int flenn_decode_pnm(const char *source, const char *output, char *message, size_t capacity) {
    flenn_decoder *decoder = calloc(1, sizeof *decoder);
    if (!decoder) {
        flenn_copy_message(message, capacity, "Out of memory");
        return 1;
    }
    decoder->decompressor.err = flenn_errors_install(&decoder->errors);
    int status = 1;
    decoder->source = fopen(source, "rb");
    if (!decoder->source) {
        fail_with(decoder, "Could not open the file");
    } else if (!(decoder->output = fopen(output, "wb"))) {
        fail_with(decoder, "Could not create the output file");
    } else {
        status = guarded_decode(decoder);
        /* Keeps a sentence already written by a step or the error handler and supplies a general
           one only when none exists. */
        if (status != 0 && !decoder->errors.message[0])
            fail_with(decoder, "Could not decode the image");
    }
    jpeg_destroy_decompress(&decoder->decompressor);
    free(decoder->row);
    if (decoder->source)
        fclose(decoder->source);
    /* Closing flushes buffered pixels, so a failed close turns a success into a failure; an
       earlier failure keeps its own message. */
    if (decoder->output && fclose(decoder->output) != 0 && status == 0)
        status = fail_with(decoder, "Could not finish writing pixels");
    if (status != 0)
        flenn_copy_message(message, capacity, decoder->errors.message);
    free(decoder);
    return status;
}
