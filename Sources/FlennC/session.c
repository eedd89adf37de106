/* Opening a JPEG held in memory as a session of quantized DCT coefficients. */
#include <stdlib.h>
#include <string.h>

#include "halve.h"
#include "internal.h"

/* Also used by the scaled decoder whenever the library warns or the header declares more data than
   the input holds. */
const char FLENN_DAMAGED[] = "This JPEG is damaged. Export it again from your editor or camera.";
/* Used only when opening failed without any sentence recorded. */
static const char UNREADABLE[] =
    "This file is not a readable JPEG. Export it again from your editor or camera.";

/* Maps zigzag order to natural position: entry 2 is 8, the first coefficient of the second row. */
const int flenn_zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

/* The cast relies on the jpeg_error_mgr being the first member of flenn_errors, since
   flenn_errors_install hands out &errors->manager; the library's sentence is stored before the
   jump so callers can report it. */
static void fail(j_common_ptr object) {
    flenn_errors *errors = (flenn_errors *)object->err;
    (*object->err->format_message)(object, errors->message);
    if (errors->jump)
        longjmp(*errors->jump, 1);
    abort(); /* every library call runs inside a guarded operation */
}

/* Warnings are never shown, only counted: a non-zero count fails the operation as damaged. */
static void quiet(j_common_ptr object, int level) {
    /* Negative levels are warnings; trace messages at level 0 and above are dropped without being
       counted. */
    if (level < 0)
        object->err->num_warnings++;
}

/* Must run before jpeg_create_decompress, which needs err already set; it also clears any earlier
   jump and message. */
struct jpeg_error_mgr *flenn_errors_install(flenn_errors *errors) {
    struct jpeg_error_mgr *manager = jpeg_std_error(&errors->manager);
    manager->error_exit = fail;
    manager->emit_message = quiet;
    errors->jump = NULL;
    errors->message[0] = '\0';
    return manager;
}

/* Truncates to fit and always terminates: capacity 5 turns "Empty input" into "Empt". */
void flenn_copy_message(char *buffer, size_t capacity, const char *text) {
    if (!buffer || capacity == 0)
        return;
    size_t length = strlen(text);
    if (length >= capacity)
        length = capacity - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
}

int flenn_is_too_large(double width, double height) {
    /* Computed in double so very large dimensions cannot overflow; the limit is 400 million
       pixels. */
    return width * height > 400000000.0;
}

static void fail_with(flenn_session *session, const char *sentence) {
    flenn_copy_message(session->errors.message, sizeof session->errors.message, sentence);
}

static int starts_with(const jpeg_saved_marker_ptr marker, const char *text, size_t length) {
    return marker->data_length >= length && memcmp(marker->data, text, length) == 0;
}

/* Each saved segment counts its data length plus the 2-byte marker and the 2-byte length field. */
static void read_saved_segments(flenn_session *session) {
    for (jpeg_saved_marker_ptr marker = session->decompressor.marker_list; marker;
         marker = marker->next) {
        session->info.marker_bytes += (int64_t)marker->data_length + 4;
        /* The length 4 includes the terminating NUL, so the identifier must be followed by a zero
           byte. */
        if (marker->marker == JPEG_APP0 + 2 && starts_with(marker, "MPF", 4))
            session->info.is_multi_picture = 1;
        /* Either comment signature marks the file as already processed. */
        if (marker->marker == JPEG_COM &&
            (starts_with(marker, "Flenned", 7) || starts_with(marker, "Optimized by Ostrel", 19)))
            session->info.is_already_optimized = 1;
    }
}

/* The steps of opening that may end in a library error; returns 1 with the sentence set. */
static int open_steps(flenn_session *session, const uint8_t *data, size_t length) {
    struct jpeg_decompress_struct *d = &session->decompressor;
    jpeg_create_decompress(d);
    jpeg_mem_src(d, data, (unsigned long)length);
    /* Markers must be requested before jpeg_read_header for them to be kept; 0xFFFF keeps each
       segment whole. */
    jpeg_save_markers(d, JPEG_COM, 0xFFFF);
    for (int app = 0; app < 16; app++)
        jpeg_save_markers(d, JPEG_APP0 + app, 0xFFFF);
    jpeg_read_header(d, TRUE);

    if (d->num_components < 1 || d->num_components > 4) {
        fail_with(session, "Unsupported number of color channels");
        return 1;
    }
    if (flenn_is_too_large(d->image_width, d->image_height)) {
        fail_with(session, "The image is too large");
        return 1;
    }
    if (flenn_declares_more_than_it_holds(d, (double)length)) {
        fail_with(session, FLENN_DAMAGED);
        return 1;
    }
    flenn_info *info = &session->info;
    info->width = d->image_width;
    info->height = d->image_height;
    info->components = d->num_components;
    info->is_progressive = d->progressive_mode ? 1 : 0;
    /* Simple means 8-bit samples, with either one grayscale channel or three YCbCr channels. */
    info->is_simple = d->data_precision == 8 &&
                      ((d->num_components == 1 && d->jpeg_color_space == JCS_GRAYSCALE) ||
                       (d->num_components == 3 && d->jpeg_color_space == JCS_YCbCr));
    info->can_halve_chroma = flenn_chroma_halvable(d);
    read_saved_segments(session);

    flenn_limit_scans_and_damage(d, &session->scans);
    session->coefficients = jpeg_read_coefficients(d);
    /* Warnings raised while reading coefficients mean the library recovered from damage, and such
       input is refused. */
    if (session->errors.manager.num_warnings > 0) {
        fail_with(session, FLENN_DAMAGED);
        return 1;
    }
    /* Bytes still left in the source buffer after reading are not counted as consumed. */
    info->bytes_consumed = (int64_t)length - (int64_t)d->src->bytes_in_buffer;

    for (int ci = 0; ci < d->num_components; ci++) {
        const jpeg_component_info *component = &d->comp_info[ci];
        /* A component without a quantization table is refused before any steps are copied. */
        if (!component->quant_table) {
            fail_with(session, "A color channel has no image data");
            return 1;
        }
        info->h_samp[ci] = component->h_samp_factor;
        info->v_samp[ci] = component->v_samp_factor;
        /* quantval is in natural order, so quant matches the coefficient layout that the maps use. */
        for (int k = 0; k < DCTSIZE2; k++)
            info->quant[ci][k] = component->quant_table->quantval[k];
    }
    return 0;
}

static int guarded_open(flenn_session *session, const uint8_t *data, size_t length) {
    jmp_buf jump;
    if (setjmp(jump)) {
        session->errors.jump = NULL;
        return 1;
    }
    session->errors.jump = &jump;
    int status = open_steps(session, data, length);
    session->errors.jump = NULL;
    return status;
}

/* On success *out owns the session until flenn_session_close; on failure *out stays NULL and
   message holds the reason. */
int flenn_session_open(const uint8_t *data, size_t length, flenn_session **out, char *message,
                       size_t capacity) {
    *out = NULL;
    if (!data || length == 0) {
        flenn_copy_message(message, capacity, "Empty input");
        return 1;
    }
    flenn_session *session = calloc(1, sizeof *session);
    if (!session) {
        flenn_copy_message(message, capacity, "Out of memory");
        return 1;
    }
    session->decompressor.err = flenn_errors_install(&session->errors);
    session->input_length = length;

    if (guarded_open(session, data, length) != 0) {
        flenn_copy_message(message, capacity,
                           session->errors.message[0] ? session->errors.message : UNREADABLE);
        /* Destroying releases all library memory, and the partial session is freed along with it. */
        jpeg_destroy_decompress(&session->decompressor);
        free(session);
        return 1;
    }
    *out = session;
    return 0;
}

void flenn_session_close(flenn_session *session) {
    /* A NULL session is ignored. */
    if (!session)
        return;
    jpeg_destroy_decompress(&session->decompressor);
    free(session);
}

/* The pointer lives inside the session and becomes invalid after flenn_session_close. */
const flenn_info *flenn_session_get_info(const flenn_session *session) {
    return &session->info;
}
