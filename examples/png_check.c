/* Checks a PNG a patch exported: its size, and every cell's alpha, red,
   green and blue within 1 of the values given.
     png_check FILE WIDTH HEIGHT A R G B */
#include "png_cells.h"

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: png_check FILE WIDTH HEIGHT A R G B\n");
        return 2;
    }
    const long width = atol(argv[2]), height = atol(argv[3]);
    unsigned char *cells = png_cells_of_size(argv[1], PNG_FORMAT_ARGB, width, height);
    if (!cells)
        return 1;
    const int want[4] = {atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7])};
    int status = 0;
    for (long i = 0; i < width * height && !status; ++i)
        for (int p = 0; p < 4; ++p)
            if (abs(cells[i * 4 + p] - want[p]) > 1) {
                fprintf(stderr, "%s: cell %ld plane %d is %d, not %d\n", argv[1], i, p, cells[i * 4 + p], want[p]);
                status = 1;
                break;
            }
    free(cells);
    return status;
}
