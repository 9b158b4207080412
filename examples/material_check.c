/* Checks the PNG of the lit material patch: its size, the sphere's lit side
   clearly brighter than its dark side, and the plane darker in the sphere's
   shadow than at its two far corners. Regions are rectangles X0 Y0 X1 Y1
   (row 0 on top, ends excluded).
     material_check FILE WIDTH HEIGHT LIT DARK SHADOW CORNER CORNER */
#include "png_cells.h"

enum { regions = 5 };

/* Mean of red, green and blue over the rectangle. */
static double brightness(const unsigned char *cells, long width, const long r[4])
{
    double sum = 0;
    long n = 0;
    for (long y = r[1]; y < r[3]; ++y)
        for (long x = r[0]; x < r[2]; ++x, ++n)
            for (int p = 1; p < 4; ++p)
                sum += cells[(y * width + x) * 4 + p];
    return n ? sum / (3.0 * (double)n) : 0;
}

int main(int argc, char **argv)
{
    if (argc != 4 + 4 * regions) {
        fprintf(stderr, "usage: material_check FILE WIDTH HEIGHT LIT DARK SHADOW CORNER CORNER (each X0 Y0 X1 Y1)\n");
        return 2;
    }
    const long width = atol(argv[2]), height = atol(argv[3]);
    long r[regions][4];
    for (int i = 0; i < regions; ++i)
        for (int k = 0; k < 4; ++k) {
            r[i][k] = atol(argv[4 + 4 * i + k]);
            if (r[i][k] < 0 || r[i][k] > (k % 2 ? height : width)) {
                fprintf(stderr, "region %d lies outside %ldx%ld\n", i, width, height);
                return 2;
            }
        }
    unsigned char *cells = png_cells_of_size(argv[1], PNG_FORMAT_ARGB, width, height);
    if (!cells)
        return 1;
    double b[regions];
    for (int i = 0; i < regions; ++i)
        b[i] = brightness(cells, width, r[i]);
    free(cells);
    int status = 0;
    if (!(b[0] > 2 * b[1] + 10)) {
        fprintf(stderr, "%s: the lit side (%.1f) is not clearly brighter than the dark side (%.1f)\n", argv[1], b[0],
                b[1]);
        status = 1;
    }
    for (int i = 3; i < regions; ++i)
        if (!(2 * b[2] < b[i])) {
            fprintf(stderr, "%s: the shadow (%.1f) is not darker than the far corner %d (%.1f)\n", argv[1], b[2], i - 2,
                    b[i]);
            status = 1;
        }
    return status;
}
