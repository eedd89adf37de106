/* Limits that keep a hostile JPEG from costing far more memory or time than its size explains. */
#include "internal.h"

/* More scans than any encoder writes; libjpeg-turbo's own scan limit for untrusted input. */
#define MAX_SCANS 500

/* A picture this small is read even when arithmetic coding packs it into very few bytes. */
#define ARITHMETIC_FREE_BLOCKS (1 << 20)

int flenn_declares_more_than_it_holds(const struct jpeg_decompress_struct *d, double bytes) {
    double blocks = 0;
    for (int ci = 0; ci < d->num_components; ci++)
        blocks += (double)d->comp_info[ci].width_in_blocks * d->comp_info[ci].height_in_blocks;
    /* Huffman coding spends at least one bit on every block's DC value, so a stream with fewer
     * bits than blocks must end early: refused now, before the coefficient arrays are allocated,
     * it fails as the damaged file it is instead of after filling gigabytes with zeros. */
    if (blocks <= 8.0 * bytes)
        return 0;
    return !d->arith_code || blocks > ARITHMETIC_FREE_BLOCKS;
}

static void stop_reading(j_common_ptr object, const char *sentence) {
    flenn_errors *errors = (flenn_errors *)object->err;
    flenn_copy_message(errors->message, sizeof errors->message, sentence);
    longjmp(*errors->jump, 1);
}

static void count_scans(j_common_ptr object) {
    if (((j_decompress_ptr)object)->input_scan_number > MAX_SCANS)
        stop_reading(object, "The image has too many scans");
}

/* Damaged data fails the read in the end anyway. Stopping at once spares filling the rest of a
 * picture that the file only declares: a few bytes can declare gigabytes of coefficients. */
static void count_scans_and_damage(j_common_ptr object) {
    count_scans(object);
    if (object->err->num_warnings > 0)
        stop_reading(object, FLENN_DAMAGED);
}

void flenn_limit_scans(j_decompress_ptr d, struct jpeg_progress_mgr *monitor) {
    monitor->progress_monitor = count_scans;
    d->progress = monitor;
}

void flenn_limit_scans_and_damage(j_decompress_ptr d, struct jpeg_progress_mgr *monitor) {
    monitor->progress_monitor = count_scans_and_damage;
    d->progress = monitor;
}
