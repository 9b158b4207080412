/* The cells of a PNG file in a libpng simplified format (PNG_FORMAT_ARGB,
   PNG_FORMAT_RGBA, PNG_FORMAT_RGB), for the example checks: an allocation
   the caller frees, or null with a line on the standard error when the file
   cannot be read. */
#ifndef EXAMPLES_PNG_CELLS_H
#define EXAMPLES_PNG_CELLS_H

#include <png.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static inline unsigned char *png_cells(const char *file, png_uint_32 format, png_uint_32 *width, png_uint_32 *height)
{
    png_image im;
    memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, file)) {
        fprintf(stderr, "%s: %s\n", file, im.message);
        return NULL;
    }
    im.format = format;
    unsigned char *cells = (unsigned char *)malloc(PNG_IMAGE_SIZE(im));
    if (!cells || !png_image_finish_read(&im, NULL, cells, 0, NULL)) {
        fprintf(stderr, "%s: unreadable\n", file);
        png_image_free(&im);
        free(cells);
        return NULL;
    }
    *width = im.width;
    *height = im.height;
    return cells;
}

/* The same, null with a line on the standard error unless the picture is
   width x height. */
static inline unsigned char *png_cells_of_size(const char *file, png_uint_32 format, long width, long height)
{
    png_uint_32 w = 0, h = 0;
    unsigned char *cells = png_cells(file, format, &w, &h);
    if (cells && ((long)w != width || (long)h != height)) {
        fprintf(stderr, "%s: %ux%u, not %ldx%ld\n", file, w, h, width, height);
        free(cells);
        return NULL;
    }
    return cells;
}

#endif
