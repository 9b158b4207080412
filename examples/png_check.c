/* Checks a PNG a patch exported: its size, and every cell's alpha, red,
   green and blue within 1 of the values given.
     png_check FILE WIDTH HEIGHT A R G B */
#include <png.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: png_check FILE WIDTH HEIGHT A R G B\n");
        return 2;
    }
    png_image im;
    memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, argv[1])) {
        fprintf(stderr, "%s: %s\n", argv[1], im.message);
        return 1;
    }
    im.format = PNG_FORMAT_ARGB;
    const long width = atol(argv[2]), height = atol(argv[3]);
    if ((long)im.width != width || (long)im.height != height) {
        fprintf(stderr, "%s: %ux%u, not %ldx%ld\n", argv[1], im.width, im.height, width, height);
        png_image_free(&im);
        return 1;
    }
    unsigned char *cells = malloc(PNG_IMAGE_SIZE(im));
    if (!cells || !png_image_finish_read(&im, NULL, cells, 0, NULL)) {
        fprintf(stderr, "%s: unreadable\n", argv[1]);
        free(cells);
        return 1;
    }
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
