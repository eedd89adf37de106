/* Counting how two sessions of one geometry differ, coefficient by coefficient. */
#include <string.h>

#include "internal.h"

/* Checks only the component count and each component's block width and height; sampling factors
   and quantization tables may differ. */
static int comparable(const flenn_session *a, const flenn_session *b) {
    const struct jpeg_decompress_struct *x = &a->decompressor, *y = &b->decompressor;
    if (x->num_components != y->num_components)
        return 0;
    for (int ci = 0; ci < x->num_components; ci++)
        if (x->comp_info[ci].width_in_blocks != y->comp_info[ci].width_in_blocks ||
            x->comp_info[ci].height_in_blocks != y->comp_info[ci].height_in_blocks)
            return 0;
    return 1;
}

/* Visits every block of every component, row by row. DC differences are counted for all
   components, but AC detail is split: luma gets totals, chroma only its differing count. Example:
   a luma block with 3 differing AC values adds 63 to luma_ac and 3 to luma_ac_differing. */
static void compare_steps(flenn_session *a, flenn_session *b, flenn_comparison *result) {
    for (int ci = 0; ci < a->decompressor.num_components; ci++) {
        const jpeg_component_info *component = &a->decompressor.comp_info[ci];
        for (JDIMENSION row = 0; row < component->height_in_blocks; row++) {
            JBLOCKROW mine = flenn_block_row(a, ci, row), theirs = flenn_block_row(b, ci, row);
            for (JDIMENSION col = 0; col < component->width_in_blocks; col++) {
                const JCOEF *x = mine[col], *y = theirs[col];
                if (x[0] != y[0])
                    result->dc_differing += 1;
                int differing = 0, nonzero = 0, nonzero_other = 0;
                for (int k = 1; k < 64; k++) {
                    differing += x[k] != y[k];
                    nonzero += x[k] != 0;
                    nonzero_other += y[k] != 0;
                }
                /* Component 0 is taken as luma; the non-zero counts of other components are
                   computed but dropped. */
                if (ci == 0) {
                    result->luma_ac += 63;
                    result->luma_ac_differing += differing;
                    result->luma_ac_nonzero += nonzero;
                    result->luma_ac_nonzero_other += nonzero_other;
                } else {
                    result->chroma_differing += differing;
                }
            }
        }
    }
}

int flenn_session_compare(flenn_session *session, flenn_session *other, flenn_comparison *result) {
    /* Zeroed first, so an incomparable pair reports all zeros; a library error after this point
       can leave partial counts. */
    memset(result, 0, sizeof *result);
    if (!comparable(session, other))
        return 1;
    jmp_buf jump;
    /* A library error raised while either session's blocks are read lands here; both jump pointers
       are cleared so a later error does not jump into this finished frame. */
    if (setjmp(jump)) {
        session->errors.jump = NULL;
        other->errors.jump = NULL;
        return 1;
    }
    /* Both sessions share one jump buffer because either one's block access can fail. */
    session->errors.jump = &jump;
    other->errors.jump = &jump;
    compare_steps(session, other, result);
    session->errors.jump = NULL;
    other->errors.jump = NULL;
    return 0;
}
